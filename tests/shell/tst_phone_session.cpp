// The window's phone session as a state machine: a fake view, an in-process fake phone behind
// the fake port, no display and no waits longer than the short link bounds.
#include "BlockDescriptions.h"
#include "BlockList.h"
#include "BlockPhone.h"
#include "FakeDialogs.h"
#include "WindowPhoneSession.h"

#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using S = PhoneState;
using C = PhoneControl;

const QByteArray ProbeByte = Hex("55");
const QByteArray ExitRequest = ShortRequest(Queries::ExitQuery);
const QByteArray ChipsetRequest = ShortRequest(Queries::ChipsetQuery);

// Runs action from the event loop, as a click arrives while a command waits.
void Soon(std::function<void()> action) {
    QTimer::singleShot(0, std::move(action));
}

// The window as the session sees it: records what it was told to show.
class FakeView : public PhoneView {
public:
    QList<PhoneState> States; // every state shown, in order, repeats kept
    bool StopAsked = false;
    PhoneIdentification Shown;
    QList<QPair<int, int>> Progress;
    QString Port = QStringLiteral("COM1");
    bool UseSelected = false;
    FakeDialogs Asked;
    BlockDescriptions Descriptions;
    BlockList List{&Descriptions};
    std::function<void(PhoneState)> OnState;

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
    QString SelectedPortName() const override { return Port; }
    bool UsePhoneSelected() const override { return UseSelected; }
    BlockList& PhoneList() override { return List; }
    Dialogs& WindowDialogs() override { return Asked; }
    void PhoneListAsInPhone() override { AsInPhone = QStringLiteral("all"); }
    void PhoneRowsAsInPhone(const QList<int>& positions) override { RowsAsInPhone += positions; }
    void PhoneListHistoryEnds() override { ++HistoryEnds; }

    PhoneState Last() const { return States.last(); }
    QString AsInPhone;         // "all" once the whole list was marked as the phone holds it
    QList<int> RowsAsInPhone;  // rows marked one by one
    int HistoryEnds = 0;
};

// A whole phone behind the fake port: the boot loader, the service mode's identification and
// its blocks. Requests are told apart by their bytes, independently of the link's own code.
struct ServicePhone {
    int AnswerProbe = 1; // probes before this one stay unanswered
    QByteArray LinkReply = Hex("02020014AA");
    QByteArray ChipsetReply = Frame(0x05, 0x21, Hex("3412"));
    BlockPhone Blocks;
    std::function<void(const QByteArray&)> OnRequest; // acts when a request arrives
    int Probes = 0;

    FakePhonePort::Answer Answer(const QByteArray& written) {
        if (OnRequest)
            OnRequest(written);
        if (written == ProbeByte)
            return ++Probes >= AnswerProbe ? FakePhonePort::Answer{{Hex("A0")}}
                                           : FakePhonePort::Answer{};
        if (written == Hex("FE"))
            return {{Hex("A5")}};
        if (written.size() < 4)
            return {};
        switch (quint8(written[0])) {
        case 0x02:
            return {{LinkReply}};
        case 0x05:
            return {{ChipsetReply}};
        case 0x0E:
            return NameQueryAnswer(quint8(written[3]));
        case 0x14:
            return Blocks.Answer(written);
        default:
            return {}; // the boot image
        }
    }

    static FakePhonePort::Answer NameQueryAnswer(quint8 subCode) {
        switch (subCode) {
        case 0x07:
            return {{Hex("0E050B0741420043")}}; // "AB"
        case 0x03:
            return {{Hex("0E020C0345")}}; // 45
        case 0x09:
            return {{Hex("0E040A09585900")}}; // "XY"
        default:
            return {}; // the ExitQuery is not answered
        }
    }
};

struct SessionFixture {
    FakeView view;
    ServicePhone phone;
    FakePhonePort* port = new FakePhonePort;
    WindowPhoneSession session{view, port};

    SessionFixture() {
        session.SetBounds(TestBounds());
        port->SetResponder([this](const QByteArray& written) { return phone.Answer(written); });
        for (qint16 id : {1, 2, 5000})
            phone.Blocks.Blocks[id] = Block(id, 25);
        phone.Blocks.HighestLite = 3;
        phone.Blocks.HighestFull = 5000;
    }

    void Init() {
        session.StartButtonClicked();
        QCOMPARE(session.State(), S::ServiceReady);
    }
    bool Usable(PhoneControl control) const {
        return EnabledControls(session.State(), view.StopAsked).testFlag(control);
    }
    // Stop pressed from the event loop once the session shows this state.
    void StopOn(PhoneState state, void (WindowPhoneSession::*button)()) {
        view.OnState = [this, state, button](PhoneState shown) {
            if (shown != state)
                return;
            Soon([this, button] { (session.*button)(); });
            view.OnState = nullptr; // last: this destroys the lambda
        };
    }
};

const QList<PhoneState> InitStates{S::Opening, S::Probing, S::SendingBoot, S::Identifying};

} // namespace

