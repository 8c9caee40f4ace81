// SPDX-License-Identifier: GPL-3.0-or-later
// The window against the virtual phone: real widgets, the real serial port, phonesim --strict.
#include "BlockView.h"
#include "ListEditing.h"
#include "OwnDataHome.h"
#include "RowTimeLimit.h"
#include "TransferProgress.h"
#include "WindowDriver.h"

#include "EndSignals.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>

namespace {

QList<EepromBlock> ById(QList<EepromBlock> blocks) {
    SortByBlockId(blocks);
    return blocks;
}

QList<int> Ids(const QList<EepromBlock>& blocks) {
    QList<int> ids;
    for (const EepromBlock& block : blocks)
        ids.append(block.BlockId);
    return ids;
}

} // namespace

class WindowTest : public QObject, private WindowDriver {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void progressText_data();
    void progressText();
    void roundTrip();
    void keyboardOnlyRoad();
    void selectedRead_data();
    void selectedRead();
    void selectedWriteTakesTheSelectionAtItsStart();
    void stop_data();
    void stop();
    void closingDuringProbingEndsTheCommand();
    void closingDuringATransfer_data();
    void closingDuringATransfer();
    void linkFailure_data();
    void linkFailure();

private:
    int Progress() const { return Find<QProgressBar>("ProgressBar")->value(); }
    void SetUseSelected(bool on) { Find<QCheckBox>("Check3")->setChecked(on); }
    void VerifyIdle(bool afterFailure = false);
    // Keys as the desktop brings them to the window: to the control with the focus.
    void Keys(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Tab until the control named has the focus; false when Tab never gets there.
    bool TabTo(const char* name);
    void VerifyServiceReady();
    void VerifyNoViolations();
};

void WindowTest::initTestCase() {
    PrepareFolder();
}

void WindowTest::init() {
    RowTimeLimit::Start();
    FreshImage();
}

void WindowTest::cleanup() {
    CloseAll();
    RowTimeLimit::Stop();
}

void WindowTest::VerifyIdle(bool afterFailure) {
    VerifyIdleControls(afterFailure);
    // The second panel says how the command ended, no progress of it.
    QVERIFY2(!TransferText().startsWith(QStringLiteral("block ")), qPrintable(TransferText()));
    QVERIFY(!m_session->CommandRunning());
}

void WindowTest::VerifyServiceReady() {
    VerifyServiceControls();
    QVERIFY(!Find<QComboBox>("Combo3")->isEnabled());
    QCOMPARE(Button("LoadPhonesButton")->text(), QStringLiteral("Load"));
    QCOMPARE(Button("SavePhonesButton")->text(), QStringLiteral("Save"));
    QVERIFY2(!TransferText().startsWith(QStringLiteral("block ")), qPrintable(TransferText()));
}

void WindowTest::VerifyNoViolations() {
    QVERIFY2(m_phone->Violations().isEmpty(), qPrintable(m_phone->Violations().join(u'\n')));
    QVERIFY(m_phone->IsRunning());
}

// --- The second status bar panel ---

void WindowTest::progressText_data() {
    QTest::addColumn<TransferKind>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("found");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<QString>("text");
    using K = TransferKind;
    QTest::newRow("too early for an estimate")
        << K::FullRead << 3 << 1030 << 1 << 500 << "block 3 of 1,030 numbers asked, 1 block found";
    QTest::newRow("minutes")
        << K::FullRead << 412 << 1030 << 145 << 80000
        << "block 412 of 1,030 numbers asked, 145 blocks found, about 2 min left";
    QTest::newRow("seconds, rounded up to 5")
        << K::FullRead << 437 << 900 << 145 << 9000
        << "block 437 of 900 numbers asked, 145 blocks found, about 10 s left";
    QTest::newRow("done") << K::FullRead << 1030 << 1030 << 0 << 90000
                          << "block 1,030 of 1,030 numbers asked, 0 blocks found";
    QTest::newRow("selected read")
        << K::SelectedRead << 3 << 12 << 0 << 6000 << "block 3 of 12 read, about 20 s left";
    QTest::newRow("write") << K::Write << 6 << 8 << 0 << 3000
                           << "block 6 of 8 written, about 5 s left";
    QTest::newRow("empty range") << K::Write << 0 << 0 << 0 << 0 << "";
}

void WindowTest::progressText() {
    QFETCH(TransferKind, kind);
    QFETCH(int, value);
    QFETCH(int, maximum);
    QFETCH(int, found);
    QFETCH(int, elapsedMs);
    QFETCH(QString, text);
    QCOMPARE(TransferProgressText(kind, value, maximum, found, elapsedMs), text);
}

// --- Whole flows ---

void WindowTest::roundTrip() {
    QVERIFY(StartPhone());
    NewWindow();
    Init();
    QCOMPARE(Shown("Label9"), QStringLiteral("VirtualPhone"));
    QCOMPARE(Shown("Label10"), QStringLiteral("45"));
    QCOMPARE(Shown("Label11"), QStringLiteral("EU-1"));
    QCOMPARE(Shown("Label12"), QStringLiteral("4660"));
    VerifyServiceReady();
    // Every step says in the second panel what it did.
    QCOMPARE(TransferText(), "VirtualPhone is in service mode on " + m_linkPath);

    // Full read: the rows are the phone's image, only the first row selected.
    Click("LoadPhonesButton");
    QCOMPARE(Status(), QStringLiteral("Ready"));
    VerifyServiceReady();
    QCOMPARE(TransferText(), QStringLiteral("Read 300 blocks from the phone"));
    const QList<EepromBlock> image = ById(ReadImage(VirtualPhone::SampleImage()));
    QCOMPARE(m_window->PhoneList().Store().Blocks(), image);
    QCOMPARE(m_window->PhoneList().SelectedPositions(), QList<int>{0});
    // The first row is current, and the block view shows it.
    QCOMPARE(m_window->PhoneList().Selection().currentIndex().row(), 0);
    QTRY_VERIFY(
        Find<BlockView>("BlockView")
            ->Summary()
            .startsWith(QStringLiteral("Phone's list: block %1,").arg(image.first().BlockId)));
    if (qEnvironmentVariableIsSet("DRAVEMOT_WINDOW_PICTURE"))
        m_window->grab().save(qEnvironmentVariable("DRAVEMOT_WINDOW_PICTURE"));

    // Copy left, save, open again, copy right.
    Click("SelectAllPhonesButton");
    Click("CopyLeftButton");
    QCOMPARE(m_window->UserList().Store().Blocks(), image);
    QCOMPARE(TransferText(), QStringLiteral("Copied 300 blocks to your list"));
    const QString copy = m_dir.filePath(QStringLiteral("backup.eep"));
    m_dialogs.SaveAnswers = {copy};
    Click("SaveUsersButton");
    QCOMPARE(TransferText(), QStringLiteral("Saved 300 blocks to backup.eep"));
    m_dialogs.ConfirmAnswers = {true, true};
    Click("SelectAllUsersButton");
    Click("DeleteUsersButton");
    Click("SelectAllPhonesButton");
    Click("DeletePhonesButton");
    QCOMPARE(m_window->UserList().Count(), 0);
    QCOMPARE(m_window->PhoneList().Count(), 0);
    m_dialogs.OpenAnswers = {{copy}};
    m_dialogs.SaveChangesAnswers = {SaveAnswer::Discard}; // the delete is not saved
    Click("LoadUsersButton");
    QCOMPARE(m_window->UserList().Store().Blocks(), image);
    QCOMPARE(TransferText(), QStringLiteral("Opened backup.eep: 300 blocks"));
    Click("SelectAllUsersButton");
    Click("CopyRightButton");
    QCOMPARE(m_window->PhoneList().Store().Blocks(), image);

    // Two blocks fewer: after the erase the phone must lack them.
    m_window->PhoneList().Selection().clear();
    m_window->PhoneList().SelectRow(0);
    m_window->PhoneList().SelectRow(5);
    m_dialogs.ConfirmAnswers = {true};
    Click("DeletePhonesButton");
    const QList<EepromBlock> written = m_window->PhoneList().Store().Blocks();
    QCOMPARE(written.size(), image.size() - 2);
    m_dialogs.ConfirmRiskAnswers = {true};
    Click("SavePhonesButton");
    QCOMPARE(WithFiles(m_dialogs.AskedOf(QStringLiteral("confirm risk")).join(u'\n')),
             QStringLiteral("The phone holds 300 blocks; 2 of them (blocks %1 and %2) are not in "
                            "the phone's list, and only an erase removes them. Erase the phone's "
                            "EEPROM and write the 298 blocks of the phone's list? A backup of all "
                            "300 is in FILE.")
                 .arg(image.at(0).BlockId)
                 .arg(image.at(5).BlockId));
    QCOMPARE(Status(), QStringLiteral("Ready"));
    VerifyServiceControls();
    QVERIFY2(TransferText().startsWith("Verified: 298 of 298 blocks as written. Backup of the "
                                       "phone's 300 blocks: "),
             qPrintable(TransferText()));
    QCOMPARE(ById(ReadImage(m_image)), written);

    QCOMPARE(Progress(), written.size()); // the bar shows how far the write came
    Click("StartButton");
    QCOMPARE(Status(), QStringLiteral("Stopped."));
    VerifyIdle();
    QCOMPARE(TransferText(), QStringLiteral("The phone has left service mode"));
    QCOMPARE(Progress(), 0); // and empties at Exit
    for (const char* label : {"Label9", "Label10", "Label11", "Label12"})
        QCOMPARE(Shown(label), QString());
    // The phone logs it once it has read it.
    QTRY_VERIFY(m_phone->Log().contains(QStringLiteral("0E 01 0F 04")));
    QCOMPARE(m_dialogs.AskedOf(QStringLiteral("message")), QStringList());
    VerifyNoViolations();
}

void WindowTest::Keys(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(m_window->windowHandle(), key, modifiers);
}

bool WindowTest::TabTo(const char* name) {
    for (int press = 0; press < 40; ++press) {
        if (QApplication::focusWidget() &&
            QApplication::focusWidget()->objectName() == QLatin1String(name))
            return true;
        Keys(Qt::Key_Tab);
    }
    return false;
}

// Init, read, find a block, copy it, save it, write it and verify it, Exit: the keyboard alone.
void WindowTest::keyboardOnlyRoad() {
    QVERIFY(StartPhone());
    NewWindow();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    Keys(Qt::Key_I, Qt::AltModifier); // Init
    QTRY_COMPARE(Status(), QStringLiteral("Service mode ready."));
    Keys(Qt::Key_O, Qt::AltModifier); // the phone side's Load
    QTRY_COMPARE(m_window->PhoneList().Count(), 300);
    QTRY_COMPARE(Status(), QStringLiteral("Ready"));

    // Find blocks 5000 to 5009 (5004 and 5009) in the phone's list, select both, copy them left.
    QVERIFY(TabTo("PhoneFind"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5000-5009"));
    QCOMPARE(Find<QLabel>("Label2")->text(),
             QStringLiteral("Phone's EEPROM blocks: 2 of 300 blocks shown"));
    Keys(Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("PhoneEEPList"));
    Keys(Qt::Key_Down, Qt::ShiftModifier);
    const QList<int> found = m_window->PhoneList().SelectedPositions();
    QCOMPARE(found.size(), 2);
    Keys(Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(m_window->UserList().Count(), 2);
    QCOMPARE(Ids(m_window->UserList().Store().Blocks()), (QList<int>{5004, 5009}));

    // Save them to a copy.
    const QString copy = m_dir.filePath(QStringLiteral("found.eep"));
    m_dialogs.SaveAnswers = {copy};
    Keys(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(Ids(ReadImage(copy)), (QList<int>{5004, 5009}));

    // Write the two selected blocks into the phone, verified; then Exit.
    Keys(Qt::Key_C, Qt::AltModifier); // the phone side's "Use selected"
    QTRY_VERIFY(Find<QCheckBox>("Check3")->isChecked());
    Keys(Qt::Key_V, Qt::AltModifier); // the phone side's Save
    QTRY_VERIFY2(TransferText().startsWith(QStringLiteral("Verified: 2 of 2 blocks as written.")),
                 qPrintable(TransferText()));
    QCOMPARE(Status(), QStringLiteral("Ready"));
    Keys(Qt::Key_I, Qt::AltModifier); // Exit
    QTRY_COMPARE(Status(), QStringLiteral("Stopped."));
    QTRY_VERIFY(m_phone->Log().contains(QStringLiteral("ExitQuery")));
    VerifyNoViolations();
    QFile::remove(copy);
}

void WindowTest::selectedRead_data() {
    // The list holds 1, 2, 3, 4, 8; the phone lacks 2 and 4.
    QTest::addColumn<QList<PromptAnswer>>("answers");
    QTest::addColumn<QList<int>>("remaining");
    QTest::addColumn<QList<int>>("reread");
    QTest::addColumn<int>("questions");
    using A = PromptAnswer;
    QTest::newRow("Yes, Yes") << QList{A::Yes, A::Yes} << QList{1, 3, 8} << QList{1, 3, 8} << 2;
    QTest::newRow("No, No") << QList{A::No, A::No} << QList{1, 2, 3, 4, 8} << QList{1, 3, 8} << 2;
    QTest::newRow("No, Yes") << QList{A::No, A::Yes} << QList{1, 2, 3, 8} << QList{1, 3, 8} << 2;
    QTest::newRow("Yes for all") << QList{A::YesForAll} << QList{1, 3, 8} << QList{1, 3, 8} << 1;
    QTest::newRow("No for all") << QList{A::NoForAll} << QList{1, 2, 3, 4, 8} << QList{1, 3, 8}
                                << 1;
    QTest::newRow("Cancel") << QList{A::Cancel} << QList{1, 2, 3, 4, 8} << QList{1} << 1;
    QTest::newRow("Yes, Cancel") << QList{A::Yes, A::Cancel} << QList{1, 3, 4, 8} << QList{1, 3}
                                 << 2;
}

void WindowTest::selectedRead() {
    QFETCH(QList<PromptAnswer>, answers);
    QFETCH(QList<int>, remaining);
    QFETCH(QList<int>, reread);
    QFETCH(int, questions);
    QVERIFY(StartPhone());
    NewWindow();
    Init();
    QList<EepromBlock> stale;
    for (int id : {1, 2, 3, 4, 8})
        stale.append({qint16(id), QByteArray("stale"), 99});
    m_window->PhoneList().Fill(stale);
    m_window->PhoneList().SelectAll();
    SetUseSelected(true);
    m_dialogs.RewriteAnswers = answers;

    Click("LoadPhonesButton");
    QCOMPARE(Status(), QStringLiteral("Ready"));
    VerifyServiceReady();
    QStringList asked = m_dialogs.AskedOf(QStringLiteral("rewrite"));
    QCOMPARE(asked.size(), questions);
    QCOMPARE(asked.first(), QStringLiteral("Block 2 not found in phone's EEPROM. Do you want to "
                                           "delete it from the list?"));
    const QList<EepromBlock> image = ReadImage(VirtualPhone::SampleImage());
    const QList<EepromBlock> after = m_window->PhoneList().Store().Blocks();
    QCOMPARE(Ids(after), remaining);
    for (const EepromBlock& block : after) {
        const auto inImage = std::find_if(image.begin(), image.end(), [&](const EepromBlock& b) {
            return b.BlockId == block.BlockId;
        });
        if (reread.contains(block.BlockId))
            QCOMPARE(block, *inImage);
        else
            QCOMPARE(block.Data, QByteArray("stale"));
    }
    QCOMPARE(m_window->PhoneList().SelectedPositions(), QList<int>{0});
    VerifyNoViolations();
}

void WindowTest::selectedWriteTakesTheSelectionAtItsStart() {
    QVERIFY(StartPhone());
    NewWindow();
    Init();
    QList<EepromBlock> blocks;
    for (int id : {4001, 4002, 4003, 4004})
        blocks.append({qint16(id), QByteArray(25, char(id)), 7});
    m_window->PhoneList().Fill(blocks); // row 0 selected
    m_window->PhoneList().SelectRow(1);
    SetUseSelected(true);
    // While the first block is written, the user adds the last row to the selection: the write
    // keeps to what it backed up.
    When([this] { return Status() == QLatin1String("Writing...") && Progress() == 1; },
         [this] { m_window->PhoneList().SelectRow(3); });

    Click("SavePhonesButton");
    QCOMPARE(Status(), QStringLiteral("Ready"));
    QCOMPARE(TransferText(), QStringLiteral("Verified: 2 of 2 blocks as written."));
    VerifyServiceControls();
    const QList<EepromBlock> image = ReadImage(m_image);
    // No erase: the phone keeps its own blocks besides those written.
    const QList<EepromBlock> sample = ReadImage(VirtualPhone::SampleImage());
    QCOMPARE(image.size(), sample.size() + 2);
    for (int row : {0, 1})
        QVERIFY(image.contains(blocks[row]));
    QVERIFY(!Ids(image).contains(4003) && !Ids(image).contains(4004));
    VerifyNoViolations();
}

// --- Stop ---

void WindowTest::stop_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("Init while probing")
        << "StartButton" << QStringList{"--answer-probe", "1000000"};
    QTest::newRow("full read") << "LoadPhonesButton" << QStringList{};
    QTest::newRow("full write") << "SavePhonesButton" << QStringList{};
}

void WindowTest::stop() {
    QFETCH(QString, command);
    QFETCH(QStringList, options);
    QVERIFY(StartPhone(options));
    NewWindow();
    const bool init = command == QLatin1String("StartButton");
    if (!init) {
        Init();
        m_window->PhoneList().Fill(ReadImage(VirtualPhone::SampleImage()));
        m_dialogs.ChoiceAnswers = {1}; // a write without a backup: the plain erase and write
    }
    const QByteArray name = command.toLatin1();
    QString textWhileRunning;
    // Pressed again once the command is under way: it reads "Stop".
    When([&] { return init ? Status() == QLatin1String("Scanning...") : Progress() >= 3; },
         [&] {
             textWhileRunning = TransferText();
             if (init) // what the user must do for the boot loader to answer
                 QCOMPARE(textWhileRunning,
                          QStringLiteral("Switch the phone on in its boot loader."));
             QCOMPARE(Button(name)->text(), QStringLiteral("Stop"));
             Click(name);
             QVERIFY(!Button(name)->isEnabled());
             QVERIFY(m_session->StopProcess());
         });
    Click(name);
    QCOMPARE(Status(), QStringLiteral("Stopped."));
    QCOMPARE(Progress(), 0);
    if (init) {
        VerifyIdle();
    } else {
        VerifyServiceControls();
        QVERIFY2(QRegularExpression(QStringLiteral("^block \\d+ of [\\d,]+ (numbers asked, \\d+ "
                                                   "blocks? found|written)$"))
                     .match(textWhileRunning)
                     .hasMatch(),
                 qPrintable(textWhileRunning));
    }
    if (command == QLatin1String("LoadPhonesButton"))
        QCOMPARE(m_window->PhoneList().Count(), 0);
    if (command == QLatin1String("SavePhonesButton")) {
        // Erased, then the blocks up to the stop: the phone holds only those, and says so.
        const int kept = int(ReadImage(m_image).size());
        QVERIFY(kept >= 3 && kept < m_window->PhoneList().Count());
        QCOMPARE(WithFiles(m_dialogs.AskedOf(QStringLiteral("message")).join(u'\n')),
                 QStringLiteral("The phone was erased and %1 of 300 blocks were written. The "
                                "phone's list still holds all 300 blocks: press \"Init\", then "
                                "the phone side's \"Save\" to finish. The phone's list is also "
                                "saved in FILE.")
                     .arg(kept));
        // The second panel keeps warning, and says where the phone's list went.
        QCOMPARE(WithFiles(TransferText()),
                 QStringLiteral("The phone is half-written: %1 of 300 blocks. Press \"Init\", "
                                "then \"Save\" to finish. Recovery copy of the phone's list: "
                                "FILE.")
                     .arg(kept));
    } else {
        QCOMPARE(m_dialogs.AskedOf(QStringLiteral("message")), QStringList());
        // The second panel says what the stop left.
        QCOMPARE(TransferText(), init ? QStringLiteral("Init was stopped; the port is closed")
                                      : QStringLiteral("The read was stopped; the phone's list "
                                                       "is empty"));
    }
    VerifyNoViolations();
}

// --- Closing ---

void WindowTest::closingDuringProbingEndsTheCommand() {
    QVERIFY(StartPhone({"--answer-probe", "1000000"}));
    NewWindow();
    bool closed = true;
    When([this] { return Status() == QLatin1String("Scanning..."); },
         [&] { closed = m_window->close(); });
    Click("StartButton");
    // Init stops at its next probe, asking nothing; then the window closes.
    QVERIFY(!closed);
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_session->CommandRunning());
    QVERIFY(!m_session->Port()->IsOpen());
    QCOMPARE(m_dialogs.Log.size(), 0);
    m_session.reset();
    m_window.reset();
    VerifyNoViolations();
}

void WindowTest::closingDuringATransfer_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal"); // the close comes from it, 0: from the window
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("unsavedEdits"); // in the user's list, answered Cancel, then Discard
    QTest::addColumn<QStringList>("asked");
    QTest::newRow("read, Yes") << "LoadPhonesButton" << 0 << true << false
                               << QStringList{"confirm risk"};
    QTest::newRow("read, No") << "LoadPhonesButton" << 0 << false << false
                              << QStringList{"confirm risk"};
    QTest::newRow("write, Yes") << "SavePhonesButton" << 0 << true << false
                                << QStringList{"choice", "confirm risk", "message"};
    QTest::newRow("read, Yes, unsaved edits")
        << "LoadPhonesButton" << 0 << true << true << QStringList{"confirm risk", "save changes"};
    // SIGTERM (a desktop logging out) ended the window at once: no ExitQuery, and the next
    // Init failed. Now a signal closes as the window does, asking nothing: nobody may be there.
    QTest::newRow("read, SIGTERM, unsaved edits")
        << "LoadPhonesButton" << int(SIGTERM) << true << true << QStringList{};
    QTest::newRow("read, SIGINT") << "LoadPhonesButton" << int(SIGINT) << true << false
                                  << QStringList{};
    QTest::newRow("write, SIGHUP")
        << "SavePhonesButton" << int(SIGHUP) << true << false << QStringList{"choice", "message"};
}

void WindowTest::closingDuringATransfer() {
    QFETCH(QString, command);
    QFETCH(int, signal);
    QFETCH(bool, yes);
    QFETCH(bool, unsavedEdits);
    QFETCH(QStringList, asked);
    const OwnDataHome home;
    QVERIFY(StartPhone());
    NewWindow();
    Init();
    const bool write = command == QLatin1String("SavePhonesButton");
    if (write) { // as read: no edits of the phone's list to ask about
        m_window->PhoneList().Fill(ReadImage(VirtualPhone::SampleImage()));
        m_window->PhoneListAsInPhone();
    }
    if (unsavedEdits) {
        m_window->UserList().Fill({{100, QByteArray("user"), 1}});
        m_window->Editing().SetVersion(0, 0, QStringLiteral("250"));
    }
    m_dialogs.ChoiceAnswers = {1};
    m_dialogs.ConfirmRiskAnswers = {yes};
    m_dialogs.SaveChangesAnswers = {SaveAnswer::Cancel, SaveAnswer::Discard};
    bool closed = false;
    EndSignals ends;
    connect(&ends, &EndSignals::EndAsked, m_window.get(), &MainForm::EndBySignal);
    // A reply is awaited nearly all the time: the request comes in the middle of an exchange.
    When([this] { return Progress() >= 3; },
         [&] {
             if (signal != 0)
                 std::raise(signal);
             else
                 closed = m_window->close();
         });
    Click(command.toLatin1());
    QVERIFY(!closed);
    QStringList kinds;
    for (const FakeDialogs::Asked& question : m_dialogs.Log)
        kinds.append(question.Kind);
    QCOMPARE(kinds, asked);
    if (signal == 0)
        QVERIFY(
            m_dialogs.AskedOf(QStringLiteral("confirm risk"))
                .constFirst()
                .startsWith(QStringLiteral("Stop the running %1 after the current block and close?")
                                .arg(write ? "write" : "read")));
    VerifyNoViolations();
    if (!yes) {
        // The read ran to its end, and the window stays.
        QCOMPARE(Status(), QStringLiteral("Ready"));
        QCOMPARE(m_window->PhoneList().Count(), 300);
        QVERIFY(m_window->isVisible());
        return;
    }
    if (signal != 0) {
        // Stopped after a block: the read's list is empty, a write says how far it came.
        QTRY_VERIFY(!m_window->isVisible());
        QCOMPARE(m_window->PhoneList().Count(), write ? 300 : 0);
        // Nobody was asked about the edits: they are kept as a copy.
        QCOMPARE(home.UnsavedCopies().size(), unsavedEdits ? 1 : 0);
    } else if (unsavedEdits) {
        // Stopped, then asked about the edits: Cancel keeps the window and the phone's session.
        QCOMPARE(Status(), QStringLiteral("Stopped."));
        QVERIFY(m_window->isVisible());
        QVERIFY(m_session->Port()->IsOpen());
        QVERIFY(!m_phone->Log().contains(QStringLiteral("ExitQuery")));
        // Discard: the phone leaves service mode, then the window closes.
        QVERIFY(!m_window->close());
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 5000);
    }
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_session->Port()->IsOpen());
    // The phone left service mode before the window closed.
    QTRY_VERIFY(m_phone->Log().contains(QStringLiteral("0E 01 0F 04  ExitQuery")));
    VerifyNoViolations();
}

