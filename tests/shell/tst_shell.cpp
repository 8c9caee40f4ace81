// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockView.h"
#include "CopyFiles.h"
#include "RewritePromtForm.h"
#include "ServiceBoot.h"
#include "UserCopies.h"
#include "WindowTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Must be called before the step that brings the prompt up, since that step does not return until
// the prompt is answered or closed. The callers pass lambdas that capture their locals by
// reference, so the prompt has to appear before the calling test returns.
void WhenPromptShown(std::function<void(RewritePromtForm*)> action) {
    WhenShown<RewritePromtForm>(std::move(action));
}

} // namespace

// Drives the main window as a user would, by clicks and keys on widgets found by object name, then
// checks the lists, the block view, the files written and the dialogs asked for. Qt Test finds the
// private slots through the meta-object: initTestCase runs once, init and cleanup run around each
// test and each data row, and a slot ending in _data supplies the rows for its namesake. Tests put
// their answers in m_dialogs before the click that needs them and read its Log afterwards. QObject
// has to stay the first base class, as moc requires.
class ShellTest : public QObject, public WindowTestKit {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startStates();
    void portChoice();
    void copy_data();
    void copy();
    void copyIntoEmptyListAsksNothing();
    void promptButtonsAnswerAndHide_data();
    void promptButtonsAnswerAndHide();
    void closingThePromptCancelsTheCopy();
    void selectAllAndDelete();
    void deleteAnsweredNo();
    void idHeaderSortsAndOthersDoNothing();
    void phoneHeaderHeldOffDuringTransfer();
    void openThroughTheWindow();
    void failedOpenKeepsTheListAndNamesTheFile();
    void cancelledOpenChangesNothing();
    void saveThroughTheWindow();
    void saveSelectedAsBlockFiles();
    void failedSaveNamesTheFile();
    void saveWithEmptyListShowsNoDialog();
    void closingRules();
    void blockViewFollowsClicksAndKeys();
    void blockViewComparison_data();
    void blockViewComparison();
    void marksAndViewFollowCopyDeleteOpenAndSort();
    void blockViewEmptiesWithItsList();
    void longestBlockFillsTheDump();
    void keysPressTheListButtons();
    void keysDoNothingWhileTheButtonsAreDisabled();

private:
    QString Path(const QString& name) const { return m_files.filePath(name); }
    BlockView* View() const { return Find<BlockView>("BlockView"); }
    // Looks the model up on each call, so a test that replaces the window through NewWindow does
    // not keep a model of the old one.
    QAbstractItemModel* Dump() const { return Find<QTableView>("HexDump")->model(); }
    // Reads the marks from column 0, top row first, so the expected lists in the tests follow the
    // rows as displayed and not the block ids.
    QList<RowMark> Marks(const char* list) const {
        QList<RowMark> marks;
        QAbstractItemModel* model = Find<QTableView>(list)->model();
        for (int row = 0; row < model->rowCount(); ++row)
            marks.append(RowMark(model->index(row, 0).data(BlockListModel::MarkRole).toInt()));
        return marks;
    }
    // Byte positions the dump marks as differing.
    QList<int> MarkedBytes() const {
        QList<int> positions;
        for (int row = 0; row < Dump()->rowCount(); ++row) {
            for (int byte = 0; byte < HexDumpModel::BytesPerLine; ++byte) {
                // Byte cells begin at FirstByteColumn. With 16 bytes to a line, byte 7 of row 2 is
                // position 2 * 16 + 7 = 39.
                const QModelIndex cell = Dump()->index(row, HexDumpModel::FirstByteColumn + byte);
                if (cell.data(HexDumpModel::DiffersRole).toBool())
                    positions.append(row * HexDumpModel::BytesPerLine + byte);
            }
        }
        return positions;
    }

    // Both folders live as long as the test object, so files written by one test are still there
    // for the next. Tests therefore use file names of their own.
    QTemporaryDir m_workDir;
    QTemporaryDir m_files;
};

void ShellTest::initTestCase() {
    // Supplies the descriptions that later tests expect: block 10 shows as Ten and block 5000 as
    // Phonebook, while block 7 has none.
    EnterWorkFolder(m_workDir, "10\r\nTen\r\n4\r\n5000\r\nPhonebook\r\n4\r\n");
}

void ShellTest::init() {
    // Fresh fakes come before the new window, so no answer or log entry left by the previous test
    // can reach this one.
    m_dialogs = FakeDialogs();
    NewWindow();
}

void ShellTest::cleanup() {
    // The window goes first, so the checks below also cover whatever its destruction sets off.
    m_window.reset();
    // Catches a dialog that a test gave no answer for. Tests that expect no question rely on this
    // and simply script nothing.
    QCOMPARE(m_dialogs.Unscripted, 0);
    // The override cursor belongs to the application and not to the window, so one left set would
    // outlive the window and carry over into the next test.
    QVERIFY(!QApplication::overrideCursor());
}

