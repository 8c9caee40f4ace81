// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnswerMode.h"
#include "BlockDescriptions.h"
#include "BlockList.h"
#include "DeleteSelected.h"
#include "FakeDialogs.h"
#include "ListCommands.h"
#include "ListComparison.h"
#include "ListFilter.h"

#include "BlockComparison.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// The data repeats the low byte of the number, so blocks with equal number and length have equal
// bytes and differ at most in version. A test that needs a clash must therefore change the length
// or the version.
EepromBlock Block(int id, int length = 4, int version = 1) {
    return {qint16(id), QByteArray(length, char(id)), quint8(version)};
}

QList<EepromBlock> Blocks(const QList<int>& ids) {
    QList<EepromBlock> blocks;
    for (int id : ids)
        blocks.append(Block(id));
    return blocks;
}

// Reads the store, so rows hidden by a filter are included and the order is that of the list.
QList<int> Ids(const BlockStore& store) {
    QList<int> ids;
    for (const EepromBlock& block : store.Blocks())
        ids.append(block.BlockId);
    return ids;
}

QString Cell(const BlockList& list, int row, int column) {
    return list.Model().index(row, column).data().toString();
}

// Rows are positions in the list, not block numbers. Clearing first makes the result exactly the
// given rows, since SelectRow adds to what is already selected.
void SelectRows(BlockList& list, const QList<int>& rows) {
    list.Selection().clear();
    for (int row : rows)
        list.SelectRow(row);
}

QList<RowMark> Marks(const BlockList& list) {
    QList<RowMark> marks;
    for (int row = 0; row < list.Count(); ++row)
        marks.append(RowMark(list.Model().index(row, 0).data(BlockListModel::MarkRole).toInt()));
    return marks;
}

// The marks as a comparison from scratch gives them.
QList<RowMark> FreshMarks(const BlockList& list, const BlockList& other) {
    QList<RowMark> marks;
    for (const EepromBlock& block : list.Store().Blocks()) {
        // With duplicates the first block of that number in the other list decides. If the other
        // list holds version 0 and then version 1 of block 3, a version 1 here is marked
        // Different.
        const int found = other.Store().FindFirst(block.BlockId);
        marks.append(found < 0                                     ? RowMark::OnlyHere
                     : SameContent(block, other.Store().At(found)) ? RowMark::Same
                                                                   : RowMark::Different);
    }
    return marks;
}

// One change of list, picked at random: an append, an overwrite, a delete, a sort, a fill, or a
// copy of every block of other ("Yes for all" or "No for all").
void RandomChange(BlockList& list, BlockList& other, QRandomGenerator& random,
                  const std::function<EepromBlock()>& randomBlock) {
    const int count = list.Count();
    switch (random.bounded(6)) {
    case 0:
        list.Model().Append(randomBlock());
        break;
    case 1:
        // An empty list has no row to overwrite or remove, so drawing this case or the next one
        // then leaves the list unchanged.
        if (count > 0)
            list.Model().Overwrite(random.bounded(count), randomBlock());
        break;
    case 2:
        if (count > 0)
            list.Model().RemovePositions({random.bounded(count)});
        break;
    case 3:
        list.SortById();
        break;
    case 4: {
        QList<EepromBlock> blocks;
        // The length is drawn once, from 0 to 4, so filling with an empty list is among the
        // changes tried.
        for (int i = random.bounded(5); i > 0; --i)
            blocks.append(randomBlock());
        list.Fill(blocks);
        break;
    }
    case 5: { // a copy changes many rows at once
        other.SelectAll();
        FakeDialogs dialogs;
        // One answer for all covers however many clashes the copy meets. If it meets none, the
        // answer stays unused, which does no harm because the dialogs live for this one copy.
        dialogs.RewriteAnswers = {random.bounded(2) ? PromptAnswer::YesForAll
                                                    : PromptAnswer::NoForAll};
        CopySelectedBlocks(other, list, UserListSuffix, dialogs);
        break;
    }
    }
}

} // namespace

