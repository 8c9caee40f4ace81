// SPDX-License-Identifier: GPL-3.0-or-later
// The window's undo history and edits, driven through the real widgets: the copy buttons, the
// lists' keys and context menus, the hex dump and the "Ver." cell, and closing.
#include "BlockView.h"
#include "CopyFiles.h"
#include "HexDumpView.h"
#include "ListEditing.h"
#include "QtDialogs.h"
#include "WindowTestKit.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

namespace {

// Everything undo must give back to a list.
struct ListState {
    QList<EepromBlock> Blocks;
    ListSelection Selection;
    // Compares the blocks in list order as well as the selection, so an undo that brings back the
    // right blocks in another order, or with other rows selected, does not pass.
    friend bool operator==(const ListState&, const ListState&) = default;
};

// Takes a snapshot: the members are held by value, so a state taken before an action does not
// change with the list.
ListState StateOf(const BlockList& list) {
    return {list.Store().Blocks(), ListSelection::Of(list)};
}

} // namespace

// Most tests here follow one pattern: take StateOf() a list, act through the widgets, take it
// again, then expect undo to give back the first state and redo the second. Every test gets a new
// window, so the two histories start empty. Dialog answers are scripted before the click that asks
// for them.
class ListEditingTest : public QObject, public WindowTestKit {
    Q_OBJECT

public:
    // The undo keys are shortcuts: the window must have the keyboard.
    ListEditingTest() : WindowTestKit({.Active = true}) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyUndoneAndRedone_data();
    void copyUndoneAndRedone();
    void deleteUndoneFromTheContextMenu();
    void openUndoneAndRedone();
    void undoActsOnTheListWithTheFocus();
    void sortIsUndoneWithTheStepBefore();
    void hexEdits_data();
    void hexEdits();
    void movingTheCursorEndsAnEdit();
    void editPastTheLongestBlockIsRefused();
    void versionEdit_data();
    void versionEdit();
    void blockNumberIsNotEditable();
    void phoneListIsLockedWhileItsControlsAre();
    void arrowIntoThePhonesListCopiesAfterAFailure();
    void lengthMarkFollowsTheBytes();
    void editedMarksClearWhenSaved();
    void closingWithUnsavedEdits_data();
    void closingWithUnsavedEdits();
    void openingOverUnsavedEdits_data();
    void openingOverUnsavedEdits();
    void saveQuestionButtons();
    void historyIsLimitedInBytes();

private:
    QTableView* View(bool phone) const {
        return Find<QTableView>(phone ? "PhoneEEPList" : "UserEEPList");
    }
    HexDumpView* Dump() const { return Find<HexDumpView>("HexDump"); }
    ListEditing& Editing() const { return m_window->Editing(); }
    // Each list has an undo stack of its own, so a test must ask for the side it changed: true is
    // the phone's.
    QUndoStack& History(bool phone) const {
        return Editing().History(phone ? m_window->PhoneList() : m_window->UserList());
    }
    // As the system gives it: a click, then the double-click.
    void DoubleClickCell(QTableView* view, int row, int column) {
        ClickCell(view, row, column);
        const QRect rect = view->visualRect(view->model()->index(row, column));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }
    void Keys(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(widget, key, modifiers);
    }
    // The focus argument is the widget that gets the keys. It decides which list is acted on, so
    // tests that switch sides move the focus first.
    void Undo(QWidget* focus) { Keys(focus, Qt::Key_Z, Qt::ControlModifier); }
    // Ctrl+Shift+Z; Ctrl+Y is tried separately in copyUndoneAndRedone().
    void Redo(QWidget* focus) { Keys(focus, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
    // Shows the block of row in the dump, the cursor on byte position.
    void EditAt(bool phone, int row, qsizetype position) {
        // The dump follows the clicked row with a delay, so the two waits must pass before a cell
        // is looked up; earlier, the cell could belong to the block shown before. The last check
        // makes sure that the click really put the cursor on the byte wanted.
        ClickCell(View(phone), row);
        QTRY_COMPARE(Find<BlockView>("BlockView")->ShownSide(), int(phone));
        auto* model = qobject_cast<HexDumpModel*>(Dump()->model());
        QTRY_VERIFY(model->Showing());
        const QModelIndex cell = model->ByteCell(position);
        QTest::mouseClick(Dump()->viewport(), Qt::LeftButton, {},
                          Dump()->visualRect(cell).center());
        QCOMPARE(model->Cursor(), position);
    }
    QString Cell(bool phone, int row, int column) const {
        return View(phone)->model()->index(row, column).data().toString();
    }

    QTemporaryDir m_workDir;
};

void ListEditingTest::initTestCase() {
    // Number, description and length of three blocks. The length test needs 4 bytes for both 10
    // and 20, and no entry for 30.
    EnterWorkFolder(m_workDir, "10\r\nTen\r\n4\r\n20\r\nTwenty\r\n4\r\n5000\r\nPhonebook\r\n4\r\n");
}

void ListEditingTest::init() {
    m_dialogs = FakeDialogs();
    NewWindow();
}

void ListEditingTest::cleanup() {
    // The window is destroyed, not closed, so tests may end with unsaved edits and no question
    // comes up. A dialog that a test did not expect still fails it through the count.
    m_window.reset();
    QCOMPARE(m_dialogs.Unscripted, 0);
}

void ListEditingTest::copyUndoneAndRedone_data() {
    // The source holds 10, 20, 30 (all in the target too) and then 40 (new).
    QTest::addColumn<bool>("toPhone");
    // The answers are used up in the order of the source's blocks, one for each block that the
    // target holds already. Block 40 is new and needs none.
    QTest::addColumn<QList<PromptAnswer>>("answers");
    QTest::addColumn<QString>("undoText"); // empty: nothing copied, no step
    using A = PromptAnswer;
    // Three replaced and 40 added: 4 blocks.
    QTest::newRow("yes each") << true << QList<A>{A::Yes, A::Yes, A::Yes}
                              << "Undo copy of 4 blocks";
    // 10 stays, 20 is replaced, 30 stays, 40 is added: 2 blocks.
    QTest::newRow("no yes no") << false << QList<A>{A::No, A::Yes, A::No}
                               << "Undo copy of 2 blocks";
    QTest::newRow("yes for all") << true << QList<A>{A::YesForAll} << "Undo copy of 4 blocks";
    // The one No covers 10, 20 and 30, and block 40 still goes over: 1 block.
    QTest::newRow("no for all") << false << QList<A>{A::NoForAll} << "Undo copy of 1 block";
    // Cancel stops the copy but does not take back what is done: 10 is replaced, 20 and 30 stay,
    // and 40 is not reached. The one block copied is still a step to undo.
    QTest::newRow("yes then cancel")
        << true << QList<A>{A::Yes, A::Cancel} << "Undo copy of 1 block";
    QTest::newRow("cancel first") << false << QList<A>{A::Cancel} << "";
}

// Runs the same checks in both directions. The target starts unsorted and with two rows selected,
// so that undo has to bring back order, bytes and selection together.
void ListEditingTest::copyUndoneAndRedone() {
    QFETCH(bool, toPhone);
    QFETCH(QList<PromptAnswer>, answers);
    QFETCH(QString, undoText);
    BlockList& source = toPhone ? m_window->UserList() : m_window->PhoneList();
    BlockList& target = toPhone ? m_window->PhoneList() : m_window->UserList();
    // Blocks of 8 bytes go over blocks of 2, so a replaced block can be told from one left alone
    // by its length.
    source.Fill(Blocks({10, 20, 30, 40}, 8));
    target.Fill(Blocks({30, 10, 20}, 2));
    ClickCell(View(toPhone), 2);
    ClickCell(View(toPhone), 1, 0);
    QTest::mouseClick(View(toPhone)->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      View(toPhone)->visualRect(View(toPhone)->model()->index(2, 0)).center());
    const ListState before = StateOf(target);
    // Makes sure that the clicks gave the intended start: two adjoining rows, kept as a single
    // range.
    QCOMPARE(before.Selection.Rows, (QList<std::pair<int, int>>{{1, 2}}));

    Click(toPhone ? "SelectAllUsersButton" : "SelectAllPhonesButton");
    m_dialogs.RewriteAnswers = answers;
    Click(toPhone ? "CopyRightButton" : "CopyLeftButton");
    const ListState after = StateOf(target);
    // The number of questions so far. Redo must repeat the copy from what was recorded and not ask
    // about the blocks again, so this number may not grow.
    const int asked = m_dialogs.Log.size();
    // A copy cancelled at the first question changes nothing and must leave no empty step in the
    // history.
    if (undoText.isEmpty()) {
        QCOMPARE(History(toPhone).count(), 0);
        return;
    }
    QCOMPARE(Editing().ActiveSide(), int(toPhone)); // the list just changed
    QCOMPARE(Editing().UndoAction()->text(), undoText);

    View(toPhone)->setFocus();
    Undo(View(toPhone));
    QVERIFY(StateOf(target) == before);
    Redo(View(toPhone));
    QVERIFY(StateOf(target) == after);
    // A step has to be undone again before the second redo shortcut, Ctrl+Y, has something to do.
    Undo(View(toPhone));
    Keys(View(toPhone), Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(StateOf(target) == after);
    QCOMPARE(m_dialogs.Log.size(), asked); // nothing asked again
    // Column 3 is the length as the view shows it, so this checks that redo reached the table and
    // not just the stored blocks.
    QCOMPARE(Cell(toPhone, 0, 3), QString::number(after.Blocks.at(0).Data.size()));
}

void ListEditingTest::deleteUndoneFromTheContextMenu() {
    m_window->UserList().Fill(Blocks({1, 2, 3, 4, 5}));
    QTableView* view = View(false);
    ClickCell(view, 1);
    // Ctrl adds row 3 to row 1, so the blocks 2 and 4 go and a gap stays between them. Undo must
    // put each back in its own place.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view->visualRect(view->model()->index(3, 0)).center());
    const ListState before = StateOf(m_window->UserList());
    m_dialogs.ConfirmAnswers = {true};
    Click("DeleteUsersButton");
    QCOMPARE(m_window->UserList().Count(), 3);

    QStringList shown;
    // Set up before the event that opens the menu, as the handler has to be waiting when the menu
    // appears. The captions are collected before undo is triggered, so they show the state in
    // which the menu was opened.
    WhenShown<QMenu>([&](QMenu* menu) {
        for (QAction* action : menu->actions())
            shown.append(action->text() + (action->isEnabled() ? "" : " (disabled)"));
        menu->actions().at(0)->trigger();
        menu->close();
    });
    const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    QVERIFY(AllAnswered());
    QCOMPARE(shown, (QStringList{"Undo delete of 2 blocks", "Redo (disabled)"}));
    QVERIFY(StateOf(m_window->UserList()) == before);
    QCOMPARE(Editing().RedoAction()->text(), QString("Redo delete of 2 blocks"));
}

void ListEditingTest::openUndoneAndRedone() {
    const QString copy = QDir(m_workDir.path()).filePath("copy.eep");
    // Written as 300, 7 on purpose: the list is expected to hold them by number after the open.
    QVERIFY(WriteEepromFile(copy, {Block(300), Block(7, 9)}).Ok());
    m_window->UserList().Fill(Blocks({9, 8}));
    ClickCell(View(false), 1);
    const ListState before = StateOf(m_window->UserList());
    m_dialogs.OpenAnswers = {{copy}};
    // The blocks 9 and 8 count as unsaved, so the open asks first. Discard lets it go on, and undo
    // can still bring them back.
    m_dialogs.SaveChangesAnswers = {SaveAnswer::Discard};
    Click("LoadUsersButton");
    const ListState after = StateOf(m_window->UserList());
    QCOMPARE(after.Blocks, (QList<EepromBlock>{Block(7, 9), Block(300)}));
    QVERIFY(!m_window->UserList().Model().HasUnsavedEdits()); // as opened
    QCOMPARE(Editing().UndoAction()->text(), QString("Undo open of copy.eep"));
    Undo(View(false));
    QVERIFY(StateOf(m_window->UserList()) == before);
    QVERIFY(m_window->UserList().Model().HasUnsavedEdits()); // 9 and 8 were never saved
    Redo(View(false));
    QVERIFY(StateOf(m_window->UserList()) == after);
    QVERIFY(!m_window->UserList().Model().HasUnsavedEdits());
}

// Gives each list one step and then undoes them one at a time. The counts of both lists are
// checked after each undo, so an undo that reached the wrong side would show.
void ListEditingTest::undoActsOnTheListWithTheFocus() {
    m_window->UserList().Fill(Blocks({1}));
    m_window->PhoneList().Fill(Blocks({2}));
    Click("CopyRightButton"); // 1 into the phone's list
    Click("CopyLeftButton");  // the phone's first row, 2, into the user's list
    QCOMPARE(m_window->UserList().Count(), 2);
    QCOMPARE(m_window->PhoneList().Count(), 2);

    // The user's list was changed last and so is the active one; moving the focus has to be enough
    // to switch to the phone's.
    View(true)->setFocus();
    QCOMPARE(Editing().ActiveSide(), 1);
    auto* button = Find<BlockView>("BlockView")->findChildren<QToolButton*>().at(0);
    QCOMPARE(button->text(), QString("Undo"));
    QCOMPARE(button->toolTip(), QString("Undo copy of 1 block in the phone's list (Ctrl+Z)"));
    Undo(View(true));
    QCOMPARE(m_window->PhoneList().Count(), 1);
    QCOMPARE(m_window->UserList().Count(), 2);
    View(false)->setFocus();
    QTest::mouseClick(button, Qt::LeftButton); // the button acts on the focused list too
    QCOMPARE(m_window->UserList().Count(), 1);
    QCOMPARE(m_window->PhoneList().Count(), 1);
}

// A sort joins the copy before it instead of making a step. From 30, 10 the copy adds 20 and the
// sort gives 10, 20, 30; one undo leads back to 30, 10, and one redo straight to the sorted list.
void ListEditingTest::sortIsUndoneWithTheStepBefore() {
    m_window->UserList().Fill(Blocks({30, 10}));
    m_window->PhoneList().Fill(Blocks({20}));
    ClickCell(View(false), 1);
    const ListState before = StateOf(m_window->UserList());
    Click("CopyLeftButton");
    QHeaderView* header = View(false)->horizontalHeader();
    // A few pixels inside the first section and halfway down, so that the click falls on the
    // heading of the block number.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    const ListState sorted = StateOf(m_window->UserList());
    QCOMPARE(sorted.Blocks, Blocks({10, 20, 30}));
    QCOMPARE(History(false).count(), 1); // the sort is no step of its own
    QCOMPARE(Editing().UndoAction()->text(), QString("Undo copy of 1 block"));
    Undo(View(false));
    QVERIFY(StateOf(m_window->UserList()) == before);
    Redo(View(false));
    QVERIFY(StateOf(m_window->UserList()) == sorted);
}

void ListEditingTest::hexEdits_data() {
    // The user's block 10 is 10 0A 0B 0C 0D (shown in the dump); the cursor starts on byte 1.
    QTest::addColumn<QStringList>("keys"); // "Insert", "Delete", "Tab", "End", or text typed
    QTest::addColumn<QByteArray>("bytes");
    // Two digits fill a byte and move the cursor on: AB replaces 0A and CD replaces 0B. Small and
    // capital letters count alike.
    QTest::newRow("two hex bytes") << QStringList{"ABcd"} << QByteArray::fromHex("10ABCD0C0D");
    // The first digit sets the high half at once and keeps the low one, so 0A becomes 7A without
    // waiting for a second digit.
    QTest::newRow("one digit: the high half")
        << QStringList{"7"} << QByteArray::fromHex("107A0B0C0D");
    // Insert makes room at the cursor and the digits fill the new byte, so 0A and what follows
    // move up by one.
    QTest::newRow("insert, then type it")
        << QStringList{"Insert", "FF"} << QByteArray::fromHex("10FF0A0B0C0D");
    // The first Delete takes 0A, 0B moves into its place, and the second takes that: the cursor
    // stays on byte 1.
    QTest::newRow("delete two") << QStringList{"Delete", "Delete"} << QByteArray::fromHex("100C0D");
    // End stops on the last byte, 0D. Right goes one place beyond it, where typing adds bytes
    // instead of replacing them.
    QTest::newRow("type past the end")
        << QStringList{"End", "Right", "1234"} << QByteArray::fromHex("100A0B0C0D1234");
    // Tab leads to the text column at the same byte, where a character is a whole byte: H, i and !
    // are 48, 69 and 21 and replace bytes 1 to 3.
    QTest::newRow("text column") << QStringList{"Tab", "Hi!"} << QByteArray::fromHex("104869210D");
    QTest::newRow("letters that are no hex digits")
        << QStringList{"xyz"} << QByteArray::fromHex("100A0B0C0D");
}

void ListEditingTest::hexEdits() {
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, bytes);
    const EepromBlock start{10, QByteArray::fromHex("100A0B0C0D"), 1};
    m_window->UserList().Fill({Block(1), start});
    // The phone's list gets the same block, so the two sides are equal at first and the edit has
    // to turn the mark and the comparison to "different".
    m_window->PhoneList().Fill({start});
    EditAt(false, 1, 1);
    const ListState before = StateOf(m_window->UserList());

    // A word that is not one of the named keys is typed as text, character by character.
    for (const QString& key : keys) {
        if (key == "Insert")
            Keys(Dump(), Qt::Key_Insert);
        else if (key == "Delete")
            Keys(Dump(), Qt::Key_Delete);
        else if (key == "Tab")
            Keys(Dump(), Qt::Key_Tab);
        else if (key == "End")
            Keys(Dump(), Qt::Key_End);
        else if (key == "Right")
            Keys(Dump(), Qt::Key_Right);
        else
            QTest::keyClicks(Dump(), key);
    }
    const EepromBlock edited = m_window->UserList().Store().At(1);
    QCOMPARE(edited.Data.toHex(), bytes.toHex());
    // Letters refused by the hex column leave the bytes as they were, and then there must be no
    // step either.
    const bool changed = bytes != start.Data;
    QCOMPARE(History(false).count(), changed ? 1 : 0); // one edit, one step
    if (!changed)
        return;
    QCOMPARE(Cell(false, 1, 3), QString::number(bytes.size())); // the Length column follows
    QCOMPARE(View(false)->model()->index(1, 0).data(BlockListModel::MarkRole).toInt(),
             int(RowMark::Different));
    // The comparison text may follow the edit later than the list does, so this check waits.
    QTRY_VERIFY(Find<BlockView>("BlockView")->ComparisonText().contains("differ"));
    QCOMPARE(Editing().UndoAction()->text(), QString("Undo edit of block 10"));

    Undo(Dump());
    QVERIFY(StateOf(m_window->UserList()) == before);
    QTRY_COMPARE(qobject_cast<HexDumpModel*>(Dump()->model())->Bytes(), start.Data);
    Redo(Dump());
    QCOMPARE(m_window->UserList().Store().At(1), edited);
}

// 11 goes into byte 0 and moves the cursor to byte 1; Right moves it to byte 2, where 22 goes.
// Typed without the move the digits would be one edit. Because of it there are two steps, and undo
// takes back just the 22.
void ListEditingTest::movingTheCursorEndsAnEdit() {
    m_window->UserList().Fill({{10, QByteArray(4, '\0'), 1}});
    EditAt(false, 0, 0);
    QTest::keyClicks(Dump(), "11");
    Keys(Dump(), Qt::Key_Right);
    QTest::keyClicks(Dump(), "22");
    QCOMPARE(m_window->UserList().Store().At(0).Data.toHex(), QByteArray("11002200"));
    QCOMPARE(History(false).count(), 2);
    Undo(Dump());
    QCOMPARE(m_window->UserList().Store().At(0).Data.toHex(), QByteArray("11000000"));
}

void ListEditingTest::editPastTheLongestBlockIsRefused() {
    m_window->UserList().Fill({{10, QByteArray(MaxBlockLength, 'a'), 1}});
    EditAt(false, 0, 0);
    Keys(Dump(), Qt::Key_Insert);
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QString("A block holds at most 32767 bytes."));
    // Ctrl+End leads behind the last byte, where a digit would add one. On the last byte itself
    // the digit would have changed it and left a step, which the count of 0 below rules out.
    Keys(Dump(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(Dump(), "1");
    QCOMPARE(m_window->UserList().Store().At(0).Data.size(), MaxBlockLength);
    QCOMPARE(History(false).count(), 0);
}

void ListEditingTest::versionEdit_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("version"); // -1: refused
    QTest::newRow("7") << "7" << 7;
    QTest::newRow("255") << "255" << 255;
    QTest::newRow("0") << "0" << 0;
    // One above the highest value a byte can hold: it must be refused, not wrapped round to 0.
    QTest::newRow("256") << "256" << -1;
    QTest::newRow("letters") << "abc" << -1;
}

void ListEditingTest::versionEdit() {
    QFETCH(QString, typed);
    QFETCH(int, version);
    m_window->UserList().Fill({Block(10), Block(20, 4, 3)});
    // Column 2 holds the version. The state is taken after this line because the click itself
    // changes the selection, which undo must also give back.
    DoubleClickCell(View(false), 1, 2);
    const ListState before = StateOf(m_window->UserList()); // row 1 selected by the click
    auto* editor = View(false)->findChild<QLineEdit*>("VersionEditor");
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString("3"));
    editor->selectAll();
    // Turns null when the view deletes the editor, which is how the wait below knows that the edit
    // is finished.
    QPointer<QLineEdit> open = editor;
    QTest::keyClicks(editor, typed);
    Keys(editor, Qt::Key_Return);
    QTRY_VERIFY(!open); // the view commits and closes the editor on its next turn

    // A refused entry leaves the old version, 3, in both the block and its cell.
    const int shown = version < 0 ? 3 : version;
    QCOMPARE(m_window->UserList().Store().At(1).BlockVer, quint8(shown));
    QCOMPARE(Cell(false, 1, 2), QString::number(shown));
    if (version < 0) {
        QCOMPARE(m_window->statusBar()->currentMessage(),
                 "Version \"" + typed + "\" refused: a version is a whole number from 0 to 255.");
        QCOMPARE(History(false).count(), 0);
        return;
    }
    QCOMPARE(Editing().UndoAction()->text(), QString("Undo version change of block 20"));
    Undo(View(false));
    QCOMPARE(m_window->UserList().Store().At(1).BlockVer, quint8(3));
    QVERIFY(StateOf(m_window->UserList()) == before);
    Redo(View(false));
    QCOMPARE(Cell(false, 1, 2), QString::number(version));
}

void ListEditingTest::blockNumberIsNotEditable() {
    m_window->UserList().Fill({Block(10)});
    // Every column but the version's: a double-click there may open no editor.
    for (int column : {0, 1, 3, 4}) {
        DoubleClickCell(View(false), 0, column);
        QVERIFY(!View(false)->findChild<QLineEdit*>());
    }
    Keys(View(false), Qt::Key_F2); // F2 edits the version, whichever cell is current
    auto* editor = View(false)->findChild<QLineEdit*>("VersionEditor");
    QVERIFY(editor);
    // Escape leaves the editor without a change, so the test ends with the version as it was.
    Keys(editor, Qt::Key_Escape);
}

// The lock covers edits and undo but not looking: the phone's block can still be shown in the
// dump. The history is kept meanwhile and works again once the phone is ready.
void ListEditingTest::phoneListIsLockedWhileItsControlsAre() {
    m_window->PhoneList().Fill({Block(10)});
    m_window->UserList().Fill({Block(20)});
    // Leaves the phone's list with 10 and 20 and one step, so that there is something undo could
    // do while the list is locked.
    Click("CopyRightButton");
    QCOMPARE(History(true).count(), 1);
    ShowPhoneState(PhoneState::Idle, false); // as after Exit: the phone side is disabled
    EditAt(true, 0, 0);
    QTest::keyClicks(Dump(), "AB");
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QString("The phone's list cannot be changed now."));
    QCOMPARE(m_window->PhoneList().Store().At(0), Block(10));
    QVERIFY(!Editing().UndoAction()->isEnabled());
    // The key must do nothing, just like the disabled action: an undo would have left one block
    // instead of two.
    Undo(View(true));
    QCOMPARE(m_window->PhoneList().Count(), 2);
    ShowPhoneState(PhoneState::ServiceReady, false);
    QVERIFY(Editing().UndoAction()->isEnabled());
}