void ShellTest::startStates() {
    QCOMPARE(m_window->windowTitle(), QString("Dravemot"));
    QVERIFY(!m_window->windowIcon().isNull());
    QCOMPARE(m_window->StatusText(), QString("Ready"));
    QCOMPARE(Find<QLabel>("StatusBarPanel1")->text(), QString("Ready"));
    QVERIFY(Find<QStatusBar>("StatusBar"));
    QCOMPARE(Find<QGroupBox>("MobileFrame")->title(), QString(" Mobile "));

    const QStringList enabled{"SelectAllUsersButton",  "DeleteUsersButton",  "LoadUsersButton",
                              "SaveUsersButton",       "CopyLeftButton",     "CopyRightButton",
                              "SelectAllPhonesButton", "DeletePhonesButton", "StartButton"};
    // The name goes into the failure message because every button is checked by the same line.
    for (const QString& name : enabled)
        QVERIFY2(Find<QPushButton>(qPrintable(name))->isEnabled(), qPrintable(name));
    QVERIFY(!Find<QPushButton>("LoadPhonesButton")->isEnabled());
    QVERIFY(!Find<QPushButton>("SavePhonesButton")->isEnabled());
    QVERIFY(!Find<QCheckBox>("Check3")->isEnabled());
    QVERIFY(Find<QCheckBox>("Check2")->isEnabled());
    QVERIFY(!Find<QCheckBox>("Check2")->isChecked());
    QVERIFY(!Find<QCheckBox>("Check3")->isChecked());
    // isHidden asks about the widget's own state, where isVisible would also be false because of a
    // hidden parent.
    QVERIFY(Find<QCheckBox>("Check1")->isHidden());
    QVERIFY(Find<QCheckBox>("Check4")->isHidden());
    QVERIFY(!Find<QCheckBox>("Check4")->isEnabled());
    QVERIFY(Find<QLabel>("Label6")->isHidden());
    QVERIFY(Find<QLabel>("Label13")->isHidden());
    QVERIFY(Find<QPushButton>("CopyLeftButton")->text().isEmpty());
    QVERIFY(!Find<QPushButton>("CopyLeftButton")->icon().isNull());
    QVERIFY(!Find<QPushButton>("CopyRightButton")->icon().isNull());

    const QList<std::pair<const char*, QString>> captions{{"Label1", "User's EEPROM blocks:"},
                                                          {"Label2", "Phone's EEPROM blocks:"},
                                                          {"Label3", "Mobile phone:"},
                                                          {"Label5", "Mobile SW ver:"},
                                                          {"Label8", "Language group:"},
                                                          {"Label7", "Mobile HW ver:"},
                                                          {"Label4", "Port:"},
                                                          {"Label9", ""}};
    for (const auto& [name, caption] : captions)
        QCOMPARE(Find<QLabel>(name)->text(), caption);
    QCOMPARE(Find<QPushButton>("StartButton")->text(), QString("Init"));
    QCOMPARE(Find<QPushButton>("LoadPhonesButton")->text(), QString("Load"));

    auto* combo = Find<QComboBox>("Combo3");
    QVERIFY(combo->isEnabled());
    QCOMPARE(combo->currentText(), QString("COM1"));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(combo->itemText(i), QString("COM%1").arg(i + 1));
    // The device number is one less than the COM number: COM1 is /dev/ttyS0, and in portChoice
    // entry 2, COM3, is /dev/ttyS2.
    QCOMPARE(m_window->SelectedPortName(), QString("/dev/ttyS0"));
    QCOMPARE(ServiceBootImage().size(), 104);

    for (const char* name : {"UserEEPList", "PhoneEEPList"}) {
        auto* view = Find<QTableView>(name);
        QCOMPARE(view->model()->rowCount(), 0);
        // Column 4 holds the description; the sorting test reads Phonebook from the same column.
        QCOMPARE(view->model()->headerData(4, Qt::Horizontal).toString(), QString("Description"));
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        // With the view's own sorting on, a click on any header would ask the model to sort. Here
        // only the header of column 0 may do so, which idHeaderSortsAndOthersDoNothing checks.
        QVERIFY(!view->isSortingEnabled());
    }
}

void ShellTest::portChoice() {
    // Nothing creates a file of this name. The test only needs the given device to appear in the
    // combo box and come back unchanged.
    const QString device = Path("virtual-phone");
    NewWindow(StartOptions{device, {}});
    auto* combo = Find<QComboBox>("Combo3");
    QCOMPARE(combo->currentText(), device);
    QCOMPARE(m_window->SelectedPortName(), device);

    // Entry 2 is still COM3, so adding the given device has not moved the standard ports from
    // their places.
    combo->setCurrentIndex(2);
    QCOMPARE(m_window->SelectedPortName(), QString("/dev/ttyS2"));
}

void ShellTest::copy_data() {
    // The source holds 10, 20, 30 (conflicts, all selected) and then 40 (new).
    QTest::addColumn<bool>("toPhone");
    // Also fixes how many questions are expected: one for each answer, as an answer for all or a
    // cancel ends the asking.
    QTest::addColumn<QList<PromptAnswer>>("answers");
    QTest::addColumn<QList<bool>>("overwritten"); // for 10, 20, 30
    QTest::addColumn<bool>("appended");           // 40
    using A = PromptAnswer;
    QTest::newRow("yes each") << true << QList<A>{A::Yes, A::Yes, A::Yes}
                              << QList<bool>{true, true, true} << true;
    QTest::newRow("no yes no") << true << QList<A>{A::No, A::Yes, A::No}
                               << QList<bool>{false, true, false} << true;
    QTest::newRow("yes for all") << true << QList<A>{A::YesForAll} << QList<bool>{true, true, true}
                                 << true;
    // Refusing all overwrites does not stop the copy, so block 40, which has no counterpart, is
    // still appended.
    QTest::newRow("no for all") << false << QList<A>{A::NoForAll}
                                << QList<bool>{false, false, false} << true;
    // Cancel ends the copy where it stands: 10 stays overwritten, 20 and 30 keep their old data,
    // and 40 is never reached.
    QTest::newRow("yes then cancel")
        << false << QList<A>{A::Yes, A::Cancel} << QList<bool>{true, false, false} << false;
    QTest::newRow("cancel first") << true << QList<A>{A::Cancel} << QList<bool>{false, false, false}
                                  << false;
}

