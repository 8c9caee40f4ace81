// SPDX-License-Identifier: GPL-3.0-or-later
// The window's phone session as a state machine: a fake view, an in-process fake phone behind
// the fake port, no display and no waits longer than the short link bounds.
#include "BlockDescriptions.h"
#include "BlockList.h"
#include "CopyFiles.h"
#include "FailureText.h"
#include "FakeDialogs.h"
#include "LinkError.h"
#include "ServicePhone.h"
#include "WindowPhoneSession.h"
#include "WritePlan.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using S = PhoneState;
using C = PhoneControl;

// The controls usable with the port closed, and in service mode between commands.
const PhoneControls PortClosed = C::StartButton | C::PortList;
const PhoneControls ServiceModeControls =
    C::StartButton | C::SelectAllPhonesButton | C::DeletePhonesButton | C::LoadPhonesButton |
    C::SavePhonesButton | C::CopyLeftButton | C::CopyRightButton | C::UseSelectedPhones |
    C::VerifyWrites | C::ConfirmReads;

const QByteArray ExitRequest = ShortRequest(Queries::ExitQuery);
const QByteArray ChipsetRequest = ShortRequest(Queries::ChipsetQuery);

// Runs action on the window's (the test's) thread, and waits for it there: the phone behind the
// fake port answers on the session's thread.
void OnWindowThread(std::function<void()> action) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action),
                              Qt::BlockingQueuedConnection);
}

// The window as the session sees it: records what it was told to show.
class FakeView : public PhoneView {
public:
    QList<PhoneState> States; // every state shown, in order, repeats kept
    bool StopAsked = false;
    PhoneIdentification Shown;
    QList<QPair<int, int>> Progress;
    QString TransferText; // the second panel after a command
    QString HalfWritten;  // the second panel's warning
    QString Port = QStringLiteral("COM1");
    bool UseSelected = false;
    bool Verify = true;
    bool Confirm = false;
    FakeDialogs Asked;
    BlockDescriptions Descriptions;
    BlockList List{&Descriptions};
    std::function<void(PhoneState)> OnState;
    std::function<void()> OnClose; // the window closing again once the command has ended
    int Closes = 0;

    void ShowPhoneState(PhoneState state, bool stopAsked) override {
        States.append(state);
        StopAsked = stopAsked;
        if (OnState)
            OnState(state);
    }
    void ShowIdentification(const PhoneIdentification& identification) override {
        Shown = identification;
    }
    void ShowProgress(int value, int maximum, const QString&) override {
        Progress.append({value, maximum});
    }
    void ShowTransferText(const QString& text) override { TransferText = text; }
    void ShowHalfWritten(const QString& warning) override { HalfWritten = warning; }
    QString SelectedPortName() const override { return Port; }
    bool UsePhoneSelected() const override { return UseSelected; }
    bool VerifyWrites() const override { return Verify; }
    bool ConfirmReads() const override { return Confirm; }
    BlockList& PhoneList() override { return List; }
    Dialogs& WindowDialogs() override { return Asked; }
    void PhoneListAsInPhone() override { AsInPhone = QStringLiteral("all"); }
    void PhoneRowsAsInPhone(const QList<int>& positions) override { RowsAsInPhone += positions; }
    void PhoneListHistoryEnds() override { ++HistoryEnds; }
    void CloseWindow() override {
        ++Closes;
        if (OnClose)
            OnClose();
    }

    PhoneState Last() const { return States.last(); }
    QString AsInPhone;        // "all" once the whole list was marked as the phone holds it
    QList<int> RowsAsInPhone; // rows marked one by one
    int HistoryEnds = 0;
};

struct SessionFixture {
    FakeView view;
    ServicePhone phone;
    FakePhonePort* port = nullptr; // made on the session's thread
    WindowPhoneSession session{
        view, [this] {
            port = new FakePhonePort;
            port->SetResponder([this](const QByteArray& written) { return phone.Answer(written); });
            return port;
        }};

    SessionFixture() {
        session.SetBounds(TestBounds());
        for (qint16 id : {1, 2, 5000})
            phone.Blocks.Blocks[id] = Block(id, 25);
        phone.Blocks.HighestLite = 3;
        phone.Blocks.HighestFull = 5000;
    }

    // A button pressed as the window does; a command it starts is waited for.
    void Press(void (WindowPhoneSession::*button)()) {
        const bool running = session.CommandRunning();
        (session.*button)();
        if (!running)
            WaitForEnd();
    }
    void WaitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!session.CommandRunning(), 20000); }
    void Init() {
        Press(&WindowPhoneSession::StartButtonClicked);
        QCOMPARE(session.State(), S::ServiceReady);
    }
    // A complete full read of this session: the list and the kept blocks are the phone's.
    void ReadAll() {
        view.UseSelected = false;
        Press(&WindowPhoneSession::LoadPhonesClicked);
        QCOMPARE(session.State(), S::TransferDone);
    }
    QList<EepromBlock> PhoneBlocks() const { return phone.Blocks.Blocks.values(); }
    // Requests of the block commands by sub-code, in both areas.
    int Sent(quint8 subCode) const {
        return int(phone.Blocks.Commands.count(QByteArray(1, char(subCode)))) +
               int(phone.Blocks.Commands.count(QByteArray(1, char(subCode | 0x10))));
    }
    QStringList Asked(const char* kind) const { return view.Asked.AskedOf(QLatin1String(kind)); }
    QStringList AskedKinds() const {
        QStringList kinds;
        for (const FakeDialogs::Asked& asked : view.Asked.Log)
            kinds.append(asked.Kind);
        return kinds;
    }
    PhoneControls Enabled() const { return EnabledControls(session.State(), view.StopAsked); }
    // Runs action on the window's thread once, while the phone takes the first request that
    // `when` picks: the command waits in the middle of it meanwhile, as a click comes then.
    void During(std::function<bool(const QByteArray& written)> when, std::function<void()> action) {
        const auto done = std::make_shared<bool>(false);
        phone.OnRequest = [when, action, done](const QByteArray& written) {
            if (*done || !when(written))
                return;
            *done = true;
            OnWindowThread(action);
        };
    }
    // The button pressed so, once the request comes.
    void PressDuring(std::function<bool(const QByteArray& written)> when,
                     void (WindowPhoneSession::*button)()) {
        During(std::move(when), [this, button] { (session.*button)(); });
    }
};

// Picks the requests of a block command by its sub-code, in either area.
std::function<bool(const QByteArray&)> BlockRequest(quint8 subCode) {
    return [subCode](const QByteArray& written) {
        return written.size() >= 4 && quint8(written[0]) == 0x14 &&
               (quint8(written[3]) & 0x0F) == (subCode & 0x0F);
    };
}

const QList<PhoneState> InitStates{S::Opening, S::Probing, S::SendingBoot, S::Identifying};

// What a link failure in service mode says to do next.
const QString InServiceMode = "\nThe phone is still in service mode. Check the cable, then press "
                              "\"Init\" again: it finds the phone there after a few seconds.";
const QString InServiceModeUnplugged = "\nThe phone is still in service mode. Plug the cable in "
                                       "again, then press \"Init\": it finds the phone there "
                                       "after a few seconds.";

// The text with the names of backups and recovery copies written FILE: they hold the time.
QString WithFiles(QString text) {
    static const QRegularExpression file(QStringLiteral(R"(/\S+/dravemot/backups/\S+\.eep)"));
    return text.replace(file, QStringLiteral("FILE"));
}

QStringList WithFiles(QStringList texts) {
    for (QString& text : texts)
        text = WithFiles(text);
    return texts;
}

} // namespace

class PhoneSessionTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dataHome;

private slots:
    // Backups go below a folder of the test's own, empty for each test.
    void initTestCase() { qputenv("XDG_DATA_HOME", m_dataHome.path().toLocal8Bit()); }
    void init() { QDir(m_dataHome.filePath("dravemot")).removeRecursively(); }

    void everyStateHasItsRow();
    void initBringsServiceMode();
    void initWithoutServiceMode();
    void stopDuringInit_data();
    void stopDuringInit();
    void transfers_data();
    void panelSaysWhatEachReadAndExitDid_data();
    void panelSaysWhatEachReadAndExitDid();
    void transfers();
    void exitLeavesServiceMode();
    void clicksTheStateDoesNotAllowDoNothing();
    void closing_data();
    void closing();
    void linkFailure_data();
    void linkFailure();
    void failureWords_data();
    void failureWords();
    void confirmReadsReadsEveryBlockTwice();
    void retriesAreToldAfterTheCommand();
    void aSelectedBlockPutRightAfterARetry();
    void initFindsAPhoneLeftInServiceMode();
    void copyButtonsAfterAFailure_data();
    void copyButtonsAfterAFailure();
    void keptBlocks_data();
    void keptBlocks();
    void writeQuestions_data();
    void writeQuestions();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void verify_data();
    void verify();
    void unfinishedWrites_data();
    void unfinishedWrites();
    void closingDuringAWriteKeepsTheList();
    void secondSaveWritesOnlyWhatChangedSince();
};

void PhoneSessionTest::everyStateHasItsRow() {
    for (int state = int(S::StartUp); state <= int(S::TransferStopped); ++state) {
        const PhoneStateLook& look = LookOf(PhoneState(state));
        QCOMPARE(int(look.State), state);
        // The control that reads "Stop" is usable until Stop is pressed, then held.
        QCOMPARE(look.Enabled & look.Stopping, look.Stopping);
        QCOMPARE(look.HeldByStop & look.Stopping, look.Stopping);
    }
}

void PhoneSessionTest::initBringsServiceMode() {
    SessionFixture f;
    QCOMPARE(f.session.State(), S::StartUp);
    f.Press(&WindowPhoneSession::StartButtonClicked);
    QCOMPARE(f.view.States, InitStates + QList<PhoneState>{S::ServiceReady});
    QCOMPARE(f.view.Shown.PhoneName, QStringLiteral("AB"));
    QCOMPARE(f.view.Shown.SwVersion, QStringLiteral("45"));
    QCOMPARE(f.view.Shown.LanguageGroup, QStringLiteral("XY"));
    QCOMPARE(f.view.Shown.ChipsetId, QStringLiteral("4660"));
    QVERIFY(f.port->IsOpen());
    QCOMPARE(f.port->PortName(), QStringLiteral("COM1"));
    QCOMPARE(StartCaption(f.session.State()), QStringLiteral("Exit"));
    QCOMPARE(f.Enabled(), ServiceModeControls);
    QVERIFY(f.view.Asked.Log.isEmpty());
    QCOMPARE(f.view.TransferText, QStringLiteral("AB is in service mode on COM1"));
}

void PhoneSessionTest::initWithoutServiceMode() {
    // Five LinkQuery replies that end in AB instead of AA: "Stopped." without a word.
    SessionFixture f;
    f.phone.LinkReply = Hex("02020014AB");
    f.Press(&WindowPhoneSession::StartButtonClicked);
    QCOMPARE(f.view.States, InitStates + QList<PhoneState>{S::Idle});
    QVERIFY(!f.port->IsOpen());
    QVERIFY(f.view.Asked.Log.isEmpty());
    QVERIFY2(f.view.TransferText.startsWith("The phone did not answer in service mode: switch it "
                                            "off and on"),
             qPrintable(f.view.TransferText));
    QCOMPARE(f.Enabled(), PortClosed);
    QVERIFY(!f.port->AllWritten().contains(ChipsetRequest));
}

void PhoneSessionTest::stopDuringInit_data() {
    QTest::addColumn<PhoneState>("pressedIn");
    QTest::addColumn<PhoneState>("ending");
    QTest::addColumn<PhoneControls>("enabled");
    QTest::newRow("probing") << S::Probing << S::Idle << PortClosed;
    QTest::newRow("while the image goes out") << S::SendingBoot << S::Idle << PortClosed;
    // Too late to stop: the queries run on, "Exit" stays disabled until a transfer ends.
    QTest::newRow("during the queries") << S::Identifying << S::ServiceReady
                                        << (ServiceModeControls & ~PhoneControls(C::StartButton));
}

void PhoneSessionTest::stopDuringInit() {
    QFETCH(PhoneState, pressedIn);
    QFETCH(PhoneState, ending);
    QFETCH(PhoneControls, enabled);
    SessionFixture f;
    f.phone.AnswerProbe = pressedIn == S::Probing ? 1000000 : 1;
    // A probe, the boot image, or the first identification query.
    const std::function<bool(const QByteArray&)> requests[] = {
        [](const QByteArray& written) { return written == ProbeByte; },
        [](const QByteArray& written) { return written.size() > 16; },
        [](const QByteArray& written) { return written.startsWith('\x02'); }};
    f.PressDuring(requests[pressedIn == S::Probing       ? 0
                           : pressedIn == S::SendingBoot ? 1
                                                         : 2],
                  &WindowPhoneSession::StartButtonClicked);
    f.Press(&WindowPhoneSession::StartButtonClicked);
    QCOMPARE(f.session.State(), ending);
    QVERIFY(f.session.StopProcess());
    // The press showed the same state again, with its Stop button held.
    QVERIFY(f.view.States.count(pressedIn) == 2);
    QCOMPARE(f.Enabled(), enabled);
    QCOMPARE(f.port->IsOpen(), ending == S::ServiceReady);
    QVERIFY(f.view.Asked.Log.isEmpty());
    if (ending != S::ServiceReady)
        return;
    f.Press(&WindowPhoneSession::LoadPhonesClicked);
    QCOMPARE(f.session.State(), S::TransferDone);
    QCOMPARE(f.Enabled(), ServiceModeControls);
}

void PhoneSessionTest::panelSaysWhatEachReadAndExitDid_data() {
    // The phone holds 1, 2 and 5000.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("list");             // before a selected read, all selected
    QTest::addColumn<QList<PromptAnswer>>("answers"); // to "not found ... delete it?"
    QTest::addColumn<QString>("said");
    // After a read the status bar said only "Ready".
    QTest::newRow("full read") << "read" << QList<int>{} << QList<PromptAnswer>{}
                               << "Read 3 blocks from the phone";
    QTest::newRow("selected read of one block")
        << "read" << QList<int>{2} << QList<PromptAnswer>{} << "Read 1 block from the phone";
    QTest::newRow("a block not there, deleted")
        << "read" << QList<int>{1, 7} << QList<PromptAnswer>{PromptAnswer::Yes}
        << "Read 1 block from the phone; 1 not in the phone, 1 deleted from the list";
    QTest::newRow("blocks not there, kept")
        << "read" << QList<int>{7, 8} << QList<PromptAnswer>{PromptAnswer::NoForAll}
        << "Read 0 blocks from the phone; 2 not in the phone";
    QTest::newRow("Exit") << "exit" << QList<int>{} << QList<PromptAnswer>{}
                          << "The phone has left service mode";
}