// Drives BlockList and the commands on it without a window, with scripted dialogs in place of the
// user. Results are read from the store for content and through the model for what a view would
// show. The two random tests repeat many changes and compare the state kept up to date along the
// way with one worked out anew after each step. Each test makes its own lists, so their order does
// not matter.
class ListsTest : public QObject {
    Q_OBJECT

private slots:
    void rowTexts_data();
    void rowTexts();
    void headersAndAlignment();
    void descriptionsComeFromTheTable();
    void sortById_data();
    void sortById();
    void fillSelectsExactlyTheFirstRow();
    void onlyTheIdHeaderSorts();
    void selectedPositionsMergeOverlappingRanges();
    void copyFindsBlocksAppendedInTheSameCopy();
    void forAllAnswersDoNotCarryOverToTheNextOperation();
    void deleteRemovesSelectedRowsAfterConfirmation();
    void deleteAnsweredNoChangesNothing();
    void deleteOnEmptyListAsksNothing();
    void marksFollowCopyDeleteFillAndSort();
    void marksMatchAFreshComparisonAfterAnyChange();
    void copyCountsWhatItDid_data();
    void copyCountsWhatItDid();
    void filterText_data();
    void filterText();
    void filterHidesRowsAndTheCommandsSeeOnlyTheShown();
    void filterFollowsEveryChange();
    void selectedReadFindsEachRowAfterRemovals_data();
    void selectedReadFindsEachRowAfterRemovals();
};

void ListsTest::rowTexts_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("texts");
    // Numbers from 5000 on are EEfull. A number that is not negative gets a leading blank, which
    // takes the place of the minus sign.
    QTest::newRow("EEfull") << 5000 << 12 << 255 << QStringList{" 5000", "EEfull", "255", "12"};
    QTest::newRow("last EElite") << 4999 << 1 << 3 << QStringList{" 4999", "EElite", "3", "1"};
    QTest::newRow("zero") << 0 << 2 << 1 << QStringList{" 0", "EElite", "1", "2"};
    // Below zero the minus stands where the blank would be, and the type is still EElite.
    QTest::newRow("negative") << -3 << 2 << 1 << QStringList{"-3", "EElite", "1", "2"};
    QTest::newRow("empty data") << 52 << 0 << 0 << QStringList{" 52", "EElite", "0", "0"};
}

void ListsTest::rowTexts() {
    QFETCH(int, id);
    QFETCH(int, length);
    QFETCH(int, version);
    QFETCH(QStringList, texts);
    BlockList list(nullptr);
    list.Fill({Block(id, length, version)});
    for (int column = 0; column < texts.size(); ++column)
        QCOMPARE(Cell(list, 0, column), texts.at(column));
    // The list was made without descriptions (nullptr), so the column exists but its text is
    // empty.
    QCOMPARE(Cell(list, 0, BlockListModel::DescriptionColumn), QString());
    // NumberText gives the number without the leading blank that the ID cell shows.
    QCOMPARE(NumberText(qint16(id)), QString::number(id));
}

void ListsTest::headersAndAlignment() {
    BlockList list(nullptr);
    list.Fill({Block(1)});
    const QStringList headers{"ID", "Type", "Ver.", "Length", "Description"};
    QCOMPARE(list.Model().columnCount(), headers.size());
    for (int column = 0; column < headers.size(); ++column) {
        QCOMPARE(list.Model().headerData(column, Qt::Horizontal).toString(), headers.at(column));
        // The ID column is not right-aligned although it holds numbers; its leading blank lines up
        // the signs instead.
        const bool right =
            column == BlockListModel::VerColumn || column == BlockListModel::LengthColumn;
        const auto align = list.Model().index(0, column).data(Qt::TextAlignmentRole).toInt();
        // The value also holds vertical alignment flags, so only the right-align bit is compared.
        QCOMPARE(bool(align & Qt::AlignRight), right);
    }
}

void ListsTest::descriptionsComeFromTheTable() {
    QTemporaryDir dir;
    const QString path = dir.filePath("eeprom.dsc");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Each entry takes three lines, with the number first and the text second. Number 100 is there
    // twice and the first text is the one expected; 101 has no entry and gets an empty cell.
    file.write("100\r\nPhone settings\r\n8\r\n100\r\nSecond entry\r\n8\r\n");
    // Closing writes out what QFile still buffers; otherwise the loader could open a file that is
    // empty or cut short.
    file.close();
    const BlockDescriptions descriptions = LoadBlockDescriptions(path);
    // The list is given the address of the descriptions, so they are declared first and outlive
    // it.
    BlockList list(&descriptions);
    list.Fill({Block(100), Block(101)});
    QCOMPARE(Cell(list, 0, BlockListModel::DescriptionColumn), QString("Phone settings"));
    QCOMPARE(Cell(list, 1, BlockListModel::DescriptionColumn), QString());
}