class PhoneSessionTest : public QObject {
    Q_OBJECT

private slots:
    void everyStateHasItsRow();
    void initBringsServiceMode();
    void initWithoutServiceMode();
    void stopDuringInit_data();
    void stopDuringInit();
    void transfers_data();
    void transfers();
    void exitLeavesServiceMode();
    void clicksTheStateDoesNotAllowDoNothing();
    void closing_data();
    void closing();
    void linkFailure_data();
    void linkFailure();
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
    f.session.StartButtonClicked();
    QCOMPARE(f.view.States, InitStates + QList<PhoneState>{S::ServiceReady});
    QCOMPARE(f.view.Shown.PhoneName, QStringLiteral("AB"));
    QCOMPARE(f.view.Shown.SwVersion, QStringLiteral("45"));
    QCOMPARE(f.view.Shown.LanguageGroup, QStringLiteral("XY"));
    QCOMPARE(f.view.Shown.ChipsetId, QStringLiteral("4660"));
    QVERIFY(f.port->IsOpen());
    QCOMPARE(f.port->PortName(), QStringLiteral("COM1"));
    QCOMPARE(StartCaption(f.session.State()), QStringLiteral("Exit"));
    QVERIFY(f.Usable(C::StartButton));
    QVERIFY(f.Usable(C::LoadPhonesButton));
    QVERIFY(!f.Usable(C::PortList));
    QVERIFY(f.view.Asked.Log.isEmpty());
}

void PhoneSessionTest::initWithoutServiceMode() {
    // Five LinkQuery replies that end in AB instead of AA: "Stopped." without a word.
    SessionFixture f;
    f.phone.LinkReply = Hex("02020014AB");
    f.session.StartButtonClicked();
    QCOMPARE(f.view.States, InitStates + QList<PhoneState>{S::Idle});
    QVERIFY(!f.port->IsOpen());
    QVERIFY(f.view.Asked.Log.isEmpty());
    QVERIFY(f.Usable(C::StartButton));
    QVERIFY(f.Usable(C::PortList));
    QVERIFY(!f.Usable(C::CopyLeftButton));
    QVERIFY(!f.port->AllWritten().contains(ChipsetRequest));
}

void PhoneSessionTest::stopDuringInit_data() {
    QTest::addColumn<PhoneState>("pressedIn");
    QTest::addColumn<PhoneState>("ending");
    QTest::addColumn<bool>("exitUsable");
    QTest::newRow("probing") << S::Probing << S::Idle << true;
    QTest::newRow("while the image goes out") << S::SendingBoot << S::Idle << true;
    // Too late to stop: the queries run on, "Exit" stays disabled until a transfer ends.
    QTest::newRow("during the queries") << S::Identifying << S::ServiceReady << false;
}

void PhoneSessionTest::stopDuringInit() {
    QFETCH(PhoneState, pressedIn);
    QFETCH(PhoneState, ending);
    QFETCH(bool, exitUsable);
    SessionFixture f;
    f.phone.AnswerProbe = pressedIn == S::Probing ? 1000000 : 1;
    f.StopOn(pressedIn, &WindowPhoneSession::StartButtonClicked);
    f.session.StartButtonClicked();
    QCOMPARE(f.session.State(), ending);
    QVERIFY(f.session.StopProcess());
    // The press showed the same state again, with its Stop button held.
    QVERIFY(f.view.States.count(pressedIn) == 2);
    QCOMPARE(f.Usable(C::StartButton), exitUsable);
    QCOMPARE(f.port->IsOpen(), ending == S::ServiceReady);
    QVERIFY(f.view.Asked.Log.isEmpty());
    if (ending != S::ServiceReady)
        return;
    f.session.LoadPhonesClicked();
    QCOMPARE(f.session.State(), S::TransferDone);
    QVERIFY(f.Usable(C::StartButton));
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
        if (stop)
            Soon([&] { (f.session.*button)(); });
    };

    (f.session.*button)();
    QVERIFY(checkedWhileRunning);
    QCOMPARE(f.session.State(), ending);
    QVERIFY(!f.session.CommandRunning());
    QCOMPARE(PhoneButtonCaption(ending, control),
             write ? QStringLiteral("Save") : QStringLiteral("Load"));
    for (const PhoneControl usable : {C::StartButton, C::LoadPhonesButton, C::SavePhonesButton,
                                      C::CopyLeftButton, C::UseSelectedPhones})
        QVERIFY(f.Usable(usable));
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
    f.session.StartButtonClicked();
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
    f.session.LoadPhonesClicked();
    f.session.SavePhonesClicked();
    QVERIFY(f.port->Writes().isEmpty());
    QVERIFY(f.view.States.isEmpty());

    // During a read: the start button and Save are disabled; Stop asked once holds Stop.
    f.Init();
    f.view.List.Fill({Block(1, 25)});
    int presses = 0;
    f.view.OnState = [&](PhoneState shown) {
        if (shown != S::Reading || presses++ > 0)
            return;
        Soon([&] {
            f.session.StartButtonClicked();
            f.session.SavePhonesClicked();
            f.session.LoadPhonesClicked(); // Stop
            QVERIFY(!f.Usable(C::LoadPhonesButton));
            f.session.LoadPhonesClicked(); // held: ignored
        });
    };
    const qsizetype shownBefore = f.view.States.size();
    f.session.LoadPhonesClicked();
    QCOMPARE(f.session.State(), S::TransferStopped);
    // Reading, Reading with Stop held, and the end: nothing else was started.
    QCOMPARE(f.view.States.mid(shownBefore),
             (QList<PhoneState>{S::Reading, S::Reading, S::TransferStopped}));
    QVERIFY(!f.phone.Blocks.Erased);
    QVERIFY(!f.port->AllWritten().contains(ExitRequest));
}