void PhoneSessionTest::panelSaysWhatEachReadAndExitDid() {
    QFETCH(QString, command);
    QFETCH(QList<int>, list);
    QFETCH(QList<PromptAnswer>, answers);
    QFETCH(QString, said);
    SessionFixture f;
    f.Init();
    if (command == QLatin1String("exit")) {
        f.Press(&WindowPhoneSession::StartButtonClicked);
    } else {
        QList<EepromBlock> blocks;
        for (int id : list)
            blocks.append(Block(qint16(id), 25));
        f.view.List.Fill(blocks);
        f.view.List.SelectAll();
        f.view.UseSelected = !list.isEmpty();
        f.view.Asked.RewriteAnswers = answers;
        f.Press(&WindowPhoneSession::LoadPhonesClicked);
    }
    QCOMPARE(f.view.TransferText, said);
}

void PhoneSessionTest::transfers_data() {
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<PhoneState>("ending");
    QTest::newRow("read") << false << false << S::TransferDone;
    QTest::newRow("read stopped") << false << true << S::TransferStopped;
    QTest::newRow("write") << true << false << S::TransferDone;
    QTest::newRow("write stopped") << true << true << S::TransferStopped;
}

void PhoneSessionTest::transfers() {
    QFETCH(bool, write);
    QFETCH(bool, stop);
    QFETCH(PhoneState, ending);
    SessionFixture f;
    f.Init();
    QList<EepromBlock> list{Block(7, 30), Block(8, 30), Block(5007, 30)};
    f.view.List.Fill(list);
    f.view.Asked.ChoiceAnswers = {1}; // write without a backup: the plain erase and write
    const PhoneState running = write ? S::Writing : S::Reading;
    const auto button =
        write ? &WindowPhoneSession::SavePhonesClicked : &WindowPhoneSession::LoadPhonesClicked;
    const PhoneControl control = write ? C::SavePhonesButton : C::LoadPhonesButton;
    bool checkedWhileRunning = false;
    f.view.OnState = [&](PhoneState shown) {
        if (shown != running || checkedWhileRunning)
            return;
        checkedWhileRunning = true;
        QCOMPARE(PhoneButtonCaption(shown, control), QStringLiteral("Stop"));
        QVERIFY(f.session.CommandRunning());
        // Only the Stop button is usable while the transfer runs.
        QCOMPARE(EnabledControls(shown, false), PhoneControls(control));
    };
    // A write stops at its first look, right after the garbage collection.
    if (stop)
        f.PressDuring(BlockRequest(write ? 0x1B : 0x05), button);

    f.Press(button);
    QVERIFY(checkedWhileRunning);
    QCOMPARE(f.session.State(), ending);
    QVERIFY(!f.session.CommandRunning());
    QCOMPARE(PhoneButtonCaption(ending, control),
             write ? QStringLiteral("Save") : QStringLiteral("Load"));
    QCOMPARE(f.Enabled(), ServiceModeControls);
    QVERIFY(f.port->IsOpen());
    QCOMPARE(f.view.Progress.last().first, stop ? 0 : f.view.Progress.last().second);
    if (write) {
        // Stopped at its first look, right after the garbage collection: nothing erased.
        QCOMPARE(f.phone.Blocks.Erased, !stop);
        QCOMPARE(f.phone.Blocks.Written.size(), stop ? 0 : list.size());
    } else {
        // A stopped full read keeps nothing; a whole one is the phone's blocks.
        QCOMPARE(f.view.List.Count(), stop ? 0 : 3);
        QVERIFY(f.view.HistoryEnds > 0);
    }
    // What was read or written whole is as in the phone: its rows lose their edited marks.
    QCOMPARE(f.view.AsInPhone, stop ? QString() : QStringLiteral("all"));
}

void PhoneSessionTest::exitLeavesServiceMode() {
    SessionFixture f;
    f.Init();
    f.Press(&WindowPhoneSession::StartButtonClicked);
    QCOMPARE(f.session.State(), S::Idle);
    QCOMPARE(f.port->Writes().last(), ExitRequest);
    QVERIFY(f.port->WaitedUntilSent());
    QVERIFY(!f.port->IsOpen());
    QCOMPARE(f.view.Shown.PhoneName, QString());
    QCOMPARE(StartCaption(f.session.State()), QStringLiteral("Init"));
    QCOMPARE(f.view.HistoryEnds, 1);
}

void PhoneSessionTest::clicksTheStateDoesNotAllowDoNothing() {
    SessionFixture f;
    // No phone yet: Load and Save are not usable.
    f.Press(&WindowPhoneSession::LoadPhonesClicked);
    f.Press(&WindowPhoneSession::SavePhonesClicked);
    QVERIFY(f.port->Writes().isEmpty());
    QVERIFY(f.view.States.isEmpty());

    // During a read: the start button and Save are disabled; Stop asked once holds Stop.
    f.Init();
    f.view.List.Fill({Block(1, 25)});
    int presses = 0;
    f.During(BlockRequest(0x05), [&] {
        ++presses;
        f.Press(&WindowPhoneSession::StartButtonClicked);
        f.Press(&WindowPhoneSession::SavePhonesClicked);
        f.Press(&WindowPhoneSession::LoadPhonesClicked); // Stop
        QCOMPARE(f.Enabled(), PhoneControls()); // Stop held, nothing else
        f.Press(&WindowPhoneSession::LoadPhonesClicked); // held: ignored
    });
    const qsizetype shownBefore = f.view.States.size();
    f.Press(&WindowPhoneSession::LoadPhonesClicked);
    QCOMPARE(f.session.State(), S::TransferStopped);
    // Reading, Reading with Stop held, and the end: nothing else was started.
    QCOMPARE(f.view.States.mid(shownBefore),
             (QList<PhoneState>{S::Reading, S::Reading, S::TransferStopped}));
    QVERIFY(!f.phone.Blocks.Erased);
    QVERIFY(!f.port->AllWritten().contains(ExitRequest));
}

void PhoneSessionTest::closing_data() {
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("yes");         // the answer to the question, if one is asked
    QTest::addColumn<QString>("question"); // empty: none is asked
    QTest::addColumn<PhoneState>("ending");
    QTest::addColumn<bool>("exitSent");
    // The window closed again once the command ended, and once more when the phone had left
    // service mode.
    QTest::addColumn<int>("closedAfterwards");
    const QString read = "Stop the running read after the current block and close?";
    const QString verify = "Stop the running write after the current block and close?";
    // While blocks go out the phone is at stake: the question says so, and where its list goes.
    const QString write = verify +
                          " The phone will be left half-written. The phone's list will "
                          "be saved as a recovery copy in " +
                          m_dataHome.filePath("dravemot/backups") +
                          ", so that the write can be finished later.";
    QTest::newRow("before Init") << "start-up" << true << "" << S::StartUp << false << 0;
    QTest::newRow("in service mode") << "service" << true << "" << S::Idle << true << 1;
    QTest::newRow("during a read, Yes") << "read" << true << read << S::Idle << true << 2;
    QTest::newRow("during a read, No") << "read" << false << read << S::TransferDone << false << 0;
    QTest::newRow("during a write, Yes") << "write" << true << write << S::Idle << true << 2;
    QTest::newRow("during the verify, Yes") << "verify" << true << verify << S::Idle << true << 2;
    // Init stops without a question: nothing of the phone is at stake yet.
    QTest::newRow("while probing") << "probing" << true << "" << S::Idle << false << 1;
    // Too late to stop: Init ends in service mode, which the closing leaves.
    QTest::newRow("during the identification")
        << "identifying" << true << "" << S::Idle << true << 2;
}