// After a link failure the phone side's own controls are disabled, but the arrow into its list
// is not: what it promises, it does.
void ListEditingTest::arrowIntoThePhonesListCopiesAfterAFailure() {
    m_window->PhoneList().Fill({Block(10)});
    m_window->UserList().Fill({Block(20)});
    m_window->UserList().SelectAll();
    ShowPhoneState(PhoneState::LinkFailed, false);
    QVERIFY(!Find<QPushButton>("DeletePhonesButton")->isEnabled());
    Click("CopyRightButton");
    QCOMPARE(Ids(m_window->PhoneList()), (QList<int>{10, 20}));
    // Narrowed to block 10, so that the copy back does not bring 20 as well.
    m_window->PhoneList().Selection().clear();
    m_window->PhoneList().SelectRow(0);
    Click("CopyLeftButton");
    // The copied block goes to the end of the list and is not put in order: 20, then 10.
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{20, 10}));
}

void ListEditingTest::lengthMarkFollowsTheBytes() {
    // Block 10 is one byte short and gets the mark, 20 has the length the description file gives,
    // and 30 is not in that file, so there is nothing to compare it with.
    m_window->UserList().Fill({Block(10, 3), Block(20, 4), Block(30, 2)}); // 10 and 20: 4 bytes
    const QModelIndex length = View(false)->model()->index(0, 3);
    QCOMPARE(length.data(BlockListModel::ExpectedLengthRole).toInt(), 4);
    QCOMPARE(length.data(Qt::ToolTipRole).toString(),
             QString("eeprom.dsc gives block 10 a length of 4 bytes"));
    QVERIFY(!length.data(Qt::DecorationRole).isNull());
    QVERIFY(!View(false)->model()->index(1, 3).data(BlockListModel::ExpectedLengthRole).isValid());
    QVERIFY(!View(false)->model()->index(2, 3).data(BlockListModel::ExpectedLengthRole).isValid());
    EditAt(false, 0, 0);
    // One byte more makes 4, so the mark has to go with the edit itself, without a save or a
    // reload.
    Keys(Dump(), Qt::Key_Insert);
    QVERIFY(!length.data(BlockListModel::ExpectedLengthRole).isValid());
}