void ListsTest::sortById_data() {
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("empty") << QList<int>{};
    QTest::newRow("one") << QList<int>{7};
    QTest::newRow("two") << QList<int>{5000, 12};
    // Numbers are compared as signed values: -3 comes before 0, where an unsigned order would put
    // it last.
    QTest::newRow("signed") << QList<int>{5000, 0, -3, 4999};
    QTest::newRow("extremes") << QList<int>{32767, -32768, 0, -1, 1};
    QTest::newRow("sorted") << QList<int>{1, 2, 3, 4};
    QTest::newRow("reversed") << QList<int>{9, 7, 5, 3, 1};
    // Only the numbers are compared afterwards, so the order among blocks with the same number is
    // not settled by this test.
    QTest::newRow("duplicates") << QList<int>{3, 1, 3, 2, 1, 3};
}

void ListsTest::sortById() {
    QFETCH(QList<int>, ids);
    BlockList list(nullptr);
    list.Fill(Blocks(ids));
    list.SortById();
    QList<int> expected = ids;
    std::sort(expected.begin(), expected.end());
    QList<int> sorted;
    for (const EepromBlock& block : list.Store().Blocks())
        sorted.append(block.BlockId);
    QCOMPARE(sorted, expected);
}

void ListsTest::fillSelectsExactlyTheFirstRow() {
    BlockList list(nullptr);
    list.Fill(Blocks({3, 1, 2}));
    list.SelectAll();
    list.Fill(Blocks({8, 9}));
    // Three rows were selected before the second Fill. None of that selection is carried over to
    // the new blocks; it is set to row 0, or to nothing when the list is empty.
    QCOMPARE(list.SelectedPositions(), QList<int>{0});
    list.Fill({});
    QVERIFY(list.SelectedPositions().isEmpty());
}

void ListsTest::onlyTheIdHeaderSorts() {
    BlockList list(nullptr);
    list.Fill(Blocks({5000, 12, 300}));
    SelectRows(list, {2});
    // Starts at 1 because column 0 is the ID. A click on one of the others returns false and must
    // leave both order and selection as they were.
    for (int column = 1; column < BlockListModel::ColumnCount; ++column)
        QVERIFY(!list.ColumnClick(column));
    QCOMPARE(Ids(list.Store()), (QList<int>{5000, 12, 300}));
    QCOMPARE(list.SelectedPositions(), QList<int>{2});

    QVERIFY(list.ColumnClick(BlockListModel::IdColumn));
    QCOMPARE(Ids(list.Store()), (QList<int>{12, 300, 5000}));
    QCOMPARE(Cell(list, 0, 0), QString(" 12"));
    // Block 300 was selected in row 2 and now stands in row 1. The selection does not follow it
    // but goes to the first row.
    QCOMPARE(list.SelectedPositions(), QList<int>{0});
}