void PhoneSessionTest::closing() {
    QFETCH(QString, when);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(PhoneState, ending);
    QFETCH(bool, exitSent);
    QFETCH(int, closedAfterwards);
    SessionFixture f;
    f.view.Asked.ConfirmRiskAnswers = {yes};
    f.view.Asked.ChoiceAnswers = {1}; // a write without a backup
    QList<bool> allowed;
    const auto tryToClose = [&] { allowed.append(f.session.CloseRequested()); };
    // As the window does: it asks the session again, which lets it close now.
    f.view.OnClose = tryToClose;
    const auto closeOnce = [&] {
        tryToClose();
        tryToClose(); // after a Yes, a second request while the command stops asks nothing
    };
    if (when == QLatin1String("start-up")) {
        tryToClose();
    } else if (when == QLatin1String("service")) {
        f.Init();
        tryToClose();
    } else if (when == QLatin1String("read")) {
        f.Init();
        // The phone takes its time over the third BlockInfoQuery; closing is tried meanwhile.
        f.phone.Blocks.OnRequest = [&](quint8 subCode) {
            if (subCode == 0x05 && f.phone.Blocks.InfoAsked.size() == 2)
                OnWindowThread([&] {
                    QVERIFY(f.session.CommandRunning());
                    closeOnce();
                });
        };
        f.Press(&WindowPhoneSession::LoadPhonesClicked);
    } else if (when == QLatin1String("write") || when == QLatin1String("verify")) {
        f.Init();
        f.view.List.Fill({Block(7, 30), Block(8, 30), Block(5007, 30)});
        const quint8 during = when == QLatin1String("write") ? 0x01 : 0x05;
        f.phone.Blocks.OnRequest = [&, during](quint8 subCode) {
            if (subCode == during && allowed.isEmpty())
                OnWindowThread(closeOnce);
        };
        f.Press(&WindowPhoneSession::SavePhonesClicked);
    } else if (when == QLatin1String("probing")) {
        f.phone.AnswerProbe = 1000000;
        f.phone.OnRequest = [&](const QByteArray& written) {
            if (written == ProbeByte && f.phone.Probes == 2)
                OnWindowThread(tryToClose);
        };
        f.Press(&WindowPhoneSession::StartButtonClicked); // returns once Init has unwound
    } else {
        f.phone.OnRequest = [&](const QByteArray& written) {
            if (written.startsWith('\x0E') && allowed.isEmpty())
                OnWindowThread(tryToClose);
        };
        f.Press(&WindowPhoneSession::StartButtonClicked);
    }
    f.WaitForEnd(); // the phone leaving service mode, for the window to close
    // While a command runs the request never closes at once; once it ended, it does.
    const bool during = closedAfterwards > 0 || !question.isEmpty();
    QCOMPARE(allowed.constFirst(), !during);
    QCOMPARE(allowed.constLast(), !during || yes);
    QCOMPARE(f.view.Closes, closedAfterwards);
    // Asked again only when the first answer was No.
    QCOMPARE(f.Asked("confirm risk"), QStringList(question.isEmpty() ? 0 : yes ? 1 : 2, question));
    QCOMPARE(f.session.State(), ending);
    QCOMPARE(f.port->AllWritten().contains(ExitRequest), exitSent);
    QVERIFY(!f.session.CommandRunning());
    QCOMPARE(f.port->IsOpen(), ending != S::Idle && ending != S::StartUp);
    if (when == QLatin1String("write") && yes) {
        // How the phone was left is told before the window goes.
        QCOMPARE(f.AskedKinds(), (QStringList{"choice", "confirm risk", "message"}));
        QVERIFY2(f.Asked("message").constFirst().startsWith("The phone was erased and 1 of 3"),
                 qPrintable(f.Asked("message").constFirst()));
    } else if (question.isEmpty()) {
        QVERIFY(f.Asked("message").isEmpty());
    }
}

void PhoneSessionTest::linkFailure_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("the port cannot be opened")
        << "open"
        << "The port COM1 cannot be opened: it is in use by another program.\n"
           "Close the other program, then try again.\n"
           "\"dravemot-cli doctor --port COM1\", run in a terminal, checks the usual causes.";
    // The link's message, what was wrong in plain words (with how often it was asked), then
    // what to do next, each a whole sentence; a port not opened says that itself. Once the
    // phone has taken the service boot, it stays in service mode, and Init finds it there.
    QTest::newRow("Init: ChipsetQuery wrong sub-code")
        << "chipset"
        << "Error №2 (ChipsetQuery)...\nThe phone answered something other than what was asked "
           "(asked 5 times)." +
               InServiceMode;
    QTest::newRow("read: the port goes away")
        << "lost"
        << "The connection to the phone was lost (COM1).\n"
           "The port failed while block 2 was being read: device removed." +
               InServiceModeUnplugged;
}

// The plain words of the reasons the retries add, how often a request went out, and where the
// phone is left.
void PhoneSessionTest::failureWords_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("tries");
    QTest::addColumn<bool>("inServiceMode");
    QTest::addColumn<QString>("words"); // the lines after the message
    const QString check = "\nCheck the cable and that the phone is switched on, then press "
                          "\"Init\" again.";
    QTest::newRow("broken off, every try")
        << int(LinkFailure::BrokenOff) << "4 of 8 bytes" << 5 << true
        << "The phone's reply broke off after 4 of 8 bytes (asked 5 times)." + InServiceMode;
    QTest::newRow("reads that disagree")
        << int(LinkFailure::ReadsDisagree) << "block 52 read 6 times, never the same twice" << 1
        << true
        << "The phone's answers disagreed: block 52 read 6 times, never the same twice." +
               InServiceMode;
    QTest::newRow("one try: no count") << int(LinkFailure::NoReply) << "within 5 s" << 1 << false
                                       << "The phone did not answer within 5 s." + check;
    QTest::newRow("unplugged in service mode")
        << int(LinkFailure::PortLost) << "during BlockInfoQuery for block 2: device removed" << 1
        << true
        << "The port failed while block 2 was being read: device removed." + InServiceModeUnplugged;
    QTest::newRow("broken off by the user: nothing to do")
        << int(LinkFailure::Aborted) << "" << 1 << true << "The command was broken off.";
}

void PhoneSessionTest::failureWords() {
    QFETCH(int, reason);
    QFETCH(QString, detail);
    QFETCH(int, tries);
    QFETCH(bool, inServiceMode);
    QFETCH(QString, words);
    const LinkError error(QStringLiteral("Error №5 (BlockInfoQuery)..."), LinkFailure(reason),
                          detail, tries);
    QCOMPARE(WindowFailureText(error, QStringLiteral("COM1"), inServiceMode),
             "Error №5 (BlockInfoQuery)...\n" + words);
}

void PhoneSessionTest::confirmReadsReadsEveryBlockTwice() {
    SessionFixture f;
    f.Init();
    f.view.Confirm = true;
    f.ReadAll();
    QCOMPARE(f.phone.Blocks.InfoAsked, (QList<qint16>{0, 0, 1, 1, 2, 2, 3, 3, 5000, 5000}));
    QCOMPARE(f.view.List.Store().Blocks(), f.PhoneBlocks());
    // Unticked, the next read is plain again.
    f.view.Confirm = false;
    f.phone.Blocks.InfoAsked.clear();
    f.ReadAll();
    QCOMPARE(f.phone.Blocks.InfoAsked, (QList<qint16>{0, 1, 2, 3, 5000}));
}

