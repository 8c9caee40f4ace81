// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockStore.h"
#include "TestFiles.h"

#include <QTest>

// Checks the in-memory store of EEPROM blocks: which area text goes with a block number, and that
// removing, replacing, appending and sorting keep the order of the blocks and the look-up by
// number right. The look-up must give the lowest position of a number, or -1, after each change,
// since a store may hold one number several times. Each test builds its own store, so they share
// no state.
class BlockStoreTest : public QObject {
    Q_OBJECT
private slots:
    void AreaFollowsTheNumber_data();
    void AreaFollowsTheNumber();
    void RemovePositionsKeepsTheOrder();
    void FindFirstFollowsEveryChange();
    void FindFirstGivesTheFirstOfANumber_data();
    void FindFirstGivesTheFirstOfANumber();
    void SortByIdIsStable();
};

void BlockStoreTest::AreaFollowsTheNumber_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("area");
    QTest::newRow("4999") << 4999 << "EElite";
    QTest::newRow("5000") << 5000 << "EEfull";
    QTest::newRow("-1") << -1 << "EElite";
    QTest::newRow("32767") << 32767 << "EEfull";
}

void BlockStoreTest::AreaFollowsTheNumber() {
    QFETCH(int, id);
    QTEST(AreaText(qint16(id)), "area");
}

static QList<qint16> Ids(const BlockStore& store) {
    QList<qint16> ids;
    for (const EepromBlock& block : store.Blocks())
        ids.append(block.BlockId);
    return ids;
}

void BlockStoreTest::RemovePositionsKeepsTheOrder() {
    BlockStore store;
    store.Replace({Block(1), Block(2), Block(3), Block(4)});
    // The argument lists positions, not block numbers, so {1} takes out block 2.
    store.RemovePositions({1});
    QCOMPARE(Ids(store), (QList<qint16>{1, 3, 4}));
    store.Replace({Block(1), Block(2), Block(3), Block(4), Block(5)});
    // Positions count in the list as it was before the call: 0, 2 and 4 are blocks 1, 3 and 5.
    // Removing them one by one with shifting positions would hit blocks 1 and 4 instead.
    store.RemovePositions({0, 2, 4});
    QCOMPARE(Ids(store), (QList<qint16>{2, 4}));
}

void BlockStoreTest::FindFirstFollowsEveryChange() {
    BlockStore store;
    QCOMPARE(store.FindFirst(7), -1);
    QCOMPARE(store.Append(Block(7)), 0);
    store.Append(Block(8));
    store.Append(Block(7, "later"));
    QCOMPARE(store.FindFirst(7), 0);
    // Overwriting the first 7 must move the look-up on to the later 7 at position 2.
    store.Set(0, Block(9));
    QCOMPARE(store.FindFirst(7), 2);
    QCOMPARE(store.FindFirst(9), 0);
    store.RemovePositions({0});
    QCOMPARE(store.FindFirst(8), 0);
    // The store holds 8, 7 here; sorting swaps them, so a stale index would still answer 1.
    store.SortById();
    QCOMPARE(store.FindFirst(7), 0);
    store.Clear();
    QCOMPARE(store.FindFirst(7), -1);
}

// Stores that hold a number twice, reached by each way the look-up's index is rebuilt.
void BlockStoreTest::FindFirstGivesTheFirstOfANumber_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("position"); // of the first block 7 afterwards
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("replaced") << "replace" << 1 << QByteArray("first");
    QTest::newRow("a number changed to one held later") << "set" << 0 << QByteArray("set");
    QTest::newRow("a block removed before all") << "remove" << 0 << QByteArray("first");
    QTest::newRow("sorted") << "sort" << 0 << QByteArray("first");
    QTest::newRow("appended after a look-up") << "append" << 1 << QByteArray("first");
}

void BlockStoreTest::FindFirstGivesTheFirstOfANumber() {
    QFETCH(QString, change);
    BlockStore store;
    store.Replace({Block(9), Block(7, "first"), Block(8), Block(7, "second"), Block(7, "third")});
    if (change == "set")
        store.Set(0, Block(7, "set"));
    else if (change == "remove")
        store.RemovePositions({0});
    else if (change == "sort")
        store.SortById();
    else if (change == "append") {
        // This look-up runs first so that the append meets an index already in use; the new 7 at
        // position 5 must not displace the one at position 1.
        QCOMPARE(store.FindFirst(9), 0);
        store.Append(Block(7, "fourth"));
    }
    QTEST(store.FindFirst(7), "position");
    QTEST(store.At(store.FindFirst(7)).Data, "data");
}

void BlockStoreTest::SortByIdIsStable() {
    BlockStore store;
    store.Replace({Block(300, "a"), Block(-5), Block(100, "b"), Block(300, "c"), Block(100, "d")});
    store.SortById();
    QCOMPARE(store.Blocks(), (QList<EepromBlock>{Block(-5), Block(100, "b"), Block(100, "d"),
                                                 Block(300, "a"), Block(300, "c")}));
}

QTEST_GUILESS_MAIN(BlockStoreTest)
#include "tst_BlockStore.moc"