void ListEditingTest::editedMarksClearWhenSaved() {
    const QString name = QDir(m_workDir.path()).filePath("saved.eep");
    m_window->UserList().Fill(Blocks({1, 2}));
    // Sets what "edited" is measured against. Without it the blocks 1 and 2 would count as edited
    // too, not just the copied 3.
    Editing().MarkSaved(m_window->UserList());
    m_window->PhoneList().Fill(Blocks({3}));
    Click("CopyLeftButton");
    // Asks the model anew at each call, so the same function serves before and after the save.
    const auto edited = [this](int row) {
        return View(false)->model()->index(row, 0).data(BlockListModel::EditedRole).toBool();
    };
    QCOMPARE((QList<bool>{edited(0), edited(1), edited(2)}), (QList<bool>{false, false, true}));
    QVERIFY(!View(false)->model()->index(2, 0).data(Qt::DecorationRole).isNull());
    m_dialogs.SaveAnswers = {name};
    Click("SaveUsersButton");
    QCOMPARE(edited(2), false);
    QVERIFY(!m_window->UserList().Model().HasUnsavedEdits());
    Undo(View(false)); // the saved copy holds 3: without it the list is not as saved
    QVERIFY(m_window->UserList().Model().HasUnsavedEdits());
}

void ListEditingTest::closingWithUnsavedEdits_data() {
    QTest::addColumn<QString>("edited"); // the lists edited: "user", "phone", "both"
    QTest::addColumn<QList<SaveAnswer>>("answer");
    QTest::addColumn<QString>("saveAs"); // the save dialog's answer, empty: cancelled
    QTest::addColumn<bool>("closed");
    QTest::newRow("nothing edited") << "" << QList<SaveAnswer>{} << "" << true;
    QTest::newRow("save") << "user" << QList<SaveAnswer>{SaveAnswer::Save} << "kept.eep" << true;
    QTest::newRow("save, dialog cancelled")
        << "user" << QList<SaveAnswer>{SaveAnswer::Save} << "" << false;
    QTest::newRow("discard") << "user" << QList<SaveAnswer>{SaveAnswer::Discard} << "" << true;
    QTest::newRow("cancel") << "user" << QList<SaveAnswer>{SaveAnswer::Cancel} << "" << false;
    // The phone's list may be the only complete copy (after a failed write): asked alike.
    QTest::newRow("the phone's list, saved")
        << "phone" << QList<SaveAnswer>{SaveAnswer::Save} << "phone.eep" << true;
    QTest::newRow("the phone's list, cancelled")
        << "phone" << QList<SaveAnswer>{SaveAnswer::Cancel} << "" << false;
    // The questions come in turn, the user's list first. Discarding that one does not close the
    // window yet: a Cancel for the phone's list still keeps it open.
    QTest::newRow("both: the user's discarded, the phone's cancelled")
        << "both" << QList<SaveAnswer>{SaveAnswer::Discard, SaveAnswer::Cancel} << "" << false;
}

