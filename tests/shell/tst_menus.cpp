// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar: every entry does what its button does and is usable when the button is, the
// phone's entries in every state of the state table, the keys of the entries, Save writing to
// the copy the list came from, the recent copies, Help. Real widgets, offscreen.
#include "CopyFiles.h"
#include "ListEditing.h"
#include "WindowTestKit.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Drives a real main window through its menu actions and shortcuts and checks what comes out on
// the buttons, in the lists, in the title, on disk, and in the recorders m_dialogs and m_phone.
// initTestCase() writes sample copies once; init() then gives every test and data row fresh
// recorders and a new window, and cleanup() destroys it. Answers to dialogs have to be queued in
// m_dialogs before the action that asks for them. Functions ending in _data supply the rows that
// the function of the same name fetches with QFETCH.
class MenusTest : public QObject, public WindowTestKit {
    Q_OBJECT

public:
    // The base is constructed before m_phone, so at this point only the address of m_phone may be
    // taken, not its contents.
    MenusTest() : WindowTestKit({.Phone = &m_phone, .Active = true}) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menusHoldTheirEntries();
    void phoneEntriesFollowTheStateTable_data();
    void phoneEntriesFollowTheStateTable();
    void entriesAndKeysDoWhatTheButtonsDo_data();
    void entriesAndKeysDoWhatTheButtonsDo();
    void saveWritesToTheCopyTheListCameFrom_data();
    void saveWritesToTheCopyTheListCameFrom();
    void editEntriesActOnTheListInUse();
    void recentCopiesOpenAgain();
    void helpSaysTheKeysTheVersionAndTheLicence();
    void f10OpensTheMenus();

private:
    // Finds the entry by its object name, so the tests don't depend on its visible text, which can
    // change with the state.
    QAction* Action(const char* name) const { return Find<QAction>(name); }
    QStringList Entries(const char* menu) const;
    QString Path(const QString& name) const { return m_files.filePath(name); }

    QTemporaryDir m_workDir;
    // Holds the sample copies and whatever the tests save. The folder is deleted together with the
    // test object.
    QTemporaryDir m_files;
    FakePhone m_phone;
};

void MenusTest::initTestCase() {
    EnterWorkFolder(m_workDir);
    // These files are shared by all the tests, so a test that saves must work on a duplicate.
    // Their block counts matter later: three in copy.eep, one in other.eep.
    QVERIFY(WriteEepromFile(Path("copy.eep"), Blocks({10, 20, 30})).Ok());
    QVERIFY(WriteEepromFile(Path("other.eep"), Blocks({40})).Ok());
    QVERIFY(WriteBlockFile(Path("single.bin"), Block(52)).Ok());
}

void MenusTest::init() {
    m_dialogs = FakeDialogs();
    // Assigned in place rather than replaced, so the pointer given to the kit in the constructor
    // stays valid while the click counts start afresh.
    m_phone = FakePhone();
    NewWindow();
}

void MenusTest::cleanup() {
    // The window goes before the check, so a dialog raised while it is being destroyed would still
    // be in the count.
    m_window.reset();
    QCOMPARE(m_dialogs.Unscripted, 0);
}

// Turns a menu into comparable strings, one for each entry in menu order: the text, then a tab and
// the shortcut if there is one, as in "&Save\tCtrl+S". A separator becomes "-".
// QKeySequence::toString() gives the portable form by default, so the result doesn't depend on the
// system's language.
QStringList MenusTest::Entries(const char* menu) const {
    QStringList texts;
    for (const QAction* action : Find<QMenu>(menu)->actions()) {
        QString text = action->text();
        if (!action->shortcut().isEmpty())
            text += u'\t' + action->shortcut().toString();
        texts.append(action->isSeparator() ? QStringLiteral("-") : text);
    }
    return texts;
}