void ShellTest::copy() {
    QFETCH(bool, toPhone);
    QFETCH(QList<PromptAnswer>, answers);
    QFETCH(QList<bool>, overwritten);
    QFETCH(bool, appended);

    BlockList& source = toPhone ? m_window->UserList() : m_window->PhoneList();
    BlockList& target = toPhone ? m_window->PhoneList() : m_window->UserList();
    // Source blocks are 8 bytes long and target blocks 2, so the length alone tells later whether
    // a block was overwritten.
    source.Fill(Blocks({10, 20, 30, 40}, 8));
    // The target holds the same ids in another order, which shows that blocks are matched by id
    // and not by row.
    target.Fill(Blocks({30, 10, 20}, 2));
    // Filling a list selects its first row. Clearing that here lets the last check of this test
    // see the selection the copy itself makes.
    target.Selection().clear();
    Click(toPhone ? "SelectAllUsersButton" : "SelectAllPhonesButton");
    m_dialogs.RewriteAnswers = answers;
    Click(toPhone ? "CopyRightButton" : "CopyLeftButton");

    const QString suffix = toPhone ? " in Phone's EEPROM?" : " in User's EEPROM?";
    QStringList questions;
    for (int id : {10, 20, 30})
        questions.append("Do you want to overwrite block " + QString::number(id) + suffix);
    // Questions come in the source's order, 10, 20, 30, and stop with the last scripted answer.
    // For yes then cancel, only the questions for 10 and 20 are expected.
    QCOMPARE(m_dialogs.AskedOf("rewrite"), questions.mid(0, answers.size()));
    QList<int> expectedIds{30, 10, 20};
    if (appended)
        expectedIds.append(40);
    // Overwritten blocks keep their rows in the target, and a new block goes to the end.
    QCOMPARE(Ids(target), expectedIds);
    // For i = 1, block 20, the row is 2. If the answer for it was yes, that row must hold 8 bytes,
    // otherwise still 2.
    const int targetRowOf[] = {1, 2, 0}; // rows of 10, 20, 30 in the target
    auto* view = Find<QTableView>(toPhone ? "PhoneEEPList" : "UserEEPList");
    for (int i = 0; i < 3; ++i) {
        const int row = targetRowOf[i];
        const int length = overwritten.at(i) ? 8 : 2;
        QCOMPARE(target.Store().At(row).Data.size(), length);
        // Column 3 shows the length, so this checks that the view was updated along with the
        // store.
        QCOMPARE(view->model()->index(row, 3).data().toString(), QString::number(length));
    }
    // The first row is selected after every kind of copy, even one cancelled at the first
    // question.
    QCOMPARE(target.SelectedPositions(), QList<int>{0});
}

void ShellTest::copyIntoEmptyListAsksNothing() {
    m_window->PhoneList().Fill(Blocks({5, 3, 9}));
    auto* phone = Find<QTableView>("PhoneEEPList");
    // The fill already selected row 0, and the Control click adds row 2 to it. Block 3, in
    // between, must stay behind.
    ClickRow(phone, 2, Qt::ControlModifier); // rows 0 and 2 selected
    Click("CopyLeftButton");
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{5, 9}));
    QCOMPARE(m_window->UserList().SelectedPositions(), QList<int>{0});
    // Ids that are not negative are displayed with a leading space, as here; a negative one, such
    // as -3 in the sorting test, has none.
    QCOMPARE(Find<QTableView>("UserEEPList")->model()->index(1, 0).data().toString(),
             QString(" 9"));
}

void ShellTest::promptButtonsAnswerAndHide_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<PromptAnswer>("answer");
    QTest::newRow("Yes") << "Command1" << PromptAnswer::Yes;
    QTest::newRow("No") << "Command2" << PromptAnswer::No;
    QTest::newRow("Yes for all") << "Command3" << PromptAnswer::YesForAll;
    QTest::newRow("No for all") << "Command4" << PromptAnswer::NoForAll;
    QTest::newRow("Cancel") << "Command5" << PromptAnswer::Cancel;
}

void ShellTest::promptButtonsAnswerAndHide() {
    QFETCH(QString, button);
    QFETCH(PromptAnswer, answer);
    RewritePromtForm prompt;
    QCOMPARE(prompt.windowTitle(), QString("Rewrite promt"));
    QCOMPARE(prompt.size(), QSize(304, 144));
    // Equal minimum and maximum sizes mean the user cannot resize the prompt.
    QCOMPARE(prompt.minimumSize(), prompt.maximumSize());
    bool checkedWhileShown = false;
    WhenPromptShown([&](RewritePromtForm* shown) {
        QCOMPARE(shown->findChild<QLabel*>("Label1")->text(), QString("Overwrite?"));
        QCOMPARE(shown->focusWidget(), shown->findChild<QPushButton*>("Command1"));
        // Reached only if both checks above pass, since a failing QCOMPARE returns from the
        // lambda. The test looks at the flag once the prompt has been answered.
        checkedWhileShown = true;
        QTest::mouseClick(shown->findChild<QPushButton*>(button), Qt::LeftButton);
    });
    // Blocks until the lambda above, run while the prompt is up, clicks the button under test.
    QCOMPARE(prompt.AskRewrite("Overwrite?"), answer);
    QVERIFY(checkedWhileShown);
    QVERIFY(prompt.isHidden());
}

