// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo of every change to a list, below the window: records, order and selection come
// back exactly, the saved state follows, and a step holds no more than what it changed.
#include "BlockDescriptions.h"
#include "DeleteSelected.h"
#include "FakeDialogs.h"
#include "ListCommands.h"
#include "ListComparison.h"
#include "ListStep.h"

#include "BlockComparison.h"

#include <QRandomGenerator>
#include <QTest>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count (its header comes with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// With no fill given, each byte is the low byte of the number: Block(3) is number 3, four bytes of
// 03, version 1. Two blocks made with the same number, length and version are therefore equal,
// which the tests use to get "same content" or, by changing the length, a conflict.
EepromBlock Block(int id, int length = 4, int version = 1, char fill = 0) {
    return {qint16(id), QByteArray(length, fill ? fill : char(id)), quint8(version)};
}

QList<EepromBlock> Blocks(const QList<int>& ids, int length = 4) {
    QList<EepromBlock> blocks;
    for (int id : ids)
        blocks.append(Block(id, length));
    return blocks;
}

// Replaces selection and current row together. Clearing first drops the old current row too, and
// NoUpdate moves the current row without touching the rows just selected, so the current row may
// lie outside the selection. Callers pass -1 when the list is empty.
void Select(BlockList& list, const QList<int>& rows, int current) {
    list.Selection().clear();
    for (int row : rows)
        list.SelectRow(row);
    list.Selection().setCurrentIndex(list.Model().index(current, 0), QItemSelectionModel::NoUpdate);
}

// Everything undo must give back.
struct Snapshot {
    QList<EepromBlock> Blocks;
    ListSelection Selection;
    // One flag per row, in list order, so a block that comes back in its place but with the wrong
    // saved state still fails the comparison.
    QList<bool> Edited;

    static Snapshot Of(const BlockList& list) {
        Snapshot snapshot{list.Store().Blocks(), ListSelection::Of(list), {}};
        for (int row = 0; row < list.Count(); ++row)
            snapshot.Edited.append(list.Model().IsEdited(row));
        return snapshot;
    }
    // Compares all three members, so a new member joins every undo check by itself as long as it
    // can be compared.
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Gives text such as "[1:4v1 2:4v1] selected 0-0 current 0": number, length and version of each
// block, then the row ranges. The bytes and the edited flags are not printed, so snapshots that
// differ only there fail with two identical lines. The caller frees the result with delete[].
char* Describe(const Snapshot& snapshot) {
    QStringList blocks;
    for (const EepromBlock& block : snapshot.Blocks)
        blocks.append(QStringLiteral("%1:%2v%3")
                          .arg(block.BlockId)
                          .arg(block.Data.size())
                          .arg(block.BlockVer));
    QStringList ranges;
    for (const auto& [first, last] : snapshot.Selection.Rows)
        ranges.append(QStringLiteral("%1-%2").arg(first).arg(last));
    return qstrdup(qPrintable(QStringLiteral("[%1] selected %2 current %3")
                                  .arg(blocks.join(' '), ranges.join(','))
                                  .arg(snapshot.Selection.Current)));
}

// A macro because QFAIL returns from the function it stands in: here it ends the test itself and
// reports the caller's line. For the same reason both texts are copied into the message and freed
// before QFAIL. Each argument is evaluated once.
#define COMPARE_SNAPSHOT(actual, expected)                                                         \
    do {                                                                                           \
        const Snapshot a_ = (actual), e_ = (expected);                                             \
        if (!(a_ == e_)) {                                                                         \
            char* at = Describe(a_);                                                               \
            char* et = Describe(e_);                                                               \
            const QByteArray message = QByteArray("\n   Actual: ") + at + "\n Expected: " + et;    \
            delete[] at;                                                                           \
            delete[] et;                                                                           \
            QFAIL(message.constData());                                                            \
        }                                                                                          \
    } while (false)

// Bytes the heap holds now, as the allocator in use counts them.
qint64 HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    // Large allocations may be mapped outside the arenas and are counted in hblkhd alone, so both
    // figures are needed for lists of this size.
    return qint64(info.uordblks + info.hblkhd);
#endif
}