void MenusTest::menusHoldTheirEntries() {
    QStringList titles;
    // The comparisons cover order and mnemonics as well as presence, so moving an entry or its
    // ampersand means changing the expected lists here.
    for (const QAction* menu : m_window->menuBar()->actions())
        titles.append(menu->text());
    QCOMPARE(titles, (QStringList{"&File", "Edit", "Pho&ne", "&Help"}));
    QCOMPARE(Entries("FileMenu"),
             (QStringList{"&Open...\tCtrl+O", "&Save\tCtrl+S", "Save &as...\tCtrl+Shift+S",
                          "&Recent copies", "-", "&Backups...", "-", "&Quit\tCtrl+Q"}));
    QCOMPARE(Entries("EditMenu"),
             (QStringList{"Undo\tCtrl+Z", "Redo\tCtrl+Shift+Z", "-", "Select &all\tCtrl+A",
                          "&Delete\tDel", "-", "&Find...\tCtrl+F"}));
    QCOMPARE(Entries("PhoneMenu"),
             (QStringList{"&Init", "&Read", "&Write", "&Stop", "-", "&Verify"}));
    QCOMPARE(Entries("HelpMenu"), (QStringList{"&Keys\tF1", "&About Dravemot"}));
}

void MenusTest::phoneEntriesFollowTheStateTable_data() {
    QTest::addColumn<PhoneState>("state");
    QTest::addColumn<bool>("stopAsked");
    // Walks the enumerators by number, which relies on them being contiguous with StartUp first
    // and TransferStopped last. A state added after TransferStopped would not be covered until
    // this bound is moved.
    for (int state = int(PhoneState::StartUp); state <= int(PhoneState::TransferStopped); ++state) {
        for (bool stopAsked : {false, true})
            QTest::addRow("state %d%s", state, stopAsked ? ", stop asked" : "")
                << PhoneState(state) << stopAsked;
    }
}

// An entry is usable exactly when its button is; "Stop" when a button reading "Stop" is.
void MenusTest::phoneEntriesFollowTheStateTable() {
    QFETCH(PhoneState, state);
    QFETCH(bool, stopAsked);
    ShowPhoneState(state, stopAsked);
    const auto button = [this](const char* name) { return Find<QPushButton>(name); };
    // The same button can read "Stop". It is then enabled for stopping, not for its usual job, so
    // the usual entry must be disabled although the button is not.
    const auto usableUnlessStop = [&](const char* name) {
        return button(name)->isEnabled() && button(name)->text() != QLatin1String("Stop");
    };
    QCOMPARE(Action("InitAction")->isEnabled(), usableUnlessStop("StartButton"));
    QCOMPARE(Action("ReadAction")->isEnabled(), usableUnlessStop("LoadPhonesButton"));
    QCOMPARE(Action("WriteAction")->isEnabled(), usableUnlessStop("SavePhonesButton"));
    // Any one of the three buttons may be the one that currently stops the work, so their results
    // are ORed together.
    bool stoppable = false;
    for (const char* name : {"StartButton", "LoadPhonesButton", "SavePhonesButton"})
        stoppable |= button(name)->isEnabled() && button(name)->text() == QLatin1String("Stop");
    QCOMPARE(Action("StopAction")->isEnabled(), stoppable);
    QCOMPARE(Action("VerifyAction")->isEnabled(), Find<QCheckBox>("VerifyCheck")->isEnabled());
    // One action serves both directions: its text changes with service mode while its object name
    // stays InitAction.
    QCOMPARE(Action("InitAction")->text(),
             LookOf(state).ServiceMode ? QString("E&xit") : QString("&Init"));
}