void ShellTest::closingThePromptCancelsTheCopy() {
    // Replaces the window from init with one that asks through the real RewritePromtForm instead
    // of taking scripted answers.
    NewWindow({}, true);
    // The form is created when the first question comes up, not together with the window.
    QVERIFY(!m_window->findChild<RewritePromtForm*>());
    m_window->UserList().Fill(Blocks({1, 2}, 8));
    m_window->PhoneList().Fill(Blocks({1, 2}, 2));
    Click("SelectAllUsersButton");
    int shown = 0;
    WhenPromptShown([&](RewritePromtForm* prompt) {
        ++shown;
        prompt->close();
    });
    Click("CopyRightButton");
    QCOMPARE(shown, 1); // Cancel: the second conflict is not asked
    QCOMPARE(m_window->PhoneList().Store().At(0).Data.size(), 2);
    auto* prompt = m_window->findChild<RewritePromtForm*>();
    QVERIFY(prompt && prompt->isHidden()); // kept for the next question

    WhenPromptShown([](RewritePromtForm* again) {
        QTest::mouseClick(again->findChild<QPushButton*>("Command3"), Qt::LeftButton);
    });
    // The cancelled copy left the user's selection alone, so the same two blocks are copied again
    // without a new select all. Yes for all then covers both conflicts.
    Click("CopyRightButton");
    // Still one form: the second question reused the hidden one.
    QCOMPARE(m_window->findChildren<RewritePromtForm*>().size(), 1);
    QCOMPARE(m_window->PhoneList().Store().At(1).Data.size(), 8);
}

void ShellTest::selectAllAndDelete() {
    m_window->PhoneList().Fill(Blocks({1, 2, 3}));
    Click("SelectAllPhonesButton");
    auto* phone = Find<QTableView>("PhoneEEPList");
    QCOMPARE(m_window->focusWidget(), phone);
    QCOMPARE(m_window->PhoneList().SelectedPositions(), (QList<int>{0, 1, 2}));
    m_dialogs.ConfirmAnswers = {true};
    Click("DeletePhonesButton");
    QCOMPARE(m_dialogs.AskedOf("confirm"),
             QStringList{"Are you sure you want to delete 3 blocks?"});
    QCOMPARE(m_dialogs.Log.at(0).Title, QString("Confirm delete"));
    QCOMPARE(phone->model()->rowCount(), 0);
    // The model and the store are checked separately, as the view could be empty while blocks
    // remained behind it.
    QVERIFY(m_window->PhoneList().Store().IsEmpty());

    Click("SelectAllUsersButton"); // empty list: nothing selected, focus moves
    QCOMPARE(m_window->focusWidget(), Find<QTableView>("UserEEPList"));
    Click("DeleteUsersButton"); // empty list: no question
    // The one entry is the confirmation from the phone's list above, so neither click on the empty
    // list opened a dialog.
    QCOMPARE(m_dialogs.Log.size(), 1);
}

void ShellTest::deleteAnsweredNo() {
    m_window->UserList().Fill(Blocks({1, 2, 3, 4, 5}));
    auto* user = Find<QTableView>("UserEEPList");
    // A plain click replaces the selection made by the fill, and the Control click then adds row
    // 3, leaving blocks 2 and 4 selected.
    ClickRow(user, 1);
    ClickRow(user, 3, Qt::ControlModifier);
    // Used in order: the first click on delete is refused, the second accepted. The refusal must
    // keep the selection, because the second click relies on it.
    m_dialogs.ConfirmAnswers = {false, true};
    Click("DeleteUsersButton");
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(m_window->UserList().SelectedPositions(), (QList<int>{1, 3}));
    Click("DeleteUsersButton");
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{1, 3, 5}));
    QCOMPARE(user->model()->index(1, 0).data().toString(), QString(" 3"));
}

void ShellTest::idHeaderSortsAndOthersDoNothing() {
    // The negative id tells sorting by number from sorting by displayed text: a leading space
    // comes before a minus sign, so as text -3 would end up last.
    m_window->UserList().Fill(Blocks({5000, 12, -3, 300}));
    auto* user = Find<QTableView>("UserEEPList");
    ClickRow(user, 2);
    for (int column = 1; column < 5; ++column)
        ClickHeader(user, column);
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{5000, 12, -3, 300}));
    QCOMPARE(m_window->UserList().SelectedPositions(), QList<int>{2});

    ClickHeader(user, 0);
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{-3, 12, 300, 5000}));
    QCOMPARE(user->model()->index(3, 4).data().toString(), QString("Phonebook"));
    QCOMPARE(user->model()->index(0, 0).data().toString(), QString("-3"));
    // Sorting makes the first row the selected one. marksAndViewFollowCopyDeleteOpenAndSort shows
    // the same for a block that sorts to the end.
    QCOMPARE(m_window->UserList().SelectedPositions(), QList<int>{0});
}