// --- Failures ---

// The window's last line of a link failure: what to do next. Once the phone has taken the
// service boot, it is still in service mode.
const QString NextStep = QStringLiteral(
    "\nThe phone is still in service mode. Check the cable, then press \"Init\" again: it finds "
    "the phone there after a few seconds.");

void WindowTest::linkFailure_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    // Each fault on every try from then on: the failure stands once the retries ran out.
    QTest::newRow("full read, frame check")
        << "check:BlockInfoQuery:4+"
        << "LoadPhonesButton"
        << "Error №5 (BlockInfoQuery)...\nThe phone's reply came damaged: its last byte does "
           "not check out (asked 5 times)." +
               NextStep;
    // The write tells besides where it left the phone.
    QTest::newRow("full write, no reply")
        << "silent:WBlockDataQuery:2+"
        << "SavePhonesButton"
        << QStringLiteral("Error №16 (WBlockDataQuery)...\nThe phone did not answer within %1 ms "
                          "(asked 5 times).")
                   .arg(ShortBounds().ReplyMs) +
               NextStep +
               "\n\nThe phone was erased and 1 of 300 blocks was written; block 3 may be "
               "written in part. The phone's list still holds all 300 blocks: press \"Init\", "
               "then the phone side's \"Save\" to finish. The phone's list is also saved in "
               "FILE.";
    QTest::newRow("Init, unexpected sub-code")
        << "subcode:ChipsetQuery:*"
        << "StartButton"
        << "Error №2 (ChipsetQuery)...\nThe phone answered something other than what was asked "
           "(asked 5 times)." +
               NextStep;
    QTest::newRow("no such port") << ""
                                  << "StartButton"
                                  << "The port %1 cannot be opened: there is no such device.\n";
}