void ListsTest::selectedPositionsMergeOverlappingRanges() {
    BlockList list(nullptr);
    list.Fill(Blocks({1, 2, 3, 4, 5, 6}));
    auto& model = list.Model();
    list.Selection().select(QItemSelection(model.index(1, 0), model.index(3, 4)),
                            QItemSelectionModel::ClearAndSelect);
    list.Selection().select(QItemSelection(model.index(2, 0), model.index(4, 4)),
                            QItemSelectionModel::Select);
    // The ranges cover rows 1 to 3 and 2 to 4. Rows 2 and 3 are in both but must come out once,
    // giving four positions and not six; otherwise a block would be copied or counted twice.
    QCOMPARE(list.SelectedPositions(), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(list.SelectedBlocks().size(), 4);
}

void ListsTest::copyFindsBlocksAppendedInTheSameCopy() {
    BlockList source(nullptr);
    BlockList target(nullptr);
    // The target starts empty, so the first 7 is appended without a question. The second 7 must
    // find it there and ask, and the Yes replaces length 1 with length 2.
    source.Fill({Block(7, 1), Block(7, 2), Block(9)});
    source.SelectAll();
    FakeDialogs dialogs;
    dialogs.RewriteAnswers = {PromptAnswer::Yes};
    CopySelectedBlocks(source, target, PhoneListSuffix, dialogs);
    QCOMPARE(dialogs.AskedOf("rewrite"),
             QStringList{"Do you want to overwrite block 7 in Phone's EEPROM?"});
    QCOMPARE(Ids(target.Store()), (QList<int>{7, 9}));
    QCOMPARE(target.Store().At(0).Data.size(), 2);
    // Checks the model as well as the store, since a view shows the new length only if the model
    // gives it.
    QCOMPARE(Cell(target, 0, BlockListModel::LengthColumn), QString("2"));
}

void ListsTest::forAllAnswersDoNotCarryOverToTheNextOperation() {
    FakeDialogs dialogs;
    // The first AnswerMode uses up one answer for both of its questions, so "b" is not put to the
    // user. The choice is held in that object, and a new one for the next operation asks again.
    dialogs.RewriteAnswers = {PromptAnswer::NoForAll, PromptAnswer::Yes};
    AnswerMode first(dialogs);
    QCOMPARE(first.Decide("a"), AnswerMode::Action::Leave);
    QCOMPARE(first.Decide("b"), AnswerMode::Action::Leave);
    AnswerMode second(dialogs);
    QCOMPARE(second.Decide("c"), AnswerMode::Action::Perform);
    QCOMPARE(dialogs.AskedOf("rewrite"), (QStringList{"a", "c"}));
}

void ListsTest::deleteRemovesSelectedRowsAfterConfirmation() {
    BlockList list(nullptr);
    list.Fill(Blocks({1, 2, 3, 4, 5}));
    // These rows hold blocks 4 and 2. Taking out row 1 first and then row 3 of the shortened list
    // would delete 5 instead of 4, so the rows must be treated as positions in the list before the
    // delete.
    SelectRows(list, {3, 1});
    FakeDialogs dialogs;
    dialogs.ConfirmAnswers = {true};
    QVERIFY(DeleteSelected(list, dialogs));
    QCOMPARE(dialogs.Log.size(), 1);
    QCOMPARE(dialogs.Log.at(0).Title, QString("Confirm delete"));
    QCOMPARE(dialogs.Log.at(0).Text, QString("Are you sure you want to delete 2 blocks?"));
    QCOMPARE(Ids(list.Store()), (QList<int>{1, 3, 5}));
    QCOMPARE(list.Model().rowCount(), 3);
    QCOMPARE(Cell(list, 2, 0), QString(" 5"));
}

void ListsTest::deleteAnsweredNoChangesNothing() {
    BlockList list(nullptr);
    list.Fill(Blocks({1, 2, 3}));
    SelectRows(list, {1});
    FakeDialogs dialogs;
    dialogs.ConfirmAnswers = {false};
    QVERIFY(!DeleteSelected(list, dialogs));
    // The question uses the same wording for one block; there is no singular form.
    QCOMPARE(dialogs.AskedOf("confirm"), QStringList{"Are you sure you want to delete 1 blocks?"});
    QCOMPARE(Ids(list.Store()), (QList<int>{1, 2, 3}));
    // After a No the selection is kept too, so the user can go on with the same rows.
    QCOMPARE(list.SelectedPositions(), QList<int>{1});
}

void ListsTest::deleteOnEmptyListAsksNothing() {
    BlockList list(nullptr);
    FakeDialogs dialogs;
    QVERIFY(!DeleteSelected(list, dialogs));
    // A question would have been logged even without a scripted answer, so an empty log shows that
    // none was asked.
    QVERIFY(dialogs.Log.isEmpty());
}

void ListsTest::marksFollowCopyDeleteFillAndSort() {
    using M = RowMark;
    BlockList user(nullptr);
    BlockList phone(nullptr);
    ListComparison comparison(user.Model(), phone.Model());
    // Watches the user list while the changes below are made to the phone list, because a change
    // on one side can alter the marks on the other.
    QSignalSpy userMarks(&user.Model(), &QAbstractItemModel::dataChanged);
    user.Fill({Block(1), Block(2), Block(3, 4, 7)});
    phone.Fill({Block(3), Block(1)});
    // Block 3 has the same bytes on both sides but version 7 against 1, so a version alone makes
    // it Different.
    QCOMPARE(Marks(user), (QList<M>{M::Same, M::OnlyHere, M::Different}));
    QCOMPARE(Marks(phone), (QList<M>{M::Different, M::Same}));

    FakeDialogs dialogs;
    // One answer is enough: block 2 is missing from the phone list and is appended unasked, and
    // only block 3 asks.
    dialogs.RewriteAnswers = {PromptAnswer::Yes};
    SelectRows(user, {1, 2});
    // Drops the signals from the fills, so that those counted below come from the copy.
    userMarks.clear();
    CopySelectedBlocks(user, phone, PhoneListSuffix, dialogs); // 2 appended, 3 overwritten
    QCOMPARE(Marks(user), (QList<M>{M::Same, M::Same, M::Same}));
    QCOMPARE(Marks(phone), (QList<M>{M::Same, M::Same, M::Same}));
    QVERIFY(!userMarks.isEmpty()); // the other list's views are told to redraw

    dialogs.ConfirmAnswers = {true};
    // The phone list now holds 3, 1 and 2 in that order, so row 0 is block 3.
    SelectRows(phone, {0});
    QVERIFY(DeleteSelected(phone, dialogs));
    QCOMPARE(Marks(user), (QList<M>{M::Same, M::Same, M::OnlyHere}));

    phone.Model().Overwrite(0, Block(1, 9)); // same number, other bytes
    QCOMPARE(Marks(user), (QList<M>{M::Different, M::Same, M::OnlyHere}));
    // Overwriting with another number has two effects on the user list: block 1 loses its partner
    // and block 3 gains one. Both marks have to be worked out again.
    phone.Model().Overwrite(0, Block(3, 4, 7)); // renumbered
    QCOMPARE(Marks(user), (QList<M>{M::OnlyHere, M::Same, M::Same}));

    phone.Model().Append(Block(0));
    phone.Model().Append(Block(1, 4, 2));
    phone.SortById();
    // After sorting, the phone list is 0, 1, 2, 3. The user list has no 0, block 1 differs by
    // version, and 2 and 3 agree.
    QCOMPARE(Marks(phone), (QList<M>{M::OnlyHere, M::Different, M::Same, M::Same}));
    user.Fill({});
    QCOMPARE(Marks(phone), (QList<M>(4, M::OnlyHere)));
}

void ListsTest::marksMatchAFreshComparisonAfterAnyChange() {
    BlockList lists[2] = {BlockList(nullptr), BlockList(nullptr)};
    ListComparison comparison(lists[0].Model(), lists[1].Model());
    // A fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    QRandomGenerator random(10);
    // Few numbers and two contents per number, so that duplicates and clashes are common.
    auto randomBlock = [&] { return Block(random.bounded(6), 2, random.bounded(2)); };
    for (int step = 0; step < 400; ++step) {
        BlockList& list = lists[random.bounded(2)];
        RandomChange(list, &list == &lists[0] ? lists[1] : lists[0], random, randomBlock);
        // Both lists are checked after each step, though one was changed, because the marks of the
        // untouched list depend on the other's content.
        QCOMPARE(Marks(lists[0]), FreshMarks(lists[0], lists[1]));
        QCOMPARE(Marks(lists[1]), FreshMarks(lists[1], lists[0]));
    }
}

void ListsTest::copyCountsWhatItDid_data() {
    // The target holds 1 and 2; the source 1, 2, 3 and 3 again, all selected.
    QTest::addColumn<QList<PromptAnswer>>("answers");
    QTest::addColumn<QList<int>>("counts"); // appended, overwritten, left
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QList<int>>("lengths"); // of the target's blocks afterwards
    using A = PromptAnswer;
    // Blocks 1 and 2 are overwritten and the first 3 is appended. The second 3 then meets the
    // first and overwrites it, so the last length is 9 and the counts add up to the four blocks
    // selected.
    QTest::newRow("yes for all") << QList<A>{A::YesForAll} << QList<int>{1, 3, 0} << false
                                 << QList<int>{8, 8, 9};
    // Appending needs no permission, so the first 3 goes in even here. The second 3 is left, and
    // length 8 stays.
    QTest::newRow("no for all") << QList<A>{A::NoForAll} << QList<int>{1, 0, 3} << false
                                << QList<int>{2, 2, 8};
    QTest::newRow("yes, no, then yes for the second 3")
        << QList<A>{A::Yes, A::No, A::Yes} << QList<int>{1, 2, 1} << false << QList<int>{8, 2, 9};
    // What was done before the cancel stays: block 1 keeps its new length. The block asked about
    // and those after it are in none of the three counts.
    QTest::newRow("cancel at the second")
        << QList<A>{A::Yes, A::Cancel} << QList<int>{0, 1, 0} << true << QList<int>{8, 2};
}

void ListsTest::copyCountsWhatItDid() {
    QFETCH(QList<PromptAnswer>, answers);
    QFETCH(QList<int>, counts);
    QFETCH(bool, cancelled);
    QFETCH(QList<int>, lengths);
    BlockList source(nullptr);
    BlockList target(nullptr);
    source.Fill({Block(1, 8), Block(2, 8), Block(3, 8), Block(3, 9)});
    source.SelectAll();
    target.Fill({Block(1, 2), Block(2, 2)});
    FakeDialogs dialogs;
    dialogs.RewriteAnswers = answers;
    CopyCounts done;
    CopySelectedBlocks(source, target, UserListSuffix, dialogs, &done);
    QCOMPARE((QList<int>{done.Appended, done.Overwritten, done.Left}), counts);
    QCOMPARE(done.Cancelled, cancelled);
    QList<int> got;
    for (const EepromBlock& block : target.Store().Blocks())
        got.append(block.Data.size());
    QCOMPARE(got, lengths);
    QCOMPARE(dialogs.RewriteAnswers.size(), 0); // every answer was asked for
}

void ListsTest::filterText_data() {
    // The list: -3, 0, 52, 100 "Phone settings", 120 "Language selection", 300, 5000
    // "Phonebook", 5050, 5100 "Language pack", 5101.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("shown");
    const QList<int> all{-3, 0, 52, 100, 120, 300, 5000, 5050, 5100, 5101};
    QTest::newRow("nothing asked") << "" << all;
    QTest::newRow("only blanks and commas") << " , ,  " << all;
    // Numbers and ranges add to each other, and a range includes both ends: 5100 is shown and 5101
    // is not.
    QTest::newRow("numbers and a range")
        << "52, 300, 5000-5100" << QList<int>{52, 300, 5000, 5050, 5100};
    QTest::newRow("a range the other way round") << "5100-5000" << QList<int>{5000, 5050, 5100};
    // Blanks around the hyphen still make one range, while in the next row a blank between two
    // numbers separates them.
    QTest::newRow("a range with blanks") << "5000 - 5050" << QList<int>{5000, 5050};
    QTest::newRow("numbers apart by blanks") << "52 300" << QList<int>{52, 300};
    QTest::newRow("a negative number") << "-3" << QList<int>{-3};
    // The first minus is a sign and the second makes the range from -3 to 0.
    QTest::newRow("a range from a negative number") << "-3-0" << QList<int>{-3, 0};
    QTest::newRow("a number no block has") << "7" << QList<int>{};
    QTest::newRow("a word, any case") << "LANGUAGE" << QList<int>{120, 5100};
    QTest::newRow("part of a word") << "phone" << QList<int>{100, 5000};
    // Words narrow the result: "language" alone also finds 120, whose description lacks "pack".
    QTest::newRow("every word must be there") << "language pack" << QList<int>{5100};
    // A block must satisfy both the words and the numbers. 5100 has the word but lies outside
    // 0-999, so 120 remains.
    QTest::newRow("words and numbers together") << "language 0-999" << QList<int>{120};
    // The number does not fit in 32 bits. It must match no block, and neither wrap round to a real
    // number nor be dropped so that all are shown.
    QTest::newRow("a number too long for a block") << "1234567890123" << QList<int>{};
}

void ListsTest::filterText() {
    QFETCH(QString, text);
    QFETCH(QList<int>, shown);
    BlockDescriptions descriptions;
    descriptions.SetEntries({{100, 4, "Phone settings"},
                             {120, 4, "Language selection"},
                             {5000, 4, "Phonebook"},
                             {5100, 4, "Language pack"}});
    BlockList list(&descriptions);
    const QList<EepromBlock> blocks = Blocks({-3, 0, 52, 100, 120, 300, 5000, 5050, 5100, 5101});
    list.Fill(blocks);
    list.SetFilterText(text);
    QList<int> got;
    for (int row = 0; row < list.Count(); ++row) {
        // Hidden rows keep their place in the list, so Count covers them and IsShown takes the row
        // of the whole list.
        if (list.Filter().IsShown(row))
            got.append(list.Store().At(row).BlockId);
    }
    QCOMPARE(got, shown);
    QCOMPARE(list.Filter().ShownCount(), shown.size());
    QCOMPARE(list.Store().Blocks(), blocks); // a filter never changes the list
}

void ListsTest::filterHidesRowsAndTheCommandsSeeOnlyTheShown() {
    BlockList list(nullptr);
    list.Fill(Blocks({10, 20, 30, 40, 50}));
    list.SelectAll();
    // Typed a letter at a time: no text on the way loses the selection.
    for (const char* typed : {"2", "20", "20-", "20-4", "20-40"})
        list.SetFilterText(QLatin1String(typed));
    // The selection counts its shown rows only, and is whole again without the filter.
    QCOMPARE(list.SelectedPositions(), (QList<int>{1, 2, 3}));
    QCOMPARE(list.Selection().currentIndex().row(), 1); // row 0 is hidden: the first shown
    list.SetFilterText(QString());
    QCOMPARE(list.SelectedPositions(), (QList<int>{0, 1, 2, 3, 4}));

    // A selection made across hidden rows (a drag, Shift and a click) counts only the shown.
    list.SetFilterText("10, 50");
    // The range runs over rows 1 to 3, which the filter hides, so the selection model holds more
    // rows than SelectedPositions may report.
    list.Selection().select(QItemSelection(list.Model().index(0, 0), list.Model().index(4, 4)),
                            QItemSelectionModel::ClearAndSelect);
    QCOMPARE(list.SelectedPositions(), (QList<int>{0, 4}));
    list.Selection().clear();
    list.SelectAll();
    QCOMPARE(list.SelectedPositions(), (QList<int>{0, 4}));

    BlockList target(nullptr);
    FakeDialogs dialogs;
    CopySelectedBlocks(list, target, PhoneListSuffix, dialogs);
    // The hidden blocks 20, 30 and 40 must not be copied, nor touched by the delete that follows;
    // its question counts the two shown.
    QCOMPARE(Ids(target.Store()), (QList<int>{10, 50}));
    dialogs.ConfirmAnswers = {true};
    QVERIFY(DeleteSelected(list, dialogs));
    QCOMPARE(dialogs.AskedOf("confirm"), QStringList{"Are you sure you want to delete 2 blocks?"});
    QCOMPARE(Ids(list.Store()), (QList<int>{20, 30, 40}));
    // The filter "10, 50" is still on after the delete, so the three remaining blocks are all
    // hidden.
    QCOMPARE(list.Filter().ShownCount(), 0);

    // Filled anew, the first shown row is selected and current.
    list.Fill(Blocks({10, 20, 50}));
    QCOMPARE(list.SelectedPositions(), QList<int>{0});
    list.SetFilterText("50");
    list.Fill(Blocks({10, 20, 50}));
    // The position is that in the whole list: block 50 is the first shown row but stands in row 2.
    QCOMPARE(list.SelectedPositions(), QList<int>{2});
    QCOMPARE(list.Selection().currentIndex().row(), 2);
}

void ListsTest::filterFollowsEveryChange() {
    BlockList list(nullptr);
    BlockList other(nullptr);
    // Set while the list is empty, so the filter has to be applied to rows that arrive later.
    list.SetFilterText("2-4");
    QSignalSpy changes(&list.Filter(), &ListFilter::Changed);
    QRandomGenerator random(26);
    // Numbers run from 0 to 6, which puts blocks on both sides of the range 2 to 4 and makes
    // changes cross its edges.
    auto randomBlock = [&] { return Block(random.bounded(7), 2, random.bounded(2)); };
    for (int step = 0; step < 300; ++step) {
        const int count = list.Count();
        // Cleared in each step, so a signal from an earlier step cannot pass for one from this
        // change.
        changes.clear();
        other.Fill({randomBlock(), randomBlock(), randomBlock()});
        RandomChange(list, other, random, randomBlock);
        int shown = 0;
        for (int row = 0; row < list.Count(); ++row) {
            const int id = list.Store().At(row).BlockId;
            QCOMPARE(list.Filter().IsShown(row), id >= 2 && id <= 4);
            shown += id >= 2 && id <= 4;
        }
        QCOMPARE(list.Filter().ShownCount(), shown);
        // A step that keeps the number of rows, such as a sort, is not required to emit Changed;
        // one that adds or removes rows is.
        if (list.Count() != count)
            QVERIFY(!changes.isEmpty()); // the heading's count is told
    }
}

// A selected read in the window: each entry's block is looked for in the phone; a block the
// phone lacks has its row removed, which moves the rows of the later entries up. Entries read
// once more at the end (put right after a retry) come after every removal.
void ListsTest::selectedReadFindsEachRowAfterRemovals_data() {
    QTest::addColumn<QList<int>>("list");     // block numbers, in rows
    QTest::addColumn<QList<int>>("selected"); // rows, ascending
    QTest::addColumn<QList<int>>("absent");   // numbers the phone lacks
    QTest::addColumn<QList<int>>("again");    // entries read once more at the end
    QTest::addColumn<QList<int>>("left");     // the list afterwards
    // Block 5000 is entry 4 in row 4. By the time it is read, 3 and 4 are gone, so it stands in
    // row 2; entry 2 has moved from row 2 to row 1.
    QTest::newRow("1, 3 absent, 2, 4 absent, 5000")
        << QList{1, 3, 2, 4, 5000} << QList{0, 1, 2, 3, 4} << QList{3, 4} << QList{0, 2, 4}
        << QList{1, 2, 5000};
    // Here entries and rows differ: entry 4 is row 7, and two removals before it make that row 5.
    // The unselected rows in between keep their place in the count.
    QTest::newRow("rows between the selected ones")
        << QList{7, 1, 8, 3, 9, 2, 4, 5000} << QList{1, 3, 5, 6, 7} << QList{3, 4} << QList{4}
        << QList{7, 1, 8, 9, 2, 5000};
    QTest::newRow("the first absent")
        << QList{3, 1, 2} << QList{0, 1, 2} << QList{3} << QList{2} << QList{1, 2};
    // Entry 1 starts in row 1 and is in row 0 once entry 0 is removed. Nothing is read again, as a
    // removed entry has no row left to find.
    QTest::newRow("all absent") << QList{3, 4} << QList{0, 1} << QList{3, 4} << QList<int>{}
                                << QList<int>{};
    QTest::newRow("none absent") << QList{1, 2, 5000} << QList{0, 2} << QList<int>{} << QList{0, 1}
                                 << QList{1, 2, 5000};
}

void ListsTest::selectedReadFindsEachRowAfterRemovals() {
    QFETCH(QList<int>, list);
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, absent);
    QFETCH(QList<int>, again);
    QFETCH(QList<int>, left);
    BlockDescriptions descriptions;
    BlockList blocks(&descriptions);
    QList<EepromBlock> filled;
    for (int id : list)
        filled.append(Block(qint16(id), 3));
    blocks.Fill(filled);
    QList<int> removed;
    const auto read = [&](int entry) {
        // Worked out anew for each read from the original rows and the removals so far, because a
        // position kept from before would be wrong after the next removal.
        const int position = PositionAfterRemovals(selected, removed, entry);
        const qint16 id = qint16(list.at(selected.at(entry)));
        // A failed QCOMPARE returns from this lambda and not from the test, so the remaining
        // entries are still read.
        QCOMPARE(blocks.Store().At(position).BlockId, id);
        if (absent.contains(id) && !removed.contains(entry)) {
            blocks.Model().RemovePositions({position});
            // Records the entry, not the row, as PositionAfterRemovals looks it up in the original
            // selection. It comes after the position has been used, so an entry is not counted as
            // removed while its own row is being found.
            removed.append(entry);
        }
    };
    for (int entry = 0; entry < selected.size(); ++entry)
        read(entry);
    // Runs when the removals are complete, so even entry 0, read before any of them, is now looked
    // up against the full list of removals.
    for (int entry : again)
        read(entry);
    QList<int> ids;
    for (const EepromBlock& block : blocks.Store().Blocks())
        ids.append(block.BlockId);
    QCOMPARE(ids, left);
}

// Starts the tests with a QCoreApplication, so they run without a display; the models and
// selections need no widgets.
QTEST_GUILESS_MAIN(ListsTest)
#include "tst_lists.moc"