void ShellTest::phoneHeaderHeldOffDuringTransfer() {
    m_window->PhoneList().Fill(Blocks({2, 1}));
    // While a transfer runs, the load button turns into Stop and copying is disabled.
    ShowPhoneState(PhoneState::Reading, false);
    QCOMPARE(Find<QPushButton>("LoadPhonesButton")->text(), QString("Stop"));
    QVERIFY(!Find<QPushButton>("CopyLeftButton")->isEnabled());
    // The header is part of the table and not one of the disabled buttons, so the window has to
    // hold back the sort itself. The order stays 2, 1 until the transfer is done.
    ClickHeader(Find<QTableView>("PhoneEEPList"), 0);
    QCOMPARE(Ids(m_window->PhoneList()), (QList<int>{2, 1}));
    ShowPhoneState(PhoneState::TransferDone, false);
    ClickHeader(Find<QTableView>("PhoneEEPList"), 0);
    QCOMPARE(Ids(m_window->PhoneList()), (QList<int>{1, 2}));
}

void ShellTest::openThroughTheWindow() {
    const QString first = Path("first.eep");
    const QString second = Path("second.eep");
    QVERIFY(WriteEepromFile(first, {Block(300), Block(100), Block(5000)}).Ok());
    // Block 100 is in both files, here with 9 bytes, so the result shows which of the two is kept.
    QVERIFY(WriteEepromFile(second, {Block(100, 9)}).Ok());
    m_window->UserList().Fill(Blocks({7}));
    m_dialogs.OpenAnswers = {{first, second}};
    m_dialogs.SaveChangesAnswers = {SaveAnswer::Discard}; // 7 was never saved
    Click("LoadUsersButton");
    // The first log entry is the file dialog, so the files are chosen before the question about
    // unsaved changes is put.
    QCOMPARE(m_dialogs.Log.at(0).Title, QString("Open EEPROM copy..."));
    QCOMPARE(m_dialogs.Log.at(0).Text, CopyFileFilter);
    // Opening replaces the old contents, block 7 included, merges the chosen files and leaves the
    // blocks in id order, though the first file was given 300 before 100.
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{100, 300, 5000}));
    // The file chosen later wins for an id found in both.
    QCOMPARE(m_window->UserList().Store().At(0).Data.size(), 9);
    auto* user = Find<QTableView>("UserEEPList");
    QCOMPARE(user->model()->index(2, 0).data().toString(), QString(" 5000"));
    QCOMPARE(m_window->UserList().SelectedPositions(), QList<int>{0});
}

void ShellTest::failedOpenKeepsTheListAndNamesTheFile() {
    const QString good = Path("good.eep");
    const QString damaged = Path("damaged.eep");
    QVERIFY(WriteEepromFile(good, {Block(1)}).Ok());
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\xff\xff\xff\x7f junk");
    // Closing writes the buffered bytes to disk before the window opens the file.
    file.close();
    m_window->UserList().Fill(Blocks({7, 8}));
    // The readable file comes first, so block 1 has already been read when the second file fails.
    // It must still not reach the list: opening takes all the files or none.
    m_dialogs.OpenAnswers = {{good, damaged}};
    m_dialogs.SaveChangesAnswers = {SaveAnswer::Discard};
    Click("LoadUsersButton");
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{7, 8}));
    const QStringList messages = m_dialogs.AskedOf("message");
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.at(0).contains("damaged.eep"), qPrintable(messages.at(0)));
    QCOMPARE(m_dialogs.Log.last().Title, QString("Dravemot"));
}

void ShellTest::cancelledOpenChangesNothing() {
    m_window->UserList().Fill(Blocks({7, 8}));
    m_window->UserList().SelectAll();
    // One answer holding an empty list stands for a cancelled dialog. No answer about unsaved
    // changes is scripted, so that question must not come up either.
    m_dialogs.OpenAnswers = {QStringList()};
    Click("LoadUsersButton");
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{7, 8}));
    QCOMPARE(m_window->UserList().SelectedPositions(), (QList<int>{0, 1}));
}

void ShellTest::saveThroughTheWindow() {
    const QString name = Path("saved.eep");
    // One block has no bytes at all, to show that an empty block survives being written and read
    // back.
    m_window->UserList().Fill({Block(5000, 3), Block(12, 0), Block(-3, 2)});
    m_dialogs.SaveAnswers = {name};
    Click("SaveUsersButton");
    QCOMPARE(m_dialogs.Log.at(0).Title, QString("Save EEPROM copy as..."));
    QCOMPARE(m_dialogs.Log.at(0).Text, CopyFileFilter);
    QCOMPARE(m_dialogs.Log.at(0).Suffix, QString("eep"));
    const CopyRead read = ReadEepromFile(name);
    QVERIFY(read.Ok());
    QCOMPARE(read.Blocks.size(), 3);
    // Compares content regardless of order, as the file need not keep the order of the list. With
    // the counts equal, finding each block is enough.
    for (const EepromBlock& block : m_window->UserList().Store().Blocks())
        QVERIFY(read.Blocks.contains(block));
    // Saving leaves the displayed order as it was.
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{5000, 12, -3}));
}