// Compares three things: whether the window closed, which questions came up and in which order,
// and how many blocks the saved file holds.
void ListEditingTest::closingWithUnsavedEdits() {
    QFETCH(QString, edited);
    QFETCH(QList<SaveAnswer>, answer);
    QFETCH(QString, saveAs);
    QFETCH(bool, closed);
    m_window->UserList().Fill(Blocks({1, 2}));
    Editing().MarkSaved(m_window->UserList());
    m_window->PhoneList().Fill(Blocks({3}));
    Editing().MarkSaved(m_window->PhoneList());  // as a read leaves it
    Find<QCheckBox>("Check2")->setChecked(true); // a save on closing saves every block
    // With the box ticked and nothing selected, a save by selection would write no block. The file
    // checked at the end must hold the whole list all the same.
    m_window->UserList().Selection().clear();
    if (edited == "user" || edited == "both")
        Click("CopyLeftButton");
    // Side 1, row 0: a new version for block 3 is enough to make the phone's list unsaved. When
    // both lists are edited, the copy above comes first and takes the block with its old version.
    if (edited == "phone" || edited == "both")
        Editing().SetVersion(1, 0, QStringLiteral("9"));
    m_dialogs.SaveChangesAnswers = answer;
    // The save dialog follows a Save answer and no other. An empty name stands for cancelling it,
    // which must also stop the closing.
    if (!answer.isEmpty() && answer.first() == SaveAnswer::Save)
        m_dialogs.SaveAnswers = {saveAs.isEmpty() ? QString() : m_workDir.filePath(saveAs)};
    QCOMPARE(m_window->close(), closed);
    QCOMPARE(m_window->isVisible(), !closed);
    QStringList asked;
    for (const FakeDialogs::Asked& question : m_dialogs.Log) {
        // The log also holds dialogs of other kinds, such as the one for the file name; just the
        // questions about unsaved edits are compared.
        if (question.Kind == "save changes") {
            QCOMPARE(question.Title, QString("Dravemot"));
            asked.append(question.Text);
        }
    }
    const QString user = "The user's list has edits that are not saved.\n"
                         "Do you want to save them before closing?";
    const QString phone = "The phone's list has edits that are not saved.\n"
                          "Do you want to save them before closing?";
    QStringList expected;
    if (edited == "user" || edited == "both")
        expected.append(user);
    if (edited == "phone" || edited == "both")
        expected.append(phone);
    QCOMPARE(asked, expected);
    // The user's list has 1, 2 and the copied 3, so 3 blocks; the phone's has just its own one.
    if (!saveAs.isEmpty())
        QCOMPARE(ReadEepromFile(m_workDir.filePath(saveAs)).Blocks.size(),
                 edited == "phone" ? 1 : 3);
}

