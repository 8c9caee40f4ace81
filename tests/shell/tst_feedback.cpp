// SPDX-License-Identifier: GPL-3.0-or-later
// What the window tells after each action of the user's side (the second panel of the status
// bar, with counts and file names, plurals right), and finding blocks with the field above each
// list: rows hidden, never removed, the heading's count, and the commands on the shown rows.
// Real widgets, offscreen.
#include "BlockView.h"
#include "CopyFiles.h"
#include "FittedWidgets.h"
#include "ListEditing.h"
#include "WindowTestKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// Drives a real main window through its buttons, headers and keys, with dialog answers scripted in
// advance, and compares the feedback text, the shown rows and the list headings with exact
// strings. Around each test and each of its data rows, init() resets the fakes and builds a new
// window, and cleanup() destroys it and fails the row if a dialog came up without a script. The
// _data slots fill tables whose columns the slot of the same name reads with QFETCH. The folders
// and the block description file are set up once, so they are shared by the whole run, while
// lists, filters and history start afresh.
class FeedbackTest : public QObject, public WindowTestKit {
    Q_OBJECT

public:
    // The base class is constructed before m_phone, so just the address may be taken here; the
    // phone itself does not exist until the base constructor is done.
    FeedbackTest() : WindowTestKit({.Phone = &m_phone, .Active = true}) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyActionSaysWhatItDid_data();
    void everyActionSaysWhatItDid();
    void findHidesRowsAndNeverChangesTheList();
    void findKeys();
    void commandsActOnTheShownRowsAndSaySo_data();
    void commandsActOnTheShownRowsAndSaySo();
    void findFollowsCopiesIntoAFilteredList();
    void scrollingFollowsTheShownRows();

private:
    QString Path(const QString& name) const { return m_files.filePath(name); }
    QString Said() const { return m_window->FeedbackText(); }
    QString View() const { return Find<BlockView>("BlockView")->Summary(); }
    QTableView* List(bool phone) const {
        return Find<QTableView>(phone ? "PhoneEEPList" : "UserEEPList");
    }
    // Returns row numbers of the model, not places on the screen: a hidden row keeps its number,
    // so a filter that shows the last two of three rows gives 1 and 2.
    QList<int> ShownRows(bool phone) const;
    void Type(bool phone, const QString& text);

    // Both folders live as long as the test object and are deleted with it, so a file written in
    // one data row is still there in the next.
    QTemporaryDir m_workDir;
    QTemporaryDir m_files;
    FakePhone m_phone;
};

void FeedbackTest::initTestCase() {
    // Three lines describe a block: number, description, length. The "Phonebook" of block 5000 is
    // the word the find test looks for later.
    EnterWorkFolder(m_workDir, "10\r\nLanguage selection\r\n4\r\n5000\r\nPhonebook\r\n4\r\n");
    // Three blocks here and one in the next file, with no number in common, so opening both must
    // report 4.
    QVERIFY(WriteEepromFile(Path("copy.eep"), Blocks({10, 20, 30})).Ok());
    QVERIFY(WriteEepromFile(Path("one.eep"), Blocks({40})).Ok());
}

void FeedbackTest::init() {
    m_dialogs = FakeDialogs();
    // Assigns into the same object, so the pointer the kit got in the constructor stays valid. The
    // fakes are reset before the window is built, so that it starts without answers left over from
    // the row before.
    m_phone = FakePhone();
    NewWindow();
}

void FeedbackTest::cleanup() {
    // The window goes first, so the count below also covers a dialog asked for while it is torn
    // down.
    m_window.reset();
    QCOMPARE(m_dialogs.Unscripted, 0);
}

QList<int> FeedbackTest::ShownRows(bool phone) const {
    QList<int> rows;
    for (int row = 0; row < List(phone)->model()->rowCount(); ++row) {
        if (!List(phone)->isRowHidden(row))
            rows.append(row);
    }
    return rows;
}