void ShellTest::saveSelectedAsBlockFiles() {
    m_window->UserList().Fill(Blocks({52, 60, 5120}));
    auto* user = Find<QTableView>("UserEEPList");
    ClickRow(user, 2, Qt::ControlModifier); // rows 0 and 2
    QTest::mouseClick(Find<QCheckBox>("Check2"), Qt::LeftButton);
    // Confirms that the click landed on the box before the save depends on it.
    QVERIFY(Find<QCheckBox>("Check2")->isChecked());
    // In this mode the chosen name is only a pattern: the id goes in before the extension, so
    // block 52 becomes copy_52.bin with copy_52.bid beside it, and no copy.bin is written.
    m_dialogs.SaveAnswers = {Path("copy.bin")};
    Click("SaveUsersButton");
    QVERIFY(QFile::exists(Path("copy_52.bin")));
    QVERIFY(QFile::exists(Path("copy_52.bid")));
    QVERIFY(QFile::exists(Path("copy_5120.bin")));
    // Block 60 in row 1 was not selected, so it gets no file.
    QVERIFY(!QFile::exists(Path("copy_60.bin")));
    QVERIFY(!QFile::exists(Path("copy.bin")));
}

void ShellTest::failedSaveNamesTheFile() {
    // The folder does not exist, so the file cannot be created.
    const QString blocked = Path("no-such-folder/new.eep");
    m_window->UserList().Fill(Blocks({7}));
    m_dialogs.SaveAnswers = {blocked};
    Click("SaveUsersButton");
    QVERIFY(!QFile::exists(blocked));
    const QStringList messages = m_dialogs.AskedOf("message");
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.at(0).contains("new.eep"), qPrintable(messages.at(0)));
    QCOMPARE(m_dialogs.Log.last().Title, QString("Dravemot"));
}

void ShellTest::saveWithEmptyListShowsNoDialog() {
    Click("SaveUsersButton");
    QVERIFY(m_dialogs.Log.isEmpty());
}

void ShellTest::closingRules() {
    // What closing means for the phone is the session's to say; the window does as told.
    FakePhone phone;
    m_window->SetPhoneCommands(&phone);
    Click("StartButton");
    QCOMPARE(phone.StartClicks, 1);

    phone.MayClose = false;
    QVERIFY(!m_window->close());
    QVERIFY(m_window->isVisible());
    // The window asks on every attempt to close, so the count rises to 2 when closing is allowed
    // below.
    QCOMPARE(phone.CloseRequests, 1);

    phone.MayClose = true;
    QVERIFY(m_window->close());
    QCOMPARE(phone.CloseRequests, 2);
    // The fake phone ends with this function while the window lives on until cleanup, so the
    // window must let go of the pointer first.
    m_window->SetPhoneCommands(nullptr);
}

void ShellTest::blockViewFollowsClicksAndKeys() {
    m_window->UserList().Fill({{10, "AB\x01", 3}, Block(5000, 40, 2)});
    m_window->PhoneList().Fill({Block(5000, 40, 2), Block(7)});
    // Nothing clicked yet: the list filled last shows its first row.
    QTRY_COMPARE(View()->Summary(),
                 QString("Phone's list: block 5000, EEfull, version 2, 40 bytes, Phonebook"));

    auto* user = Find<QTableView>("UserEEPList");
    ClickRow(user, 1);
    // The view catches up through the event loop, so its first check after a click or key waits
    // and retries. Once that has passed, plain comparisons will do.
    QTRY_COMPARE(View()->Summary(),
                 QString("User's list: block 5000, EEfull, version 2, 40 bytes, Phonebook"));
    QCOMPARE(View()->ComparisonText(), QString("Phone's list: the same block."));
    // 40 bytes at 16 to a line make two full lines and one of 8 bytes.
    QCOMPARE(Dump()->rowCount(), 3);
    QCOMPARE(Dump()->index(2, HexDumpModel::OffsetColumn).data().toString(), QString("0020"));
    // The last byte of the block, position 39. The cell after it lies past the end and must be
    // blank.
    QCOMPARE(Dump()->index(2, HexDumpModel::FirstByteColumn + 7).data().toString(),
             QString("88")); // 5000 & 0xff
    QVERIFY(Dump()->index(2, HexDumpModel::FirstByteColumn + 8).data().toString().isEmpty());

    // Moves the current row from 1 to 0 without a click, so the view has to follow the current row
    // and not only the mouse.
    QTest::keyClick(user, Qt::Key_Up);
    QTRY_COMPARE(View()->Summary(),
                 QString("User's list: block 10, EElite, version 3, 3 bytes, Ten"));
    QCOMPARE(View()->ComparisonText(), QString("Phone's list: no block 10."));
    QCOMPARE(Dump()->rowCount(), 1);
    QCOMPARE(Dump()->index(0, 1).data().toString(), QString("41"));
    QCOMPARE(Dump()->index(0, 3).data().toString(), QString("01"));
    // The text column puts a dot for the byte 01, which is not printable.
    QCOMPARE(Dump()->index(0, HexDumpModel::TextColumn).data().toString(), QString("AB."));
    // With no block 10 in the other list there is nothing to compare with, so no byte counts as
    // differing.
    QVERIFY(MarkedBytes().isEmpty());

    ClickRow(Find<QTableView>("PhoneEEPList"), 1);
    QTRY_COMPARE(View()->Summary(), QString("Phone's list: block 7, EElite, version 1, 4 bytes"));
    QCOMPARE(View()->ComparisonText(), QString("User's list: no block 7."));
}