QList<EepromBlock> NumberedBlocks(int count, int length, char fill) {
    QList<EepromBlock> blocks;
    // Exact room up front keeps spare capacity from growth out of the heap measurements that use
    // this list.
    blocks.reserve(count);
    for (int id = 0; id < count; ++id)
        blocks.append(Block(id, length, 1, fill));
    return blocks;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test of its
// own but fills the table that the test of the same name reads, one run for each row.
class ListStepsTest : public QObject {
    Q_OBJECT

private slots:
    void copy_data();
    void copy();
    void copyOfNothingNewIsNoStep();
    void deleteGivesBackScatteredRows();
    void editAndOpen_data();
    void editAndOpen();
    void sortAfterAStepIsUndoneWithIt();
    void randomHistoryComesBackExactly();
    void editedRowsAndUnsavedEdits();
    void lengthDiffersFromTheDescription_data();
    void lengthDiffersFromTheDescription();
    void versionEntry_data();
    void versionEntry();
    void aStepHoldsOnlyWhatItChanged();
    void undoingAFullCopyStaysWithinTheBlocksItRestores();
};

void ListStepsTest::copy_data() {
    // The target holds 30, 10, 20; the source 10, 20, 30 (all conflicting) and 40, 40 (new, then
    // the same number again, which finds the one just appended).
    QTest::addColumn<QList<PromptAnswer>>("answers");
    // Counts rewrites and appends, not distinct numbers. Yes to all gives 5: three rewrites, 40
    // appended, then the appended 40 rewritten by the second one. No to all leaves only the first
    // 40, so 1.
    QTest::addColumn<int>("changed");
    using A = PromptAnswer;
    QTest::newRow("yes for all") << QList<A>{A::YesForAll} << 5;
    QTest::newRow("no for all") << QList<A>{A::NoForAll} << 1;
    QTest::newRow("yes no yes, yes") << QList<A>{A::Yes, A::No, A::Yes, A::Yes} << 4;
    // The refusal is for 10 and the cancel for 20, so the copy stops before it reaches the new 40
    // and changes nothing.
    QTest::newRow("no, cancel") << QList<A>{A::No, A::Cancel} << 0;
}

void ListStepsTest::copy() {
    QFETCH(QList<PromptAnswer>, answers);
    QFETCH(int, changed);
    BlockList source(nullptr);
    BlockList target(nullptr);
    // The lengths make the conflicts: 8 bytes here against 2 in the target, and 9 against 8 for
    // the second 40. Equal content would raise no question.
    source.Fill({Block(10, 8), Block(20, 8), Block(30, 8), Block(40, 8), Block(40, 9)});
    source.SelectAll();
    target.Fill(Blocks({30, 10, 20}, 2));
    target.Model().MarkAllSaved();
    // Row 2 is selected so that the copy has to move the selection, which undo must then put back.
    Select(target, {2}, 2);
    const Snapshot before = Snapshot::Of(target);

    FakeDialogs dialogs;
    dialogs.RewriteAnswers = answers;
    ListStep step = CopySelectedBlocks(source, target, UserListSuffix, dialogs);
    QCOMPARE(step.ChangedBlocks(), changed);
    QCOMPARE(step.Empty(), changed == 0);
    // Row 0 holds 30, which the source has too. It has to be selected even after the cancel, where
    // the step is empty, so undoing an empty step still has to restore the earlier selection.
    QVERIFY(target.SelectedPositions().contains(0));
    const Snapshot after = Snapshot::Of(target);
    const int asked = dialogs.Log.size();

    // The second round shows that an undo and a redo leave the step as usable as it was when
    // fresh.
    for (int round = 0; round < 2; ++round) {
        step.Undo(target);
        COMPARE_SNAPSHOT(Snapshot::Of(target), before);
        step.Redo(target);
        COMPARE_SNAPSHOT(Snapshot::Of(target), after);
    }
    QCOMPARE(dialogs.Log.size(), asked); // redo asks nothing again
}

void ListStepsTest::copyOfNothingNewIsNoStep() {
    BlockList source(nullptr);
    BlockList target(nullptr);
    source.Fill(Blocks({1, 2}));
    source.SelectAll();
    // The order differs from the source on purpose: blocks are matched by number, not by row.
    target.Fill(Blocks({2, 1}));
    FakeDialogs dialogs;
    dialogs.RewriteAnswers = {PromptAnswer::YesForAll};
    QVERIFY(CopySelectedBlocks(source, target, UserListSuffix, dialogs).Empty()); // same blocks
}

void ListStepsTest::deleteGivesBackScatteredRows() {
    BlockList list(nullptr);
    list.Fill(Blocks({1, 2, 3, 4, 5, 6, 7}));
    // Covers the first row, two neighbours and the last row in one deletion, with the current row
    // among those removed. Rows 0, 2, 3 and 6 hold 1, 3, 4 and 7, which leaves 2, 5 and 6.
    Select(list, {0, 2, 3, 6}, 3);
    const Snapshot before = Snapshot::Of(list);
    FakeDialogs dialogs;
    dialogs.ConfirmAnswers = {true};
    std::optional<ListStep> step = DeleteSelected(list, dialogs);
    QVERIFY(step);
    QCOMPARE(step->ChangedBlocks(), 4);
    const Snapshot after = Snapshot::Of(list);
    QCOMPARE(after.Blocks, Blocks({2, 5, 6}));
    step->Undo(list);
    COMPARE_SNAPSHOT(Snapshot::Of(list), before);
    step->Redo(list);
    COMPARE_SNAPSHOT(Snapshot::Of(list), after);
}

void ListStepsTest::editAndOpen_data() {
    QTest::addColumn<int>("change"); // 0: bytes edited, 1: version, 2: open replacing, 3: merging
    QTest::newRow("bytes") << 0;
    QTest::newRow("version") << 1;
    QTest::newRow("open replacing the list") << 2;
    QTest::newRow("open merging into the list") << 3;
}

void ListStepsTest::editAndOpen() {
    QFETCH(int, change);
    BlockList list(nullptr);
    list.Fill(Blocks({5, 3, 9}));
    list.Model().MarkSaved({0, 2}); // 3 counts as edited
    Select(list, {1, 2}, 1);
    const Snapshot before = Snapshot::Of(list);
    std::optional<ListStep> step;
    if (change < 2) {
        EepromBlock block = list.Store().At(1);
        // Five bytes in place of four, so the length changes along with the content.
        if (change == 0)
            block.Data = QByteArray::fromHex("0102030405");
        else
            block.BlockVer = 200;
        step = EditBlock(list, 1, block);
        QCOMPARE(list.Store().At(1), block);
    } else {
        // 3 is the same as in the list, 5 is longer and 1 is new. Both ways of opening end with
        // three rows and the first one selected; they differ in the edited flag of the middle row.
        step = ShowOpenedBlocks(list, {Block(1), Block(3), Block(5, 7)}, change == 2);
        QCOMPARE(list.SelectedPositions(), QList<int>{0});
        // Merged into the list, 3 came as the list had it: it stays edited, as it was.
        const QList<bool> edited =
            change == 2 ? QList<bool>{false, false, false} : QList<bool>{false, true, false};
        QCOMPARE(Snapshot::Of(list).Edited, edited);
    }
    const Snapshot after = Snapshot::Of(list);
    step->Undo(list);
    COMPARE_SNAPSHOT(Snapshot::Of(list), before);
    step->Redo(list);
    COMPARE_SNAPSHOT(Snapshot::Of(list), after);
}

void ListStepsTest::sortAfterAStepIsUndoneWithIt() {
    BlockList list(nullptr);
    list.Fill(Blocks({30, 10}));
    Select(list, {1}, 1);
    const Snapshot before = Snapshot::Of(list);
    ListStep step = EditBlock(list, 0, Block(30, 9));
    list.Model().Append(Block(20)); // stands for a second change of the same step
    // Comes after the last change and before the sort, whose order is handed over separately by
    // FoldOrder.
    step.Finish(list);
    list.SortById();
    // Entry n is the old row that moves to row n. Before the sort the rows are 30, 10, 20, so 10
    // comes from row 1, 20 from row 2 and 30 from row 0.
    step.FoldOrder(QList<int>{1, 2, 0}, ListSelection::Of(list));
    const Snapshot sorted = Snapshot::Of(list);
    QCOMPARE(sorted.Blocks, (QList<EepromBlock>{Block(10), Block(20), Block(30, 9)}));
    list.SortById(); // a second sort, already in order
    // An order that moves nothing must leave the one folded before it intact: undo still has to
    // get back to 30, 10 and redo to the sorted list.
    step.FoldOrder(QList<int>{0, 1, 2}, ListSelection::Of(list));
    step.Undo(list);
    COMPARE_SNAPSHOT(Snapshot::Of(list), before);
    step.Redo(list);
    COMPARE_SNAPSHOT(Snapshot::Of(list), sorted);
}

void ListStepsTest::randomHistoryComesBackExactly() {
    BlockList lists[2] = {BlockList(nullptr), BlockList(nullptr)};
    // Declared after the lists, so it is destroyed before the models it refers to.
    ListComparison comparison(lists[0].Model(), lists[1].Model());
    BlockList& list = lists[0];
    BlockList& other = lists[1];
    // A fixed seed, so a failing history can be run again.
    QRandomGenerator random(19);
    // Eight numbers and lengths of 1 to 3 make repeated numbers, conflicts and equal blocks
    // frequent within a few rounds.
    auto randomBlock = [&] { return Block(random.bounded(8), random.bounded(1, 4), 1); };
    auto randomSelection = [&](BlockList& l) {
        QList<int> rows;
        for (int row = 0; row < l.Count(); ++row) {
            if (random.bounded(2))
                rows.append(row);
        }
        Select(l, rows, l.Count() > 0 ? random.bounded(l.Count()) : -1);
    };
    QList<int> sortOrder;
    // Keeps the order of the latest sort, which the loop below passes to FoldOrder right after
    // sorting.
    QObject::connect(&list.Model(), &BlockListModel::Sorted,
                     [&](const QList<int>& order) { sortOrder = order; });
    FakeDialogs dialogs;
    QList<ListStep> steps;
    QList<Snapshot> before; // right before each step (the selection as the step found it)
    QList<Snapshot> after;
    for (int n = 0; n < 60; ++n) {
        QList<EepromBlock> some;
        for (int i = random.bounded(6); i > 0; --i)
            some.append(randomBlock());
        randomSelection(list);
        // Taken after the random selection, because undo must return to the selection the step
        // found, not to the one the previous step left.
        const Snapshot start = Snapshot::Of(list);
        std::optional<ListStep> step;
        switch (random.bounded(5)) {
        case 0: {
            other.Fill(some);
            randomSelection(other);
            // Six answers for at most five blocks, so the script does not run out during a copy.
            for (int i = 0; i < 6; ++i)
                dialogs.RewriteAnswers.append(PromptAnswer(random.bounded(1, 6)));
            step = CopySelectedBlocks(other, list, UserListSuffix, dialogs);
            // Answers that were not used must not be taken by a copy in a later round.
            dialogs.RewriteAnswers.clear();
            break;
        }
        case 1:
            dialogs.ConfirmAnswers = {true};
            step = DeleteSelected(list, dialogs);
            break;
        case 2:
            // An empty list has no row to pick. The random block usually brings another number as
            // well, so an edit can also create a duplicate number.
            if (list.Count() > 0)
                step = EditBlock(list, random.bounded(list.Count()), randomBlock());
            break;
        case 3:
            step = ShowOpenedBlocks(list, some, random.bounded(2));
            break;
        case 4:
            list.Model().MarkSaved({}); // a save of nothing changes nothing
            break;
        }
        // Rounds without a change are left out of the history. They must have left records and
        // edited flags alone, or the snapshots on either side would no longer join up.
        if (!step || step->Empty())
            continue;
        if (random.bounded(3) == 0) {
            list.SortById(); // folded into the step before, as the window's history does
            step->FoldOrder(sortOrder, ListSelection::Of(list));
        }
        steps.append(std::move(*step));
        before.append(start);
        // Taken after a possible sort, so one redo has to bring back the change and its sort
        // together.
        after.append(Snapshot::Of(list));
    }
    // Guards against a history so short that the loops below would prove little.
    QVERIFY(steps.size() > 20);
    // Backwards, since a step can only be undone on the list as it left it. Only the selection may
    // differ by then, as each round chose a new one.
    for (qsizetype i = steps.size() - 1; i >= 0; --i) {
        steps[i].Undo(list);
        COMPARE_SNAPSHOT(Snapshot::Of(list), before.at(i));
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        steps[i].Redo(list);
        COMPARE_SNAPSHOT(Snapshot::Of(list), after.at(i));
        for (int row = 0; row < list.Count(); ++row) {
            const EepromBlock& block = list.Store().At(row);
            const int found = other.Store().FindFirst(block.BlockId);
            // The mark is worked out afresh from both lists and compared with the one the model
            // shows, so marks that were not updated during undo and redo are found. The other list
            // still holds its last filling.
            const RowMark fresh = found < 0 ? RowMark::OnlyHere
                                  : SameContent(block, other.Store().At(found))
                                      ? RowMark::Same
                                      : RowMark::Different;
            QCOMPARE(RowMark(list.Model().index(row, 0).data(BlockListModel::MarkRole).toInt()),
                     fresh);
        }
    }
}

void ListStepsTest::editedRowsAndUnsavedEdits() {
    BlockList list(nullptr);
    list.Fill(Blocks({1, 2, 3}));
    QVERIFY(list.Model().HasUnsavedEdits()); // never saved
    list.Model().MarkAllSaved();
    QVERIFY(!list.Model().HasUnsavedEdits());

    ListStep edit = EditBlock(list, 1, Block(2, 9));
    QCOMPARE(list.Model().index(1, 0).data(BlockListModel::EditedRole).toBool(), true);
    QVERIFY(list.Model().HasUnsavedEdits());
    edit.Undo(list);
    QVERIFY(!list.Model().HasUnsavedEdits()); // back as saved
    edit.Redo(list);
    // Saving while the edit is in place moves the saved state to the edited block, so the undo
    // that follows is itself an unsaved change.
    list.Model().MarkSaved({1});
    QVERIFY(!list.Model().HasUnsavedEdits());
    edit.Undo(list); // what is saved now is the edited block
    QVERIFY(list.Model().IsEdited(1));

    list.Model().MarkAllSaved();
    FakeDialogs dialogs;
    dialogs.ConfirmAnswers = {true};
    Select(list, {0}, 0);
    std::optional<ListStep> removal = DeleteSelected(list, dialogs);
    QVERIFY(removal);
    QVERIFY(list.Model().HasUnsavedEdits()); // a saved block is gone
    // The remaining rows are as saved, so the unsaved state comes from the missing block alone and
    // not from a row's flag.
    QCOMPARE(list.Model().IsEdited(0), false);
    removal->Undo(list);
    QVERIFY(!list.Model().HasUnsavedEdits());
}

void ListStepsTest::lengthDiffersFromTheDescription_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("length");
    // An invalid QVariant means that there is no difference to report.
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("as described") << 100 << 8 << QVariant();
    QTest::newRow("shorter") << 100 << 7 << QVariant(8);
    QTest::newRow("longer") << 100 << 9 << QVariant(8);
    QTest::newRow("empty, described as empty") << 200 << 0 << QVariant();
    QTest::newRow("not described") << 300 << 3 << QVariant();
}