// Replaces the filter as a user would: the old text is selected, so the first key overwrites it.
// The keys arrive one by one, so "2-4" passes through "2" and "2-" before the final text applies.
void FeedbackTest::Type(bool phone, const QString& text) {
    auto* field = Find<QLineEdit>(phone ? "PhoneFind" : "UserFind");
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

void FeedbackTest::everyActionSaysWhatItDid_data() {
    // The user's list holds 10 and 20 (as opened), the phone's 10 (other bytes), 30 and 40.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("said");
    // After an open, a copy or a save the status bar said only "Ready".
    QTest::newRow("open") << "open copy.eep"
                          << "Opened copy.eep: 3 blocks";
    QTest::newRow("open of one block") << "open one.eep"
                                       << "Opened one.eep: 1 block";
    QTest::newRow("open of two files") << "open both"
                                       << "Opened 2 files: 4 blocks";
    QTest::newRow("save") << "save"
                          << "Saved 2 blocks to saved.eep";
    QTest::newRow("save of the selected, one file each")
        << "save selected .bin"
        << "Saved 1 block, one file each: saved_10.bin and so on";
    // All of the phone's 10, 30 and 40 are selected. Block 10 is in the user's list already and is
    // replaced on Yes; 30 and 40 are new: 3 copied, 1 of them replaced.
    QTest::newRow("copy left, one replaced")
        << "copy left"
        << "Copied 3 blocks to your list (1 replaced, 0 left as they were)";
    // With No for block 10 just 30 and 40 go over. The one left as it was is not counted as
    // copied.
    QTest::newRow("copy left, No for the one there")
        << "copy left, no"
        << "Copied 2 blocks to your list (0 replaced, 1 left as they were)";
    QTest::newRow("copy right of one block") << "copy right one"
                                             << "Copied 1 block to the phone's list";
    QTest::newRow("copy with nothing selected")
        << "copy right, nothing selected"
        << "Nothing copied: no block of your list is selected";
    QTest::newRow("delete") << "delete"
                            << "Deleted 2 blocks from your list";
    QTest::newRow("delete of one block") << "delete one"
                                         << "Deleted 1 block from the phone's list";
    QTest::newRow("delete answered No") << "delete, no"
                                        << "Nothing deleted";
    QTest::newRow("select all") << "select all"
                                << "Selected all 3 blocks of the phone's list";
    QTest::newRow("sort") << "sort"
                          << "Sorted your list by block number";
    QTest::newRow("undo") << "undo"
                          << "Undid delete of 2 blocks in the user's list";
    QTest::newRow("redo") << "redo"
                          << "Redid delete of 2 blocks in the user's list";
}

// Reads the action as a small script: its beginning picks the button, its ending the variation
// ("no", "one", "selected"). What matches no branch is undo or redo. Adding a row to the table
// means checking that its ending does not trigger a variation by chance.
void FeedbackTest::everyActionSaysWhatItDid() {
    QFETCH(QString, action);
    QFETCH(QString, said);
    m_window->UserList().Fill(Blocks({20, 10}));
    // A list just filled counts as unsaved. Without this mark the open rows would raise the
    // question about unsaved edits, which has no scripted answer here, and cleanup() would fail.
    m_window->Editing().MarkSaved(m_window->UserList());
    m_window->PhoneList().Fill({Block(10, 9), Block(30), Block(40)});
    ShowPhoneState(PhoneState::ServiceReady, false);
    // The common start: nothing selected on the user's side, all three blocks on the phone's. The
    // row "nothing selected" relies on the first, the "copy left" rows on the second.
    m_window->UserList().Selection().clear();
    m_window->PhoneList().SelectAll();
    if (action.startsWith("open ")) {
        const QString which = action.mid(5);
        // One answer is a list of files, so "both" is a single dialog that returns two names, not
        // two dialogs.
        m_dialogs.OpenAnswers = {which == "both" ? QStringList{Path("copy.eep"), Path("one.eep")}
                                                 : QStringList{Path(which)}};
        Click("LoadUsersButton");
    } else if (action.startsWith("save")) {
        const bool selected = action.contains("selected");
        // Block 10 is selected in both save rows. With the box clear the selection is ignored and
        // 2 blocks are saved; with it ticked just block 10 goes out, hence the name saved_10.bin.
        m_window->UserList().SelectRow(1);
        Find<QCheckBox>("Check2")->setChecked(selected);
        m_dialogs.SaveAnswers = {Path(selected ? "saved.bin" : "saved.eep")};
        Click("SaveUsersButton");
    } else if (action.startsWith("copy left")) {
        // One answer is enough, as 10 is the one number both lists hold.
        m_dialogs.RewriteAnswers = {action.endsWith("no") ? PromptAnswer::No : PromptAnswer::Yes};
        Click("CopyLeftButton");
    } else if (action.startsWith("copy right")) {
        if (action.endsWith("one"))
            m_window->UserList().SelectRow(0);
        Click("CopyRightButton");
    } else if (action.startsWith("delete")) {
        m_dialogs.ConfirmAnswers = {!action.endsWith("no")};
        if (action.endsWith("one")) {
            // All of the phone's rows were selected above; without clearing them first the button
            // would delete more than one block.
            m_window->PhoneList().Selection().clear();
            m_window->PhoneList().SelectRow(1);
            Click("DeletePhonesButton");
        } else {
            m_window->UserList().SelectAll();
            Click("DeleteUsersButton");
        }
    } else if (action == "select all") {
        Click("SelectAllPhonesButton");
    } else if (action == "sort") {
        ClickHeader(List(false), 0);
    } else {
        // Undo and redo need a step to work on, so a confirmed delete of both blocks comes first.
        // Redo also goes through the undo, and its message must then replace that of the undo.
        m_window->UserList().SelectAll();
        m_dialogs.ConfirmAnswers = {true};
        Click("DeleteUsersButton");
        QTest::keyClick(List(false), Qt::Key_Z, Qt::ControlModifier);
        if (action == "redo")
            QTest::keyClick(List(false), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }
    QCOMPARE(Said(), said);
    // The folder outlives this data row, so the files of the save rows are taken away again. For
    // the other rows there is nothing to remove, which does no harm.
    for (const char* name : {"saved.eep", "saved_10.bin", "saved_10.bid"})
        QFile::remove(Path(QLatin1String(name)));
}

void FeedbackTest::findHidesRowsAndNeverChangesTheList() {
    const QList<EepromBlock> blocks = Blocks({5, 10, 52, 300, 5000, 5050, 5100, 5200});
    m_window->UserList().Fill(blocks);
    auto* heading = Find<FittedLabel>("Label1");
    QCOMPARE(heading->text(), QString("User's EEPROM blocks:"));
    // Finding one block among 32,767 meant scrolling.
    Type(false, "52, 300, 5000-5100");
    // A number matches whole: "52" shows block 52 in row 2 but not 5200 in row 7. The range
    // includes both its ends, so 5000, 5050 and 5100 show in rows 4 to 6.
    QCOMPARE(ShownRows(false), (QList<int>{2, 3, 4, 5, 6}));
    QCOMPARE(heading->text(), QString("User's EEPROM blocks: 5 of 8 blocks shown"));
    QCOMPARE(m_window->UserList().Store().Blocks(), blocks); // hidden, never removed
    Type(false, "phonebook"); // a word of the description, in any case
    QCOMPARE(ShownRows(false), QList<int>{4});
    QCOMPARE(heading->text(), QString("User's EEPROM blocks: 1 of 8 blocks shown"));
    Type(false, "7");
    QCOMPARE(ShownRows(false), QList<int>{});
    QCOMPARE(heading->text(), QString("User's EEPROM blocks: 0 of 8 blocks shown"));
    // An empty field means no filter: the eight rows return and the count leaves the heading.
    Find<QLineEdit>("UserFind")->clear();
    QCOMPARE(ShownRows(false).size(), 8);
    QCOMPARE(heading->text(), QString("User's EEPROM blocks:"));
    // The phone's list has a field of its own.
    m_window->PhoneList().Fill(Blocks({1}));
    Type(true, "1");
    // The plural follows the total, so one block in the list gives "1 of 1 block".
    QCOMPARE(Find<FittedLabel>("Label2")->text(),
             QString("Phone's EEPROM blocks: 1 of 1 block shown"));
}

void FeedbackTest::findKeys() {
    m_window->UserList().Fill(Blocks({1, 2, 3, 4, 5}));
    auto* list = List(false);
    auto* field = Find<QLineEdit>("UserFind");
    // Puts the keyboard focus into the list, so that Ctrl+F has to move it to the field.
    ClickRow(list, 0);
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // Leaves rows 2 and 3 shown, the blocks 3 and 4; the row numbers below follow from that.
    QTest::keyClicks(field, "3-4");
    // Down goes on into the list, onto the first shown row.
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), list);
    QCOMPARE(list->currentIndex().row(), 2);
    QCOMPARE(m_window->UserList().SelectedPositions(), QList<int>{2});
    // Home and End pass over the hidden rows.
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->currentIndex().row(), 3);
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->currentIndex().row(), 2);
    // Escape empties the field; once empty, it goes on into the list.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(field->text(), QString());
    QCOMPARE(ShownRows(false).size(), 5);
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), list);
}