void ShellTest::blockViewComparison_data() {
    QTest::addColumn<EepromBlock>("phoneBlock");
    QTest::addColumn<QString>("comparison");
    QTest::addColumn<QList<int>>("markedBytes");
    QTest::addColumn<RowMark>("mark");
    // The user's block is 52, version 1, bytes 00 01 02 03 04 05.
    const QByteArray bytes("\x00\x01\x02\x03\x04\x05", 6);
    QTest::newRow("identical") << EepromBlock{52, bytes, 1} << "Phone's list: the same block."
                               << QList<int>{} << RowMark::Same;
    QByteArray changed = bytes;
    changed[1] = 'x';
    changed[4] = 'y';
    QTest::newRow("different data")
        << EepromBlock{52, changed, 1} << "Phone's list: 2 bytes differ (marked)."
        << QList<int>{1, 4} << RowMark::Different;
    // Equal bytes with another version still make the row Different, though there is no byte to
    // mark.
    QTest::newRow("different version")
        << EepromBlock{52, bytes, 9} << "Phone's list: the same bytes, version 9 there."
        << QList<int>{} << RowMark::Different;
    // Bytes 4 and 5 exist only in the user's block. They count as differing and can be marked,
    // since the dump shows that block.
    QTest::newRow("shorter there") << EepromBlock{52, bytes.left(4), 1}
                                   << "Phone's list: 2 bytes differ (marked), 4 bytes long there."
                                   << QList<int>{4, 5} << RowMark::Different;
    // The seventh byte counts as a difference but has no cell in the dump of the six-byte user's
    // block, so nothing is marked.
    QTest::newRow("longer there")
        << EepromBlock{52, bytes + "\x07", 2}
        << "Phone's list: 1 byte differs (marked), version 2 there, 7 bytes long there."
        << QList<int>{} << RowMark::Different;
    QTest::newRow("only in the user's list")
        << EepromBlock{53, bytes, 1} << "Phone's list: no block 52." << QList<int>{}
        << RowMark::OnlyHere;
}