void ListEditingTest::openingOverUnsavedEdits_data() {
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QList<SaveAnswer>>("answer");
    QTest::addColumn<QString>("saveAs"); // the save dialog's answer, empty: cancelled
    QTest::addColumn<bool>("opened");
    // Your side's "Load" replaced a list with unsaved edits without asking.
    QTest::newRow("nothing edited") << false << QList<SaveAnswer>{} << "" << true;
    QTest::newRow("save") << true << QList<SaveAnswer>{SaveAnswer::Save} << "kept.eep" << true;
    QTest::newRow("save, dialog cancelled")
        << true << QList<SaveAnswer>{SaveAnswer::Save} << "" << false;
    QTest::newRow("discard") << true << QList<SaveAnswer>{SaveAnswer::Discard} << "" << true;
    QTest::newRow("cancel") << true << QList<SaveAnswer>{SaveAnswer::Cancel} << "" << false;
}

void ListEditingTest::openingOverUnsavedEdits() {
    QFETCH(bool, edited);
    QFETCH(QList<SaveAnswer>, answer);
    QFETCH(QString, saveAs);
    QFETCH(bool, opened);
    m_window->UserList().Fill(Blocks({1, 2}));
    Editing().MarkSaved(m_window->UserList());
    if (edited) {
        // The phone's block serves only to make an edit: copied over, it leaves the user's list
        // with an unsaved 3.
        m_window->PhoneList().Fill(Blocks({3}));
        Click("CopyLeftButton");
    }
    m_dialogs.SaveChangesAnswers = answer;
    if (!answer.isEmpty() && answer.first() == SaveAnswer::Save)
        m_dialogs.SaveAnswers = {saveAs.isEmpty() ? QString() : m_workDir.filePath(saveAs)};
    const QString other = m_workDir.filePath("other.eep");
    QVERIFY(WriteEepromFile(other, Blocks({9})).Ok());
    m_dialogs.OpenAnswers = {{other}};
    Click("LoadUsersButton");
    // If the open is stopped, the list must not have become the other file's 9; if it goes on, 9
    // is all it holds.
    QCOMPARE(Ids(m_window->UserList()) == QList<int>{9}, opened);
    QCOMPARE(m_dialogs.AskedOf("save changes"),
             edited ? QStringList{"The user's list has edits that are not saved.\nDo you want to "
                                  "save them before opening another copy?"}
                    : QStringList());
    // The file must hold the list as it was before the open, 1, 2 and 3, so the save has to come
    // before the list is replaced.
    if (!saveAs.isEmpty())
        QCOMPARE(ReadEepromFile(m_workDir.filePath(saveAs)).Blocks.size(), 3);
}