void MenusTest::entriesAndKeysDoWhatTheButtonsDo_data() {
    // An empty action means the row sends the keys to the window instead of triggering an entry.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("keys"); // empty: the entry itself
    QTest::addColumn<PhoneState>("state");
    QTest::addColumn<QString>("did"); // what the window or the fake phone saw
    using S = PhoneState;
    const auto ctrl = [](int key) { return QKeySequence(Qt::CTRL | key); };
    // Ctrl+O, Ctrl+S, Ctrl+Q and F1 used to do nothing: there were no menus.
    QTest::newRow("Open...") << "OpenAction" << QKeySequence() << S::StartUp << "open";
    QTest::newRow("Ctrl+O") << "" << ctrl(Qt::Key_O) << S::StartUp << "open";
    QTest::newRow("Save") << "SaveAction" << QKeySequence() << S::StartUp << "save";
    QTest::newRow("Ctrl+S") << "" << ctrl(Qt::Key_S) << S::StartUp << "save";
    QTest::newRow("Ctrl+Shift+S") << "" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)
                                  << S::StartUp << "save";
    QTest::newRow("Quit") << "QuitAction" << QKeySequence() << S::StartUp << "closed";
    QTest::newRow("Ctrl+Q") << "" << ctrl(Qt::Key_Q) << S::StartUp << "closed";
    QTest::newRow("F1") << "" << QKeySequence(Qt::Key_F1) << S::StartUp << "Keys";
    QTest::newRow("Ctrl+F") << "" << ctrl(Qt::Key_F) << S::StartUp << "find";
    QTest::newRow("Init") << "InitAction" << QKeySequence() << S::StartUp << "start";
    QTest::newRow("Exit") << "InitAction" << QKeySequence() << S::ServiceReady << "start";
    QTest::newRow("Read") << "ReadAction" << QKeySequence() << S::ServiceReady << "load";
    QTest::newRow("Write") << "WriteAction" << QKeySequence() << S::ServiceReady << "save phone";
    // Stopping is expected to arrive as a click on the button that started the work, so a stopped
    // read counts as "load", a stopped write as "save phone" and a stopped Init as "start".
    QTest::newRow("Stop a read") << "StopAction" << QKeySequence() << S::Reading << "load";
    QTest::newRow("Stop a write") << "StopAction" << QKeySequence() << S::Writing << "save phone";
    QTest::newRow("Stop Init") << "StopAction" << QKeySequence() << S::Probing << "start";
    QTest::newRow("Verify") << "VerifyAction" << QKeySequence() << S::ServiceReady << "verify";
    // This entry leaves none of the watched traces, so the empty value asks for an empty list.
    QTest::newRow("Backups...") << "BackupsAction" << QKeySequence() << S::StartUp << "";
}

void MenusTest::entriesAndKeysDoWhatTheButtonsDo() {
    QFETCH(QString, action);
    QFETCH(QKeySequence, keys);
    QFETCH(PhoneState, state);
    QFETCH(QString, did);
    m_window->UserList().Fill(Blocks({1, 2}));
    m_window->Editing().MarkSaved(m_window->UserList()); // nothing to ask about on closing
    ShowPhoneState(state, false);
    // One empty answer for each kind of file dialog: the row only looks at whether the dialog was
    // asked for, and no path is handed to the window.
    m_dialogs.OpenAnswers = {QStringList()};
    m_dialogs.SaveAnswers = {QString()};
    if (action.isEmpty())
        QTest::keySequence(m_window.get(), keys);
    else
        Action(qPrintable(action))->trigger();
    // Collects the traces of every possible effect, not only the expected one. The order is that
    // of the checks below, not the order in which things happened.
    QStringList seen = m_dialogs.AskedOf("open").isEmpty() ? QStringList() : QStringList{"open"};
    if (!m_dialogs.AskedOf("save").isEmpty())
        seen.append("save");
    // A message is recorded by its title, which is how the F1 row comes to expect "Keys".
    for (const FakeDialogs::Asked& asked : m_dialogs.Log) {
        if (asked.Kind == "message")
            seen.append(asked.Title);
    }
    if (m_window->isHidden())
        seen.append("closed");
    if (QApplication::focusWidget() == Find<QLineEdit>("UserFind"))
        seen.append("find");
    if (m_phone.StartClicks > 0)
        seen.append("start");
    if (m_phone.LoadClicks > 0)
        seen.append("load");
    if (m_phone.SaveClicks > 0)
        seen.append("save phone");
    // The box is expected to start ticked, so an unticked one means the entry toggled it. The
    // other rows would report "verify" too if that default changed.
    if (!Find<QCheckBox>("VerifyCheck")->isChecked())
        seen.append("verify");
    // The whole list is compared, so a side effect fails the row as well: quitting with an extra
    // save dialog would give "save", "closed" instead of just "closed".
    QCOMPARE(seen, did.isEmpty() ? QStringList() : QStringList{did});
    m_dialogs.OpenAnswers.clear();
    m_dialogs.SaveAnswers.clear();
}