void ListStepsTest::lengthDiffersFromTheDescription() {
    QFETCH(int, id);
    QFETCH(int, length);
    QFETCH(QVariant, expected);
    BlockDescriptions descriptions;
    // 100 is described twice, with 8 and with 3 bytes. The expected 8 shows that the first entry
    // counts.
    descriptions.SetEntries({{100, 8, "Settings"}, {100, 3, "Second entry"}, {200, 0, "Empty"}});
    BlockList list(&descriptions);
    list.Fill({Block(id, length)});
    const QModelIndex cell = list.Model().index(0, BlockListModel::LengthColumn);
    QCOMPARE(cell.data(BlockListModel::ExpectedLengthRole), expected);
    const QString tip = cell.data(Qt::ToolTipRole).toString();
    // Checks both directions: a differing length must name the described one, "8 bytes", and
    // otherwise toInt() gives 0 and the tip must not say "0 bytes".
    QCOMPARE(tip.contains(QStringLiteral("%1 bytes").arg(expected.toInt())), expected.isValid());
    QCOMPARE(cell.data().toString(), QString::number(length)); // the text stays the length
}

void ListStepsTest::versionEntry_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("version"); // -1: refused
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("255") << "255" << 255;
    QTest::newRow("blanks") << " 7 " << 7;
    QTest::newRow("256") << "256" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("letters") << "x1" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("fraction") << "1.5" << -1;
}