// Uses the real dialogs instead of the fake ones, as the captions, the default button and the
// Escape key exist just there.
void ListEditingTest::saveQuestionButtons() {
    QtDialogs dialogs(m_window.get(), [](const QString&) { return PromptAnswer::Cancel; });
    QStringList captions;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            captions.append(button->text());
        // Save is the default, so pressing Enter in haste keeps the edits.
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Save));
        box->button(QMessageBox::Discard)->click();
    });
    std::optional<SaveAnswer> given;
    const auto ask = [&dialogs, &given] {
        // Empty means "not answered yet". Without the reset the second call would find the first
        // answer and not wait for its own.
        given.reset();
        dialogs.AskSaveChangesLater("Dravemot", "edits",
                                    [&given](SaveAnswer answer) { given = answer; });
        // The question returns before it is answered and the answer comes through the callback, so
        // the test has to wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(given.has_value(), 5000);
    };
    ask();
    QCOMPARE(given, SaveAnswer::Discard);
    // The order of the buttons in a message box depends on the platform's style, so the captions
    // are sorted before they are compared.
    captions.sort();
    // Each with its Alt letter.
    QCOMPARE(captions, (QStringList{"&Cancel", "&Discard", "&Save"}));
    WhenShown<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    ask();
    QCOMPARE(given, SaveAnswer::Cancel);
}