void ShellTest::blockViewComparison() {
    QFETCH(EepromBlock, phoneBlock);
    QFETCH(QString, comparison);
    QFETCH(QList<int>, markedBytes);
    QFETCH(RowMark, mark);
    m_window->UserList().Fill({{52, QByteArray("\x00\x01\x02\x03\x04\x05", 6), 1}});
    m_window->PhoneList().Fill({phoneBlock});
    // The phone's list was filled last and would be the one shown, so the click turns the view to
    // the user's block.
    ClickRow(Find<QTableView>("UserEEPList"), 0);
    QTRY_COMPARE(View()->ComparisonText(), comparison);
    QCOMPARE(MarkedBytes(), markedBytes);
    QCOMPARE(Marks("UserEEPList"), QList<RowMark>{mark});
    const QModelIndex id = Find<QTableView>("UserEEPList")->model()->index(0, 0);
    QCOMPARE(id.data().toString(), QString(" 52")); // the item text stays as it was
    // The mark reaches the user as an icon and a tool tip on the id cell.
    QVERIFY(!id.data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(!id.data(Qt::ToolTipRole).toString().isEmpty());
}

void ShellTest::marksAndViewFollowCopyDeleteOpenAndSort() {
    using M = RowMark;
    // Both blocks with id 10 are 4 bytes long and differ only in version, 5 here against 1 in the
    // phone's list.
    m_window->UserList().Fill({Block(30), Block(10, 4, 5), Block(20)});
    m_window->PhoneList().Fill({Block(10), Block(40)});
    QCOMPARE(Marks("UserEEPList"), (QList<M>{M::OnlyHere, M::Different, M::OnlyHere}));
    QCOMPARE(Marks("PhoneEEPList"), (QList<M>{M::Different, M::OnlyHere}));
    auto* user = Find<QTableView>("UserEEPList");
    ClickRow(user, 1);
    QTRY_COMPARE(View()->ComparisonText(),
                 QString("Phone's list: the same bytes, version 1 there."));

    // Copy: 10 overwritten in the phone's list, 20 and 30 appended.
    Click("SelectAllUsersButton");
    m_dialogs.RewriteAnswers = {PromptAnswer::Yes};
    Click("CopyRightButton");
    QCOMPARE(Marks("UserEEPList"), (QList<M>{M::Same, M::Same, M::Same}));
    // The phone's rows are now 10, 40, 30, 20: the new blocks were appended in the order of the
    // user's list.
    QCOMPARE(Marks("PhoneEEPList"), (QList<M>{M::Same, M::OnlyHere, M::Same, M::Same}));
    QTRY_COMPARE(View()->ComparisonText(), QString("Phone's list: the same block."));

    // Delete 10 from the phone's list.
    auto* phone = Find<QTableView>("PhoneEEPList");
    ClickRow(phone, 0);
    QTRY_VERIFY(View()->Summary().startsWith("Phone's list: block 10,"));
    m_dialogs.ConfirmAnswers = {true};
    Click("DeletePhonesButton");
    QCOMPARE(Marks("UserEEPList"), (QList<M>{M::Same, M::OnlyHere, M::Same}));

    // Open: the user's list becomes 40 as the phone has it, and 20 changed.
    const QString copy = Path("copy.eep");
    QVERIFY(WriteEepromFile(copy, {Block(40), Block(20, 2)}).Ok());
    m_dialogs.OpenAnswers = {{copy}};
    m_dialogs.SaveChangesAnswers = {SaveAnswer::Discard};
    Click("LoadUsersButton");
    // The rows are 20 and 40 after opening. Block 20 has 2 bytes here and 4 in the phone's list,
    // so it is Different.
    QCOMPARE(Marks("UserEEPList"), (QList<M>{M::Different, M::Same}));
    QCOMPARE(Marks("PhoneEEPList"), (QList<M>{M::Same, M::OnlyHere, M::Different}));
    ClickRow(user, 0);
    QTRY_COMPARE(View()->ComparisonText(),
                 QString("Phone's list: 2 bytes differ (marked), 4 bytes long there."));

    // Sort the phone's list: 20, 30, 40; the marks move with their rows, the view follows
    // the first row, now current.
    ClickRow(phone, 0);
    QTRY_VERIFY(View()->Summary().startsWith("Phone's list: block 40,"));
    ClickHeader(phone, 0);
    QCOMPARE(Marks("PhoneEEPList"), (QList<M>{M::Different, M::OnlyHere, M::Same}));
    QTRY_VERIFY(View()->Summary().startsWith("Phone's list: block 20,"));
}

void ShellTest::blockViewEmptiesWithItsList() {
    m_window->PhoneList().Fill(Blocks({1, 2}));
    auto* phone = Find<QTableView>("PhoneEEPList");
    ClickRow(phone, 1);
    // Waits until the view shows a block, so that the empty summary below is a change and not the
    // state it started in.
    QTRY_VERIFY(!View()->Summary().isEmpty());
    Click("SelectAllPhonesButton");
    m_dialogs.ConfirmAnswers = {true};
    Click("DeletePhonesButton");
    QTRY_VERIFY(View()->Summary().isEmpty());
    QVERIFY(View()->ComparisonText().isEmpty());
    QCOMPARE(Dump()->rowCount(), 0);
}

void ShellTest::longestBlockFillsTheDump() {
    // 32,767 bytes, which is 2047 full lines of 16 and a last line of 15, hence 2048 rows.
    QByteArray longest(MaxBlockLength, 'a');
    longest[MaxBlockLength - 1] = 'z';
    m_window->UserList().Fill({{9, longest, 0}});
    // One byte shorter and otherwise equal, so the final z is the only difference and has no
    // counterpart there.
    m_window->PhoneList().Fill({{9, QByteArray(MaxBlockLength - 1, 'a'), 0}});
    ClickRow(Find<QTableView>("UserEEPList"), 0);
    QTRY_COMPARE(Dump()->rowCount(), 2048);
    QCOMPARE(View()->ComparisonText(),
             QString("Phone's list: 1 byte differs (marked), 32,766 bytes long there."));
    // Row 2047 starts at 2047 * 16 = 32752, shown as 7FF0. Adding 14 gives 32766, the position of
    // the last byte.
    const QModelIndex last = Dump()->index(2047, HexDumpModel::FirstByteColumn + 14);
    QCOMPARE(last.data().toString(), QString("7A"));
    QVERIFY(last.data(HexDumpModel::DiffersRole).toBool());
    // Only the byte cell is marked, not the offset at the start of its line.
    QVERIFY(!Dump()->index(2047, 0).data(HexDumpModel::DiffersRole).toBool());
    QCOMPARE(Dump()->index(2047, HexDumpModel::OffsetColumn).data().toString(), QString("7FF0"));
}

void ShellTest::keysPressTheListButtons() {
    m_window->UserList().Fill(Blocks({1, 2, 3}));
    auto* user = Find<QTableView>("UserEEPList");
    QTest::keyClick(user, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m_window->UserList().SelectedPositions(), (QList<int>{0, 1, 2}));
    QCOMPARE(m_window->focusWidget(), user);

    // Narrows the selection from all three rows to block 2, so the delete key must ask about one
    // block.
    ClickRow(user, 1);
    m_dialogs.ConfirmAnswers = {true};
    QTest::keyClick(user, Qt::Key_Delete);
    QCOMPARE(m_dialogs.AskedOf("confirm"),
             QStringList{"Are you sure you want to delete 1 blocks?"}); // asked once
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{1, 3}));
}

void ShellTest::keysDoNothingWhileTheButtonsAreDisabled() {
    m_window->PhoneList().Fill(Blocks({1, 2, 3}));
    ShowPhoneState(PhoneState::Idle, false); // the phone side's buttons are disabled
    auto* phone = Find<QTableView>("PhoneEEPList");
    QTest::keyClick(phone, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m_window->PhoneList().SelectedPositions(), QList<int>{0}); // as the fill left it
    QTest::keyClick(phone, Qt::Key_Delete);
    // The delete key must not even ask, so no confirmation is scripted and the log stays empty.
    QVERIFY(m_dialogs.Log.isEmpty());
    QCOMPARE(Ids(m_window->PhoneList()), (QList<int>{1, 2, 3}));
}

// Supplies the main function, which creates the application object the widgets need and runs the
// test slots. The generated moc file is included after it because a class with Q_OBJECT defined in
// a source file needs its meta-object code compiled here.
QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
