// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockComparison.h"
#include "TestFiles.h"

#include <QTest>

// Checks the comparison on three levels: two whole blocks, one byte position, and two lists of
// blocks matched by number. The block cases are a table that Qt Test feeds to TwoBlocks row by
// row.
class BlockComparisonTest : public QObject {
    Q_OBJECT
private slots:
    void TwoBlocks_data();
    void TwoBlocks();
    void ByteDiffersBeyondEitherEnd();
    void SetsByNumber();
};

void BlockComparisonTest::TwoBlocks_data() {
    QTest::addColumn<EepromBlock>("a");
    QTest::addColumn<EepromBlock>("b");
    QTest::addColumn<int>("differingBytes");
    QTest::addColumn<bool>("versionDiffers");
    QTest::addColumn<bool>("lengthDiffers");
    QTest::addColumn<bool>("identical");
    // The length is passed with the bytes so that zero bytes in such data, as in the "different
    // data" row, do not end it early.
    const EepromBlock base{52, QByteArray("\x01\x02\x03\x04", 4), 3};
    QTest::newRow("identical") << base << base << 0 << false << false << true;
    QTest::newRow("both empty") << EepromBlock{7, {}, 0} << EepromBlock{7, {}, 0} << 0 << false
                                << false << true;
    // Positions 1 and 3 differ (02 against FF, 04 against 00), which makes 2; the version and the
    // length stay equal.
    QTest::newRow("different data") << base << EepromBlock{52, QByteArray("\x01\xff\x03\x00", 4), 3}
                                    << 2 << false << false << false;
    QTest::newRow("different version")
        << base << EepromBlock{52, base.Data, 4} << 0 << true << false << false;
    // Bytes that only one block has count as differing: four equal ones and two extra give 2.
    QTest::newRow("longer") << base << EepromBlock{52, base.Data + "\x05\x06", 3} << 2 << false
                            << true << false;
    // The one shared position differs (01 against 09) and three bytes have no counterpart, so 1 +
    // 3 = 4.
    QTest::newRow("shorter and changed")
        << base << EepromBlock{52, QByteArray("\x09", 1), 3} << 4 << false << true << false;
    QTest::newRow("one empty") << EepromBlock{52, {}, 3} << base << 4 << false << true << false;
}

void BlockComparisonTest::TwoBlocks() {
    QFETCH(EepromBlock, a);
    QFETCH(EepromBlock, b);
    const BlockDifference difference = CompareBlocks(a, b);
    QTEST(difference.DifferingBytes, "differingBytes");
    QTEST(difference.VersionDiffers, "versionDiffers");
    QTEST(difference.LengthDiffers, "lengthDiffers");
    QTEST(difference.Identical(), "identical");
    // SameContent is held to the same column as Identical, so the two cannot drift apart
    // unnoticed.
    QTEST(SameContent(a, b), "identical");
    // The count must not depend on which block comes first.
    QCOMPARE(CompareBlocks(b, a).DifferingBytes, difference.DifferingBytes);
}

void BlockComparisonTest::ByteDiffersBeyondEitherEnd() {
    const QByteArray shortData("ab");
    const QByteArray longData("aXc");
    // Position 0 holds "a" in both, position 1 holds "b" against "X", and position 2 exists only
    // in the longer data. That last one must count as a difference whichever side is short,
    // without reading past the end.
    QVERIFY(!ByteDiffers(shortData, longData, 0));
    QVERIFY(ByteDiffers(shortData, longData, 1));
    QVERIFY(ByteDiffers(longData, shortData, 2));
    QVERIFY(ByteDiffers(shortData, longData, 2));
}

void BlockComparisonTest::SetsByNumber() {
    using State = NumberComparison::State;
    // Deliberately unsorted and with 52 twice: the result must be in ascending order, with one row
    // for each number, and the first 52 decides. Its second entry would otherwise turn the
    // Identical row into a Different one.
    const QList<EepromBlock> a = {{5120, "xy", 1},
                                  {-3, "a", 0},
                                  {52, "same", 2},
                                  {52, "second of 52 is ignored", 9},
                                  {60, "abc", 1}};
    // Block 7 has no data and still counts as present, so it must come out as OnlyInB.
    const QList<EepromBlock> b = {{52, "same", 2}, {60, "abd", 4}, {7, "", 0}};
    const QList<NumberComparison> rows = CompareBlockSets(a, b);
    QList<qint16> numbers;
    QList<State> states;
    for (const NumberComparison& row : rows) {
        numbers.append(row.BlockId);
        states.append(row.Outcome);
    }
    QCOMPARE(numbers, (QList<qint16>{-3, 7, 52, 60, 5120}));
    QCOMPARE(states, (QList<State>{State::OnlyInA, State::OnlyInB, State::Identical,
                                   State::Different, State::OnlyInA}));
    // Row 3 is block 60: "abc" against "abd" differs in one byte, and each side's version is
    // reported in the order the lists were passed.
    const NumberComparison& changed = rows.at(3);
    QCOMPARE(changed.Difference.DifferingBytes, 1);
    QCOMPARE(changed.VersionA, quint8(1));
    QCOMPARE(changed.VersionB, quint8(4));
    QVERIFY(CompareBlockSets({}, {}).isEmpty());
}

QTEST_GUILESS_MAIN(BlockComparisonTest)
#include "tst_BlockComparison.moc"