void ListEditingTest::historyIsLimitedInBytes() {
    constexpr int Length = 4000;
    // 5 times 4000 gives 20000 bytes, room for about five steps on a block of this size.
    Editing().SetHistoryLimit(5 * Length);
    m_window->UserList().Fill({{10, QByteArray(Length, 'a'), 1}});
    for (int n = 0; n < 10; ++n) {
        // Going to another byte ends the edit before, so the ten rounds make ten steps and not one
        // long edit.
        EditAt(false, 0, n);
        QTest::keyClicks(Dump(), "00");
    }
    const int kept = History(false).count();
    // A range and not a number, as what a step takes up besides the block's bytes is not fixed
    // here. Ten would mean that nothing was dropped.
    QVERIFY2(kept >= 3 && kept <= 5, qPrintable(QString::number(kept)));
    while (History(false).canUndo())
        Undo(Dump());
    // Back to before the oldest step kept: its first bytes stay as the steps dropped made them.
    QCOMPARE(m_window->UserList().Store().At(0).Data.left(10),
             QByteArray(10 - kept, '\0') + QByteArray(kept, 'a'));

    Editing().SetHistoryLimit(10); // the newest step stays, however large
    // One more edit makes a step far above the 10 bytes allowed. The older ones are dropped, but
    // the last edit can still be undone.
    EditAt(false, 0, 20);
    QTest::keyClicks(Dump(), "00");
    QCOMPARE(History(false).count(), 1);
}

QTEST_MAIN(ListEditingTest)
#include "tst_listediting.moc"