void ListStepsTest::versionEntry() {
    QFETCH(QString, text);
    QFETCH(int, version);
    const VersionEntry entry = ParseVersion(text);
    // -1 stands for "no version", which no accepted entry can be, as those run from 0 to 255.
    QCOMPARE(entry.Version ? int(*entry.Version) : -1, version);
    // Exactly one of the two is given: a version or a reason for refusing it.
    QCOMPARE(entry.Refusal.isEmpty(), version >= 0);
    if (version < 0)
        QVERIFY2(entry.Refusal.contains("0 to 255"), qPrintable(entry.Refusal));
}

void ListStepsTest::aStepHoldsOnlyWhatItChanged() {
    BlockList list(nullptr);
    list.Fill(NumberedBlocks(MaxRecords, 64, 'a'));
    // The new block has 65 bytes in place of 64. A step that kept a copy of the whole list would
    // go far beyond the limit of 1024 bytes.
    ListStep edit = EditBlock(list, 77, Block(77, 65));
    QVERIFY2(edit.Bytes() < 1024, qPrintable(QString::number(edit.Bytes())));
    edit.Undo(list);
    // Measured again because an undone step has to keep the new block for redo instead of the old
    // one.
    QVERIFY2(edit.Bytes() < 1024, qPrintable(QString::number(edit.Bytes())));
}