void FeedbackTest::commandsActOnTheShownRowsAndSaySo_data() {
    // The user's list holds 1 to 6, all selected, and shows 2 to 4.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("result"); // the user's list, or the phone's after a copy
    QTest::addColumn<QString>("said");
    QTest::newRow("select all") << "select all" << QList<int>{}
                                << "Selected the 3 blocks shown in your list (a filter hides 3)";
    QTest::newRow("copy") << "copy" << QList<int>{2, 3, 4}
                          << "Copied 3 blocks to the phone's list (only blocks shown: a filter "
                             "hides 3)";
    QTest::newRow("delete") << "delete" << QList<int>{1, 5, 6}
                            << "Deleted 3 blocks from your list (only blocks shown: a filter "
                               "hides 3)";
}

// The rows are selected before the filter is typed, so 1, 5 and 6 are selected yet hidden when the
// command runs. A command that went by the selection alone would take six blocks instead of three.
void FeedbackTest::commandsActOnTheShownRowsAndSaySo() {
    QFETCH(QString, command);
    QFETCH(QList<int>, result);
    QFETCH(QString, said);
    m_window->UserList().Fill(Blocks({1, 2, 3, 4, 5, 6}));
    m_window->UserList().SelectAll();
    Type(false, "2-4");
    if (command == "select all") {
        // Emptied first, so that the positions checked next come from the button. Positions 1 to 3
        // are the blocks 2 to 4.
        m_window->UserList().Selection().clear();
        Click("SelectAllUsersButton");
        QCOMPARE(m_window->UserList().SelectedPositions(), (QList<int>{1, 2, 3}));
    } else if (command == "copy") {
        Click("CopyRightButton");
        QCOMPARE(Ids(m_window->PhoneList()), result);
    } else {
        m_dialogs.ConfirmAnswers = {true};
        Click("DeleteUsersButton");
        // The question must give the number that will really go: 3, not the 6 selected.
        QCOMPARE(m_dialogs.AskedOf("confirm"),
                 QStringList{"Are you sure you want to delete 3 blocks?"});
        QCOMPARE(Ids(m_window->UserList()), result);
    }
    QCOMPARE(Said(), said);
}