// The second panel tells how many requests a command repeated; a line that needed many is
// called unreliable once in the window's life, after the command, not during it.
void PhoneSessionTest::retriesAreToldAfterTheCommand() {
    SessionFixture f;
    f.Init();
    // Enough requests to tell an unreliable line.
    f.phone.Blocks.HighestLite = 150;
    for (qint16 id = 0; id <= 150; ++id)
        f.phone.Blocks.Blocks[id] = Block(id, 3);
    // The first reply to every BlockInfoQuery comes with a wrong frame check.
    QSet<QByteArray> spoiled;
    f.port->SetResponder([&f, &spoiled](const QByteArray& written) -> FakePhonePort::Answer {
        FakePhonePort::Answer answer = f.phone.Answer(written);
        if ((quint8(written[3]) & 0x0F) == 0x05 && !spoiled.contains(written)) {
            spoiled.insert(written);
            answer.first().Bytes = WithWrongCheck(answer.first().Bytes);
        }
        return answer;
    });
    f.view.OnState = [&f](PhoneState state) {
        if (state == S::Reading)
            QVERIFY(f.Asked("message").isEmpty());
    };
    f.ReadAll();
    QCOMPARE(f.view.List.Store().Blocks(), f.PhoneBlocks());
    QVERIFY2(f.view.TransferText.endsWith("; 152 requests repeated after line errors"),
             qPrintable(f.view.TransferText));
    QCOMPARE(f.Asked("message").size(), 1);
    QVERIFY2(f.Asked("message").constFirst().contains("the cable or the adapter is unreliable"),
             qPrintable(f.Asked("message").constFirst()));
    f.view.OnState = nullptr;
    spoiled.clear();
    f.ReadAll();
    QCOMPARE(f.Asked("message").size(), 1);
}

// A block read before the command's first retry is read again at the end; put right, it
// replaces its row, which only the rows of earlier entries have moved.
void PhoneSessionTest::aSelectedBlockPutRightAfterARetry() {
    SessionFixture f;
    f.Init();
    f.view.List.Fill({Block(1, 3), Block(3, 3), Block(5000, 3)}); // 3 is not in the phone
    f.view.List.SelectAll();
    f.view.UseSelected = true;
    f.view.Asked.RewriteAnswers = {PromptAnswer::Yes}; // its row goes
    bool spoilt = false;
    bool silenced = false;
    f.port->SetResponder([&](const QByteArray& written) -> FakePhonePort::Answer {
        const bool block = written.size() >= 6 && quint8(written[0]) == 0x14;
        const quint8 sub = block ? quint8(written[3]) & 0x0F : 0;
        const int number = block ? BlockPhone::Word(written, 4) : -1;
        if (sub == 0x05 && number == 5000 && !silenced) {
            silenced = true;
            return {};
        }
        FakePhonePort::Answer answer = f.phone.Answer(written);
        // Block 1's data spoiled in a way the frame check cannot see.
        if (sub == 0x04 && number == 1 && !spoilt) {
            spoilt = true;
            SpoilUnseen(answer, 4, 5, 0x02);
        }
        return answer;
    });
    f.Press(&WindowPhoneSession::LoadPhonesClicked);
    QCOMPARE(f.session.State(), S::TransferDone);
    QCOMPARE(f.phone.Blocks.InfoAsked, (QList<qint16>{1, 3, 5000, 5000, 1, 1, 3}));
    QCOMPARE(f.view.List.Store().Blocks(),
             (QList<EepromBlock>{f.phone.Blocks.Blocks[1], f.phone.Blocks.Blocks[5000]}));
}

void PhoneSessionTest::initFindsAPhoneLeftInServiceMode() {
    SessionFixture f;
    f.phone.AnswerProbe = 1000000; // no boot loader answers: the phone runs the service boot
    f.Init();
    QVERIFY(!f.port->Writes().contains(Hex("FE")));
    QCOMPARE(f.view.Shown.PhoneName, QString("AB"));
}

void PhoneSessionTest::linkFailure() {
    QFETCH(QString, failure);
    QFETCH(QString, message);
    SessionFixture f;
    // The phone's own blocks: a read does not change them.
    const QList<EepromBlock> list = f.phone.Blocks.Blocks.values();
    f.view.List.Fill(list);
    f.view.List.SelectAll();
    if (failure == QLatin1String("open")) {
        f.port->FailOpenWith(
            {QStringLiteral("The port COM1 cannot be opened: it is in use by another "
                            "program."),
             QStringLiteral("Close the other program, then try again.")});
        f.Press(&WindowPhoneSession::StartButtonClicked);
    } else if (failure == QLatin1String("chipset")) {
        f.phone.ChipsetReply = Frame(0x05, 0x22, Hex("3412"));
        f.Press(&WindowPhoneSession::StartButtonClicked);
    } else {
        f.Init();
        // The second BlockInfoQuery (the first is counted once it is answered).
        f.phone.Blocks.OnRequest = [&](quint8 subCode) {
            if (subCode == 0x05 && f.phone.Blocks.InfoAsked.size() == 1)
                f.port->Lose(QStringLiteral("device removed"));
        };
        f.view.UseSelected = true;
        f.Press(&WindowPhoneSession::LoadPhonesClicked);
    }
    QCOMPARE(f.view.Asked.AskedOf(QStringLiteral("message")), QStringList{message});
    QCOMPARE(f.view.Asked.Log.last().Title, ProgramTitle);
    QCOMPARE(f.session.State(), S::LinkFailed);
    QVERIFY(!f.port->IsOpen());
    QCOMPARE(f.view.Shown.PhoneName, QString());
    // The list is kept, so that it can be saved before the next Init.
    QCOMPARE(f.view.List.Store().Blocks(), list);
    QCOMPARE(f.Enabled(), PortClosed);
    QVERIFY(f.session.Kept().IsEmpty());
}

void PhoneSessionTest::copyButtonsAfterAFailure_data() {
    QTest::addColumn<PhoneState>("state");
    QTest::addColumn<bool>("userHolds");
    QTest::addColumn<bool>("phoneHolds");
    QTest::addColumn<PhoneControls>("copies");
    const PhoneControls none;
    QTest::newRow("failure, both lists empty") << S::LinkFailed << false << false << none;
    QTest::newRow("failure, the phone's list holds blocks")
        << S::LinkFailed << false << true << PhoneControls(C::CopyLeftButton);
    QTest::newRow("failure, the user's list holds blocks")
        << S::LinkFailed << true << false << PhoneControls(C::CopyRightButton);
    QTest::newRow("failure, both hold blocks")
        << S::LinkFailed << true << true << (C::CopyLeftButton | C::CopyRightButton);
    QTest::newRow("after Stop or Exit") << S::Idle << true << true << none;
}

void PhoneSessionTest::copyButtonsAfterAFailure() {
    QFETCH(PhoneState, state);
    QFETCH(bool, userHolds);
    QFETCH(bool, phoneHolds);
    QFETCH(PhoneControls, copies);
    const PhoneControls enabled = EnabledControls(state, false, {userHolds, phoneHolds});
    QCOMPARE(enabled & (C::CopyLeftButton | C::CopyRightButton), copies);
    // Nothing else of the phone's side: the port is closed.
    QCOMPARE(enabled & ~(C::CopyLeftButton | C::CopyRightButton), C::StartButton | C::PortList);
}

void PhoneSessionTest::keptBlocks_data() {
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QList<qint16>>("known"); // numbers whose block, or lack, is known
    QTest::newRow("a full read") << "full read" << true << QList<qint16>{1, 2, 5000};
    QTest::newRow("a stopped full read") << "stopped read" << false << QList<qint16>{};
    QTest::newRow("a selected read, one block lacking")
        << "selected read" << false << QList<qint16>{2, 7};
    QTest::newRow("Exit after a full read") << "exit" << false << QList<qint16>{};
    QTest::newRow("a link failure after a full read") << "failure" << false << QList<qint16>{};
}