void MenusTest::saveWritesToTheCopyTheListCameFrom_data() {
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<bool>("useSelected");
    QTest::addColumn<QString>("titleOpened");
    QTest::addColumn<QString>("titleEdited");
    QTest::addColumn<bool>("asked"); // the save dialog came
    // Save asked for a name every time, with an empty name; the title said nothing of the file.
    QTest::newRow("one copy opened") << QStringList{"work.eep"} << false << "work.eep - Dravemot"
                                     << "work.eep* - Dravemot" << false;
    // The list still belongs to work.eep and the title says so, yet with the box ticked Save has
    // to ask for a name.
    QTest::newRow("with Use selected") << QStringList{"work.eep"} << true << "work.eep - Dravemot"
                                       << "work.eep* - Dravemot" << true;
    // With two sources there is no single copy to write back to, so the title names no file and an
    // edit makes it "Untitled*".
    QTest::newRow("two copies opened")
        << QStringList{"work.eep", "other.eep"} << false << "Dravemot"
        << "Untitled* - Dravemot" << true;
    QTest::newRow("a block file opened") << QStringList{"single.bin"} << false << "Dravemot"
                                         << "Untitled* - Dravemot" << true;
}

void MenusTest::saveWritesToTheCopyTheListCameFrom() {
    QFETCH(QStringList, opened);
    QFETCH(bool, useSelected);
    QFETCH(QString, titleOpened);
    QFETCH(QString, titleEdited);
    QFETCH(bool, asked);
    const QString work = Path("work.eep");
    // QFile::copy() refuses to overwrite, so the file left by an earlier row has to go first. Its
    // absence on the first row is fine, hence the unchecked result.
    QFile::remove(work);
    QVERIFY(QFile::copy(Path("copy.eep"), work));
    QStringList names;
    for (const QString& name : opened)
        names.append(Path(name));
    m_dialogs.OpenAnswers = {names};
    Click("LoadUsersButton");
    QTRY_COMPARE(Title(), titleOpened);
    // Makes the edit: block 99 is put in the phone's list, selected and copied over to the user's
    // list, which must mark the title with an asterisk.
    m_window->PhoneList().Fill(Blocks({99}));
    m_window->PhoneList().SelectAll();
    Click("CopyLeftButton");
    QTRY_COMPARE(Title(), titleEdited);
    Find<QCheckBox>("Check2")->setChecked(useSelected);
    const QString elsewhere = Path("elsewhere.eep");
    // Queued for every row, so that a dialog that shouldn't come shows up in the count below and
    // not as a missing answer.
    m_dialogs.SaveAnswers = {elsewhere};
    Click("SaveUsersButton");
    QCOMPARE(m_dialogs.AskedOf("save").size(), asked ? 1 : 0);
    QFile::remove(elsewhere);
    if (asked)
        return;
    m_dialogs.SaveAnswers.clear();
    // Read back from disk: the three blocks of copy.eep plus the one copied over make four.
    QCOMPARE(ReadEepromFile(work).Blocks.size(), 4);
    QTRY_COMPARE(Title(), QString("work.eep - Dravemot"));
    QCOMPARE(m_window->FeedbackText(), QString("Saved 4 blocks to work.eep"));
    // "Save as" asks all the same, and the list's copy is the new one from then on.
    m_dialogs.SaveAnswers = {elsewhere};
    Action("SaveAsAction")->trigger();
    // Save itself asked nothing on this path, so the single question logged is the one from "Save
    // as".
    QCOMPARE(m_dialogs.AskedOf("save").size(), 1);
    QCOMPARE(m_window->UserFile(), elsewhere);
    QTRY_COMPARE(Title(), QString("elsewhere.eep - Dravemot"));
    // Removing the file also proves that "Save as" wrote it, since the removal fails if it isn't
    // there.
    QVERIFY(QFile::remove(elsewhere));
}