void PhoneSessionTest::closing_data() {
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<PhoneState>("ending");
    QTest::addColumn<bool>("exitSent");
    QTest::newRow("before Init") << "start-up" << true << S::StartUp << false;
    QTest::newRow("in service mode") << "service" << true << S::Idle << true;
    QTest::newRow("while a reply is awaited") << "reply" << false << S::TransferDone << false;
    QTest::newRow("while probing, between waits") << "probing" << true << S::Idle << false;
}

void PhoneSessionTest::closing() {
    QFETCH(QString, when);
    QFETCH(bool, closes);
    QFETCH(PhoneState, ending);
    QFETCH(bool, exitSent);
    SessionFixture f;
    bool allowed = !closes;
    const auto tryToClose = [&] { allowed = f.session.CloseRequested(); };
    if (when == QLatin1String("service")) {
        f.Init();
        tryToClose();
    } else if (when == QLatin1String("reply")) {
        f.Init();
        // The phone takes its time over the third BlockInfoQuery; closing is tried meanwhile.
        f.phone.Blocks.OnRequest = [&](quint8 subCode) {
            if (subCode == 0x05 && f.phone.Blocks.InfoAsked.size() == 2)
                Soon([&] {
                    QCOMPARE(f.session.Link().ReadState(), qint16(1));
                    tryToClose();
                });
        };
        f.session.LoadPhonesClicked();
    } else if (when == QLatin1String("probing")) {
        f.phone.AnswerProbe = 1000000;
        f.phone.OnRequest = [&](const QByteArray& written) {
            if (written == ProbeByte && f.phone.Probes == 2)
                Soon(tryToClose);
        };
        f.session.StartButtonClicked(); // returns once Init has unwound
    } else {
        tryToClose();
    }
    QCOMPARE(allowed, closes);
    QCOMPARE(f.session.State(), ending);
    QCOMPARE(f.port->AllWritten().contains(ExitRequest), exitSent);
    QVERIFY(!f.session.CommandRunning());
    QCOMPARE(f.port->IsOpen(), !closes);
    // Closing needs no word.
    QVERIFY(f.view.Asked.Log.isEmpty());
}

void PhoneSessionTest::linkFailure_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("the port cannot be opened") << "open"
                                               << "The port COM1 cannot be opened: it is in use by another program.\n"
                                                  "Close the other program, then try again.";
    // The link's two lines, then what to do next; a port not opened says that itself.
    const QString next =
        "\nCheck the cable and that the phone is switched on, then press \"Init\" again.";
    QTest::newRow("Init: ChipsetQuery wrong sub-code")
        << "chipset" << "Error №2 (ChipsetQuery)...\nunexpected command or sub-code" + next;
    QTest::newRow("read: the port goes away")
        << "lost"
        << "The connection to the phone was lost (COM1).\n"
           "during BlockInfoQuery for block 2: device removed" +
               next;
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
        f.port->FailOpenWith({QStringLiteral("The port COM1 cannot be opened: it is in use by another "
                                              "program."),
                               QStringLiteral("Close the other program, then try again.")});
        f.session.StartButtonClicked();
    } else if (failure == QLatin1String("chipset")) {
        f.phone.ChipsetReply = Frame(0x05, 0x22, Hex("3412"));
        f.session.StartButtonClicked();
    } else {
        f.Init();
        // The second BlockInfoQuery (the first is counted once it is answered).
        f.phone.Blocks.OnRequest = [&](quint8 subCode) {
            if (subCode == 0x05 && f.phone.Blocks.InfoAsked.size() == 1)
                f.port->Lose(QStringLiteral("device removed"));
        };
        f.view.UseSelected = true;
        f.session.LoadPhonesClicked();
    }
    QCOMPARE(f.view.Asked.AskedOf(QStringLiteral("message")), QStringList{message});
    QCOMPARE(f.view.Asked.Log.last().Title, ProgramTitle);
    QCOMPARE(f.session.State(), S::Idle);
    QVERIFY(!f.port->IsOpen());
    QCOMPARE(f.view.Shown.PhoneName, QString());
    // The list is kept, so that it can be saved before the next Init.
    QCOMPARE(f.view.List.Store().Blocks(), list);
    QVERIFY(f.Usable(C::StartButton));
    QVERIFY(!f.Usable(C::LoadPhonesButton));
}

QTEST_GUILESS_MAIN(PhoneSessionTest)
#include "tst_phone_session.moc"