void PhoneSessionTest::keptBlocks() {
    QFETCH(QString, after);
    QFETCH(bool, complete);
    QFETCH(QList<qint16>, known);
    SessionFixture f;
    f.Init();
    if (after == QLatin1String("selected read")) {
        f.view.List.Fill({Block(2, 3), Block(7, 3)});
        f.view.List.SelectAll();
        f.view.UseSelected = true;
        f.view.Asked.RewriteAnswers = {PromptAnswer::No};
        f.Press(&WindowPhoneSession::LoadPhonesClicked);
    } else if (after == QLatin1String("stopped read")) {
        f.ReadAll();
        f.PressDuring(BlockRequest(0x05), &WindowPhoneSession::LoadPhonesClicked);
        f.Press(&WindowPhoneSession::LoadPhonesClicked);
        QCOMPARE(f.session.State(), S::TransferStopped);
    } else {
        f.ReadAll();
    }
    if (after == QLatin1String("exit"))
        f.Press(&WindowPhoneSession::StartButtonClicked);
    if (after == QLatin1String("failure")) {
        f.port->Lose(QStringLiteral("device removed"));
        f.Press(&WindowPhoneSession::LoadPhonesClicked);
        QCOMPARE(f.session.State(), S::LinkFailed);
    }
    const KeptBlocks& kept = f.session.Kept();
    QCOMPARE(kept.IsComplete(), complete);
    for (const qint16 number : known) {
        QVERIFY(kept.Knows(number));
        QCOMPARE(kept.Find(number), f.phone.Blocks.Blocks.contains(number)
                                        ? std::optional(f.phone.Blocks.Blocks[number])
                                        : std::nullopt);
    }
    if (known.isEmpty())
        QVERIFY(kept.IsEmpty());
}

void PhoneSessionTest::writeQuestions_data() {
    QTest::addColumn<bool>("readFirst"); // a complete full read of this session before the Save
    QTest::addColumn<QList<EepromBlock>>("list");
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<QList<bool>>("risks");
    QTest::addColumn<QStringList>("asked");     // the kinds of dialog, in order
    QTest::addColumn<QString>("firstQuestion"); // its text and answers
    QTest::addColumn<QList<qint16>>("written");
    QTest::addColumn<bool>("erased");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QList<PhoneState>>("states"); // from the press on

    QList<EepromBlock> phone;
    for (qint16 id : {1, 2, 5000})
        phone.append(Block(id, 25));
    QList<EepromBlock> added = phone;
    added.append(Block(7, 10));
    QList<EepromBlock> changed = added;
    changed[1].BlockVer = 9;
    const QList<EepromBlock> lacking{Block(1, 25), Block(7, 10)};
    const QString backupChoice = "Erase the phone's EEPROM and write the %1 blocks of the "
                                 "phone's list?|Read the phone first|Write without a backup|Cancel";
    const QString erase = "The phone holds 3 blocks; 2 of them (blocks 2 and 5000) are not in the "
                          "phone's list, and only an erase removes them. Erase the phone's EEPROM "
                          "and write the 2 blocks of the phone's list? A backup of all 3 is in "
                          "FILE.";
    // "Writing..." and "Stop" only once the questions are answered: each question is asked in
    // a state of its own, after the press and after a backup read alike.
    const auto S_ = S::WriteAsking;
    const QList<PhoneState> written{S_, S_, S::Writing, S::Verifying, S::TransferDone};
    const QList<PhoneState> none{S_, S_, S::TransferDone};

    QTest::newRow("phone unknown: read first, then the shorter way")
        << false << added << QList{0, 0} << QList<bool>{} << QStringList{"choice", "choice"}
        << backupChoice.arg(4) << QList<qint16>{7} << false << true
        << QList{S_, S_, S::BackupReading, S_, S::Writing, S::Verifying, S::TransferDone};
    // The read shows that only an erase will do: asked for it on its own, No the default.
    QTest::newRow("phone unknown: read first, then the erase refused")
        << false << lacking << QList{0} << QList{false} << QStringList{"choice", "confirm risk"}
        << backupChoice.arg(2) << QList<qint16>{} << false << true
        << QList{S_, S_, S::BackupReading, S_, S::TransferDone};
    QTest::newRow("phone unknown: without a backup")
        << false << lacking << QList{1} << QList<bool>{} << QStringList{"choice"}
        << backupChoice.arg(2) << QList<qint16>{1, 7} << true << false << written;
    QTest::newRow("phone unknown: cancelled")
        << false << lacking << QList{2} << QList<bool>{} << QStringList{"choice"}
        << backupChoice.arg(2) << QList<qint16>{} << false << false << none;
    QTest::newRow("read: a phone block not in the list, erase refused")
        << true << lacking << QList<int>{} << QList{false} << QStringList{"confirm risk"} << erase
        << QList<qint16>{} << false << false << none;
    QTest::newRow("read: a phone block not in the list, erase agreed")
        << true << lacking << QList<int>{} << QList{true} << QStringList{"confirm risk"} << erase
        << QList<qint16>{1, 7} << true << true << written;
    QTest::newRow("read: the changed blocks only")
        << true << changed << QList{0} << QList<bool>{} << QStringList{"choice"}
        << "The phone holds 3 blocks; 1 of them differs from the phone's list, which adds 1 "
           "more.|Write the 2 changed blocks|Erase and write all 4|Cancel"
        << QList<qint16>{2, 7} << false << true << written;
    QTest::newRow("read: erase and write all instead")
        << true << changed << QList{1} << QList<bool>{} << QStringList{"choice"}
        << "The phone holds 3 blocks; 1 of them differs from the phone's list, which adds 1 "
           "more.|Write the 2 changed blocks|Erase and write all 4|Cancel"
        << QList<qint16>{1, 2, 5000, 7} << true << true << written;
    QTest::newRow("read: nothing changed")
        << true << phone << QList<int>{} << QList<bool>{} << QStringList{"message"}
        << "The phone already holds the 3 blocks of the phone's list: nothing was written."
        << QList<qint16>{} << false << false << QList{S_, S::TransferDone};
}