void FeedbackTest::findFollowsCopiesIntoAFilteredList() {
    m_window->PhoneList().Fill(Blocks({10, 5000, 5001}));
    // The filter is typed while the user's list is still empty, so the rows arrive under a filter
    // already in force.
    Type(false, "5000-5999");
    m_window->PhoneList().SelectAll();
    Click("CopyLeftButton");
    // The copied blocks that match show, the other is there but hidden.
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{10, 5000, 5001}));
    QCOMPARE(ShownRows(false), (QList<int>{1, 2}));
    QCOMPARE(Find<FittedLabel>("Label1")->text(),
             QString("User's EEPROM blocks: 2 of 3 blocks shown"));
    // The first shown row is selected, as after any copy.
    QCOMPARE(m_window->UserList().SelectedPositions(), QList<int>{1});
}

void FeedbackTest::scrollingFollowsTheShownRows() {
    QList<int> ids;
    for (int id = 1; id <= 200; ++id)
        ids.append(id);
    m_window->UserList().Fill(Blocks(ids));
    auto* bar = List(false)->verticalScrollBar();
    // The scroll range is worked out when the view lays itself out, which may come later than the
    // fill, so the check waits for it.
    QTRY_VERIFY(bar->maximum() > 0);
    Type(false, "150-151");
    QTRY_COMPARE(bar->maximum(), 0); // two rows need no scrolling
    // Row 150 holds block 151, as the numbers start at 1. It is the second shown row, so the click
    // lands right only if the hidden rows above take no room.
    ClickRow(List(false), 150);
    QTRY_VERIFY(View().startsWith("User's list: block 151,"));
}

// Supplies main() with an application object. The moc output is included below because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(FeedbackTest)
#include "tst_feedback.moc"