void WindowTest::linkFailure() {
    QFETCH(QString, fault);
    QFETCH(QString, command);
    QFETCH(QString, message);
    const bool noPort = fault.isEmpty();
    if (!noPort)
        QVERIFY(StartPhone({"--fault", fault}));
    NewWindow();
    const QList<EepromBlock> userBlocks{{100, QByteArray("user"), 1}};
    const QList<EepromBlock> phoneBlocks = ReadImage(VirtualPhone::SampleImage());
    m_window->UserList().Fill(userBlocks);
    m_window->PhoneList().Fill(phoneBlocks);
    if (command != QLatin1String("StartButton"))
        Init();
    m_dialogs.ChoiceAnswers = {1}; // a write without a backup

    Click(command.toLatin1());
    QVERIFY2(!m_dialogs.Log.isEmpty(), qPrintable(Status()));
    const FakeDialogs::Asked shown = m_dialogs.Log.last();
    QCOMPARE(shown.Kind, QStringLiteral("message"));
    QCOMPARE(shown.Title, QStringLiteral("Dravemot"));
    if (noPort) { // the second line names the ports this machine has, the last the doctor
        QVERIFY2(shown.Text.startsWith(message.arg(m_linkPath)), qPrintable(shown.Text));
        QVERIFY2(shown.Text.endsWith(QStringLiteral("\n\"dravemot-cli doctor --port %1\", run in "
                                                    "a terminal, checks the usual causes.")
                                         .arg(m_linkPath)),
                 qPrintable(shown.Text));
    } else {
        QCOMPARE(WithFiles(shown.Text), message);
    }
    QCOMPARE(Status(), QStringLiteral("Stopped."));
    VerifyIdleControls(true);
    QVERIFY(!m_session->CommandRunning());
    // A half-written phone stays in view until it is written whole.
    const QString warning = command == QLatin1String("SavePhonesButton")
                                ? QStringLiteral("The phone is half-written: 1 of 300 blocks. "
                                                 "Press \"Init\", then \"Save\" to finish.")
                                : QString();
    QCOMPARE(TransferText(), warning);
    QCOMPARE(m_window->UserList().Store().Blocks(), userBlocks);
    // A failed full read leaves nothing half read; other failures keep the phone's list.
    if (command == QLatin1String("LoadPhonesButton"))
        QCOMPARE(m_window->PhoneList().Count(), 0);
    else
        QCOMPARE(m_window->PhoneList().Store().Blocks(), phoneBlocks);
    if (!noPort)
        VerifyNoViolations();
    // The arrow into the phone's list is usable, and copies.
    m_window->UserList().SelectAll();
    Click("CopyRightButton");
    QCOMPARE(m_window->PhoneList().Store().Blocks().constLast(), userBlocks.constFirst());

    // After the phone is restarted (it stayed in service mode), Init works again.
    QVERIFY(StartPhone());
    Init();
    VerifyServiceControls();
    // The warning stays before what Init says.
    const QString ready = "VirtualPhone is in service mode on " + m_linkPath;
    QCOMPARE(TransferText(), warning.isEmpty() ? ready : warning + u' ' + ready);
    VerifyNoViolations();
}

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