void PhoneSessionTest::writeQuestions() {
    QFETCH(bool, readFirst);
    QFETCH(QList<EepromBlock>, list);
    QFETCH(QList<int>, choices);
    QFETCH(QList<bool>, risks);
    QFETCH(QStringList, asked);
    QFETCH(QString, firstQuestion);
    QFETCH(QList<qint16>, written);
    QFETCH(bool, erased);
    QFETCH(bool, backup);
    QFETCH(QList<PhoneState>, states);
    SessionFixture f;
    f.Init();
    if (readFirst)
        f.ReadAll();
    const QList<EepromBlock> before = f.PhoneBlocks();
    const QByteArray sentBefore = f.port->AllWritten();
    f.view.List.Fill(list);
    f.view.Asked.ChoiceAnswers = choices;
    f.view.Asked.ConfirmRiskAnswers = risks;
    f.phone.Blocks.Commands.clear();
    const qsizetype shown = f.view.States.size();

    f.Press(&WindowPhoneSession::SavePhonesClicked);
    QCOMPARE(f.AskedKinds(), asked);
    const FakeDialogs::Asked& first = f.view.Asked.Log.constFirst();
    QCOMPARE(WithFiles(first.Answers.isEmpty() ? first.Text
                                               : first.Text + u'|' + first.Answers.join(u'|')),
             firstQuestion);
    QCOMPARE(first.Title, ProgramTitle);
    // Nothing is erased by a key pressed in haste: Cancel is the backup choice's default.
    if (first.Answers.value(0) == QLatin1String("Read the phone first"))
        QCOMPARE(first.DefaultAnswer, 2);
    // The erase question, also after a read, tells what only the erase removes.
    for (const FakeDialogs::Asked& question : f.view.Asked.Log) {
        if (question.Kind == QLatin1String("confirm risk"))
            QVERIFY2(question.Text.startsWith("The phone holds 3 blocks; 2 of them (blocks 2 and "
                                              "5000) are not in the phone's list"),
                     qPrintable(question.Text));
    }
    QCOMPARE(f.view.States.mid(shown), states);
    QList<qint16> ids;
    for (const EepromBlock& block : f.phone.Blocks.Written)
        ids.append(block.BlockId);
    QCOMPARE(ids, written);
    QCOMPARE(f.phone.Blocks.Erased, erased);
    if (written.isEmpty()) {
        // A refused or cancelled write sends nothing once the question is answered.
        QCOMPARE(f.Sent(0x1B), 0);
        QCOMPARE(f.PhoneBlocks(), before);
        if (readFirst)
            QCOMPARE(f.port->AllWritten(), sentBefore);
        if (asked.last() != QLatin1String("message")) // nothing changed says so itself
            QVERIFY2(f.view.TransferText.startsWith("Nothing was written into the phone."),
                     qPrintable(f.view.TransferText));
        return;
    }
    // Either way the phone ends up holding exactly the list, which the session now knows.
    QList<EepromBlock> expected = list;
    SortByBlockId(expected);
    QCOMPARE(f.PhoneBlocks(), expected);
    QVERIFY(f.session.Kept().IsComplete());
    QCOMPARE(f.session.Kept().Blocks(), expected);
    QCOMPARE(f.view.AsInPhone, QStringLiteral("all"));
    const QString verified = QStringLiteral("Verified: %1 of %2 as written.")
                                 .arg(written.size())
                                 .arg(BlocksText(written.size()));
    if (backup)
        QVERIFY2(f.view.TransferText.startsWith(
                     verified + " Backup of the phone's 3 blocks: " + m_dataHome.path()),
                 qPrintable(f.view.TransferText));
    else
        QCOMPARE(f.view.TransferText, verified);
}

void PhoneSessionTest::refusalsSendNothing_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QList<EepromBlock>>("list");
    QTest::addColumn<QString>("message");
    const QString tooLong = "Block 5 holds 32768 bytes, more than the 32767 that a write can "
                            "carry: nothing was sent to the phone.";
    QTest::newRow("an empty full write") << false << QList<EepromBlock>{} << EmptyListRefusal;
    QTest::newRow("a block too long, full write")
        << false << QList{Block(1, 25), Block(5, 32768)} << tooLong;
    QTest::newRow("a block too long, selected") << true << QList{Block(5, 32768)} << tooLong;
    // A full read never asks for such numbers: no backup could hold them.
    QTest::newRow("a block below 0, full write")
        << false << QList{Block(1, 25), Block(-3, 4)}
        << "Block -3 has a number below 0: a full read never asks for such numbers, so it could "
           "not be backed up or checked. Delete it from the phone's list to write the others.";
    QTest::newRow("blocks below 0, selected")
        << true << QList{Block(-3, 4), Block(-2, 4)}
        << "Blocks -3 and -2 have numbers below 0: a full read never asks for such numbers, so "
           "they could not be backed up or checked. Delete them from the phone's list to write "
           "the others.";
}

void PhoneSessionTest::refusalsSendNothing() {
    QFETCH(bool, selected);
    QFETCH(QList<EepromBlock>, list);
    QFETCH(QString, message);
    SessionFixture f;
    f.Init();
    f.view.List.Fill(list);
    f.view.List.SelectAll();
    f.view.UseSelected = selected;
    const qsizetype written = f.port->Writes().size();
    const qsizetype shown = f.view.States.size();
    f.Press(&WindowPhoneSession::SavePhonesClicked);
    QCOMPARE(f.Asked("message"), QStringList{message});
    QCOMPARE(f.AskedKinds(), QStringList{"message"});
    QCOMPARE(f.port->Writes().size(), written);
    // The window never showed a write: the phone is ready as before.
    QCOMPARE(f.view.States.size(), shown);
    QCOMPARE(f.session.State(), S::ServiceReady);
}

void PhoneSessionTest::verify_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<PhoneState>("ending");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("asInPhone");
    QTest::newRow("every block as written")
        << "passes" << S::TransferDone << "Verified: 3 of 3 blocks as written." << QStringList{}
        << true;
    // Written once more and read back again, before the mismatch stands.
    QTest::newRow("a byte stored wrong once")
        << "wrong once" << S::TransferDone
        << "Verified: 3 of 3 blocks as written. 1 request repeated after line errors."
        << QStringList{} << true;
    QTest::newRow("a byte stored wrong every time")
        << "wrong byte" << S::TransferDone
        << "Verify failed: 1 of 3 blocks read back is not as written. 1 request repeated after "
           "line errors."
        << QStringList{"Verify failed: 1 of 3 blocks read back is not as written:\n"
                       "Block 8: the byte at offset 3 is 0x1C instead of 0x1D\n"
                       "The phone's list is as it was: press the phone side's \"Save\" to write "
                       "it again. If the same blocks differ again, the phone does not keep them."}
        << false;
    QTest::newRow("Stop during the verify")
        << "stop" << S::TransferStopped << "Verify stopped: 1 of 3 blocks checked, all as written."
        << QStringList{} << true;
    QTest::newRow("Verify unchecked") << "unchecked" << S::TransferDone
                                      << "Wrote 3 blocks into the phone." << QStringList{} << true;
}

void PhoneSessionTest::verify() {
    QFETCH(QString, how);
    QFETCH(PhoneState, ending);
    QFETCH(QString, panel);
    QFETCH(QStringList, messages);
    QFETCH(bool, asInPhone);
    SessionFixture f;
    f.Init();
    // Blocks the phone lacks: the selected write has nothing to back up.
    f.view.List.Fill({Block(7, 30), Block(8, 30), Block(5007, 30)});
    f.view.List.SelectAll();
    f.view.UseSelected = true;
    f.view.Verify = how != QLatin1String("unchecked");
    if (how.startsWith(QLatin1String("wrong"))) {
        const qsizetype spoiledAfter = how == QLatin1String("wrong once") ? 3 : 0;
        f.phone.Blocks.OnRequest = [&f, spoiledAfter](quint8 subCode) {
            const qsizetype written = f.phone.Blocks.Written.size();
            if (subCode == 0x05 && written >= 3 && (spoiledAfter == 0 || written == spoiledAfter) &&
                f.phone.Blocks.Blocks[8] == Block(8, 30))
                f.phone.Blocks.Blocks[8].Data[3] = char(f.phone.Blocks.Blocks[8].Data[3] ^ 0x01);
        };
    }
    if (how == QLatin1String("stop"))
        // At the first block read back.
        f.PressDuring(
            [&f](const QByteArray& written) {
                return f.phone.Blocks.Written.size() == 3 && BlockRequest(0x05)(written);
            },
            &WindowPhoneSession::SavePhonesClicked);
    const qsizetype shown = f.view.States.size();
    f.Press(&WindowPhoneSession::SavePhonesClicked);
    QCOMPARE(f.session.State(), ending);
    QCOMPARE(f.Asked("message"), messages);
    QCOMPARE(f.view.TransferText, panel);
    // The numbers not kept are read first, each twice for the backup; then, with Verify, every
    // block written again, and a block written once more read once more.
    const int readBack = how == QLatin1String("unchecked")        ? 0
                         : how == QLatin1String("stop")           ? 1
                         : how.startsWith(QLatin1String("wrong")) ? 4
                                                                  : 3;
    QCOMPARE(f.phone.Blocks.InfoAsked.size(), 6 + readBack);
    QCOMPARE(f.view.States.mid(shown).contains(S::Verifying), readBack > 0);
    QCOMPARE(f.view.RowsAsInPhone, asInPhone ? QList<int>({0, 1, 2}) : QList<int>());
    // The phone's list stays; Exit and Save are usable, so the user can write again.
    QCOMPARE(f.view.List.Count(), 3);
    QCOMPARE(f.Enabled(), ServiceModeControls);
}