void ListStepsTest::undoingAFullCopyStaysWithinTheBlocksItRestores() {
    constexpr int Length = 64;
    BlockList source(nullptr);
    BlockList target(nullptr);
    source.Fill(NumberedBlocks(MaxRecords, Length, 'n'));
    source.SelectAll();
    const qint64 beforeBlocks = HeapInUse();
    // Same numbers and lengths as the source but other bytes, so each block is a conflict and the
    // copy rewrites the whole list.
    QList<EepromBlock> old = NumberedBlocks(MaxRecords, Length, 'o');
    const qint64 restoredCost = HeapInUse() - beforeBlocks; // records and bytes, once
    // Moved rather than copied, so that no second holder of the old blocks blurs the figures.
    target.Fill(std::move(old));
    QCOMPARE(target.Store().FindFirst(0), 0); // the look-up index is the list's, made now

    const qint64 start = HeapInUse();
    FakeDialogs dialogs;
    dialogs.RewriteAnswers = {PromptAnswer::YesForAll};
    // On the heap so that the step can be freed at a chosen moment, which is how its size is
    // measured further down.
    auto step =
        std::make_unique<ListStep>(CopySelectedBlocks(source, target, UserListSuffix, dialogs));
    QCOMPARE(step->ChangedBlocks(), MaxRecords);
    step->Undo(target);
    // The target holds the old blocks again, as at the start, so the growth since then is what
    // undoing left in memory besides them.
    const qint64 undone = HeapInUse();
    QCOMPARE(target.Store().At(MaxRecords - 1).Data, QByteArray(Length, 'o'));
    step->Redo(target);
    const qint64 redone = HeapInUse();
    step.reset();
    const qint64 held = redone - HeapInUse(); // what the step held, done: the old blocks

    qInfo("blocks restored %lld bytes, step held %lld, undo added %lld", restoredCost, held,
          undone - start);
    // A tenth on top leaves room for the step's own bookkeeping and the allocator's rounding.
    const qint64 bound = restoredCost + restoredCost / 10;
    QVERIFY2(held <= bound, "the step holds more than the blocks it restores");
    QVERIFY2(undone - start <= bound, "undoing costs more than the blocks it restores");
    // Without a lower bound, a measure that always gave zero would pass both checks above.
    QVERIFY(held >= restoredCost / 2); // the measure sees the blocks at all
}

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(ListStepsTest)
#include "tst_liststeps.moc"