void MenusTest::editEntriesActOnTheListInUse() {
    m_window->UserList().Fill(Blocks({1, 2, 3}));
    m_window->PhoneList().Fill(Blocks({7, 8}));
    ShowPhoneState(PhoneState::ServiceReady, false);
    auto* phone = Find<QTableView>("PhoneEEPList");
    // The click makes the phone's list the one in use, which decides where the entries below act.
    ClickRow(phone, 0);
    QMenu* edit = Find<QMenu>("EditMenu");
    // The menu is never really opened here, so the signal is sent by hand to have the entries
    // brought up to date.
    emit edit->aboutToShow();
    QCOMPARE(Action("SelectAllAction")->text(), QString("Select &all in the phone's list"));
    Action("SelectAllAction")->trigger();
    QCOMPARE(m_window->PhoneList().SelectedPositions(), (QList<int>{0, 1}));
    // The user's list keeps just its first row selected; all three positions here would mean that
    // the entry had reached both lists.
    QCOMPARE(m_window->UserList().SelectedPositions(), QList<int>{0});
    // Deleting asks first, so the yes has to be queued before the trigger.
    m_dialogs.ConfirmAnswers = {true};
    Action("DeleteAction")->trigger();
    QCOMPARE(m_window->PhoneList().Count(), 0);
    QCOMPARE(m_window->UserList().Count(), 3);
    // Ctrl+F finds in the list in use.
    QTest::keyClick(phone, Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), Find<QLineEdit>("PhoneFind"));
    // While the phone's list cannot change, neither entry can act on it.
    ShowPhoneState(PhoneState::Reading, false);
    emit edit->aboutToShow();
    QVERIFY(!Action("SelectAllAction")->isEnabled());
    QVERIFY(!Action("DeleteAction")->isEnabled());
}

void MenusTest::recentCopiesOpenAgain() {
    QMenu* recent = Find<QMenu>("RecentMenu");
    // Earlier tests opened copies as well, so this also requires that a new window starts without
    // any of theirs.
    QVERIFY(!recent->isEnabled());
    // Two answers, one for each click below: copy.eep first, then other.eep.
    m_dialogs.OpenAnswers = {{Path("copy.eep")}, {Path("other.eep")}};
    Click("LoadUsersButton");
    Click("LoadUsersButton");
    QStringList entries;
    for (const QAction* action : recent->actions())
        entries.append(action->text());
    // The newest comes first, so copy.eep, opened first, sits at index 1.
    QCOMPARE(entries, (QStringList{"other.eep", "copy.eep"}));
    // The entry shows only the file name; the full path is in the tooltip.
    QCOMPARE(recent->actions().at(1)->toolTip(), Path("copy.eep"));
    // The list holds block 40 from other.eep at this point, so finding 10, 20, 30 afterwards shows
    // that the entry replaced the contents.
    recent->actions().at(1)->trigger();
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{10, 20, 30}));
    QCOMPARE(m_window->UserFile(), Path("copy.eep"));
}

void MenusTest::helpSaysTheKeysTheVersionAndTheLicence() {
    Action("AboutAction")->trigger();
    Action("KeysAction")->trigger();
    // Guards the two at() calls below, which need both messages in the log, in the order they were
    // triggered.
    QCOMPARE(m_dialogs.Log.size(), 2);
    const FakeDialogs::Asked about = m_dialogs.Log.at(0);
    QCOMPARE(about.Title, QString("About Dravemot"));
    for (const char* said : {"Dravemot 1.0.0", "GNU General Public License", "version 3",
                             "no warranty", "https://www.gnu.org/licenses/gpl-3.0.html"})
        QVERIFY2(about.Text.contains(QLatin1String(said)), said);
    const FakeDialogs::Asked keys = m_dialogs.Log.at(1);
    QCOMPARE(keys.Title, QString("Keys"));
    for (const char* said : {"Tab, Shift+Tab", "Ctrl+F", "Alt+Left", "F10"})
        QVERIFY2(keys.Text.contains(QLatin1String(said)), said);
}

void MenusTest::f10OpensTheMenus() {
    QTest::keyClick(m_window.get(), Qt::Key_F10);
    // Polls instead of checking once, because the menu may appear only after further events are
    // processed.
    QTRY_VERIFY(Find<QMenu>("FileMenu")->isVisible());
    // Closes the popup again so that it isn't still open when cleanup() destroys the window.
    QTest::keyClick(Find<QMenu>("FileMenu"), Qt::Key_Escape);
}

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included here, after
// the class definition it refers to.
QTEST_MAIN(MenusTest)
#include "tst_menus.moc"