void PhoneSessionTest::unfinishedWrites_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("fails"); // the port goes away instead of Stop
    QTest::addColumn<QString>("message");
    const QString erased = "The phone was erased and 2 of 3 blocks were written%1. The phone's "
                           "list still holds all 3 blocks: press \"Init\", then the phone side's "
                           "\"Save\" to finish. The phone's list is also saved in FILE.";
    QTest::newRow("full write stopped after the erase") << false << false << erased.arg("");
    QTest::newRow("selected write stopped")
        << true << false
        << "2 of 3 blocks were written. Writing the same blocks again finishes the job. The "
           "phone's list is also saved in FILE.";
    QTest::newRow("full write failing after the erase")
        << false << true
        << "The connection to the phone was lost (COM1).\nThe port failed while block 5007 was "
           "being written: device removed." +
               InServiceModeUnplugged + "\n\n" + erased.arg("; block 5007 may be written in part");
}

void PhoneSessionTest::unfinishedWrites() {
    QFETCH(bool, selected);
    QFETCH(bool, fails);
    QFETCH(QString, message);
    SessionFixture f;
    f.Init();
    const QList<EepromBlock> list{Block(7, 30), Block(8, 30), Block(5007, 30)};
    f.view.List.Fill(list);
    f.view.List.SelectAll();
    f.view.UseSelected = selected;
    f.view.Asked.ChoiceAnswers = {1}; // without a backup
    // Stop while the second block is written (seen after it), or the cable pulled at the third.
    f.phone.Blocks.OnRequest = [&f, fails](quint8 subCode) {
        const qsizetype done = f.phone.Blocks.Written.size();
        if (fails && subCode == 0x11 && done == 2)
            f.port->Lose(QStringLiteral("device removed"));
        if (!fails && subCode == 0x01 && done == 1)
            OnWindowThread([&f] { f.Press(&WindowPhoneSession::SavePhonesClicked); });
    };
    f.Press(&WindowPhoneSession::SavePhonesClicked);
    QCOMPARE(WithFiles(f.Asked("message")), QStringList{message});
    QCOMPARE(f.session.State(), fails ? S::LinkFailed : S::TransferStopped);
    QCOMPARE(f.phone.Blocks.Erased, !selected);
    QCOMPARE(f.phone.Blocks.Written.size(), 2);
    QCOMPARE(f.view.List.Count(), 3);
    QCOMPARE(f.view.AsInPhone, QString());
    QVERIFY(f.view.RowsAsInPhone.isEmpty());
    QVERIFY(f.session.Kept().IsEmpty());
    // The phone's list went to a recovery copy at once, and the window keeps warning.
    const QDir backups(m_dataHome.filePath("dravemot/backups"));
    const QStringList copies = backups.entryList({"AB_*_unfinished*.eep"}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(ReadEepromFile(backups.filePath(copies.constFirst())).Blocks, list);
    QVERIFY(QFile::remove(backups.filePath(copies.constFirst())));
    const QString warning = "The phone is half-written: 2 of 3 blocks. Press \"Init\", then "
                            "\"Save\" to finish.";
    QCOMPARE(f.view.HalfWritten, warning);
    if (fails)
        return;
    QVERIFY2(WithFiles(f.view.TransferText).startsWith("Recovery copy of the phone's list: FILE."),
             qPrintable(f.view.TransferText));

    // A read changes nothing of that; a whole write of the phone does.
    f.phone.Blocks.OnRequest = nullptr;
    f.view.UseSelected = false;
    f.Press(&WindowPhoneSession::LoadPhonesClicked);
    QCOMPARE(f.view.HalfWritten, warning);
    f.view.List.Fill(list);
    f.view.Asked.ChoiceAnswers = {1};
    f.view.Asked.ConfirmRiskAnswers = {true};
    f.Press(&WindowPhoneSession::SavePhonesClicked);
    QCOMPARE(f.session.State(), S::TransferDone);
    QCOMPARE(f.view.HalfWritten, QString());
}

// Closed during a write and answered Yes: the write stops after its block, the phone's list is
// saved as a recovery copy before the window goes, and the message says how to finish from it.
void PhoneSessionTest::closingDuringAWriteKeepsTheList() {
    SessionFixture f;
    f.Init();
    const QList<EepromBlock> list{Block(7, 30), Block(8, 30), Block(5007, 30)};
    f.view.List.Fill(list);
    f.view.Asked.ChoiceAnswers = {1}; // without a backup
    f.view.Asked.ConfirmRiskAnswers = {true};
    bool closed = false;
    f.view.OnClose = [&] { closed = f.session.CloseRequested(); };
    f.phone.Blocks.OnRequest = [&](quint8 subCode) {
        if (subCode == 0x01 && f.phone.Blocks.Written.isEmpty())
            OnWindowThread([&] { QVERIFY(!f.session.CloseRequested()); });
    };
    f.Press(&WindowPhoneSession::SavePhonesClicked);
    QVERIFY(closed);
    const QDir backups(m_dataHome.filePath("dravemot/backups"));
    const QStringList copies = backups.entryList({"AB_*_unfinished*.eep"}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    const QString copy = backups.filePath(copies.constFirst());
    QCOMPARE(ReadEepromFile(copy).Blocks, list);
    QCOMPARE(f.Asked("message"),
             QStringList{"The phone was erased and 1 of 3 blocks was written. The phone's list is "
                         "saved in " +
                         copy +
                         ": after the next start open it in your list (\"Backups...\" finds it), "
                         "copy its blocks to the phone's list, then press \"Init\" and the phone "
                         "side's \"Save\" to finish."});
    QVERIFY(!f.view.HalfWritten.isEmpty());
    QVERIFY(QFile::remove(copy));
}

void PhoneSessionTest::secondSaveWritesOnlyWhatChangedSince() {
    SessionFixture f;
    f.Init();
    f.ReadAll();
    QList<EepromBlock> list = f.PhoneBlocks();
    list[1].Data[0] = 'x';
    f.view.List.Fill(list);
    f.view.Asked.ChoiceAnswers = {0};
    f.Press(&WindowPhoneSession::SavePhonesClicked);
    QCOMPARE(f.phone.Blocks.Written.size(), 1);
    QCOMPARE(f.session.Kept().Blocks(), list);

    f.phone.Blocks.Commands.clear();
    f.Press(&WindowPhoneSession::SavePhonesClicked);
    QCOMPARE(f.Asked("message"),
             QStringList{"The phone already holds the 3 blocks of the phone's list: nothing was "
                         "written."});
    QCOMPARE(f.phone.Blocks.Commands, QList<QByteArray>{});
    QCOMPARE(f.session.State(), S::TransferDone);
}

QTEST_GUILESS_MAIN(PhoneSessionTest)
#include "tst_phone_session.moc"
