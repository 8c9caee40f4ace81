// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dialogs.h"
#include "Identification.h"
#include "KeptBlocks.h"
#include "PhoneCommands.h"
#include "PhoneLink.h"
#include "PhoneState.h"
#include "PhoneView.h"
#include "PhoneWrite.h"
#include "SerialPort.h"
#include "SessionThread.h"
#include "Transfers.h"

#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <optional>

class TransferClock;

// The window's side of the phone: Init, Stop and Exit on the start button, the phone's Load
// and Save, and what closing the window means meanwhile. It owns the one PhoneState and shows
// it through the view. Each command runs on the session's own thread (SessionThread), which
// owns the port; the window's thread only starts it with the snapshot it needs and applies
// what the command sends back in queued calls, in order, so it never waits for the phone. The
// command's questions wait on its thread while the window shows them without a loop of its
// own. The phone's list stays on the window's thread. What this service session has read of the
// phone is kept on the command's thread, so that a write can back it up and find the shorter
// way. A link failure is shown, the port closed and the window brought back to "Init" with
// both lists kept. The command-line tool runs its commands on a SessionThread as well.
class WindowPhoneSession : public QObject, public PhoneCommands {
    Q_OBJECT
public:
    // makePort: makes the port on the session's thread; without it the real serial port.
    explicit WindowPhoneSession(PhoneView& view, const PortMaker& makePort = {},
                                QObject* parent = nullptr);
    // A question still open is answered as closing it would; the thread is joined.
    ~WindowPhoneSession() override;

    // Shorter waits for tests; both apply to the commands started afterwards.
    void SetBounds(const LinkBounds& bounds);
    // Runs setUp on the link before the next command (a trace).
    void WithLink(const std::function<void(PhoneLink& link)>& setUp);
    // The port as made, for tests: use it while no command runs.
    SerialPort* Port() const { return m_thread->Port(); }
    PhoneState State() const override { return m_state; }
    bool StopProcess() const { return m_stopProcess; }
    bool StopAsked() const override { return m_stopProcess; }
    // The phone's blocks as this service session last read (or verified) them; while no
    // command runs.
    const KeptBlocks& Kept() const { return m_kept; }
    // True while Init, the phone's Load or Save runs, or a command is still ending (Exit).
    bool CommandRunning() const override { return CommandRuns(m_state) || m_commandBusy; }

    void StartButtonClicked() override;
    void LoadPhonesClicked() override;
    void SavePhonesClicked() override;
    bool CloseRequested(bool confirm = true) override;

signals:
    // A command has ended and the window shows its end.
    void CommandEnded();

private:
    // What the window does once a command's steps have ended; made on the command's thread.
    using Ending = std::function<void()>;
    using Steps = std::function<Ending(PhoneLink& link)>;

    void Enter(PhoneState state);
    bool Usable(PhoneControl control) const;
    bool Stops(PhoneControl control) const;
    void AskToStop();
    // Called on the command's thread: runs call on the window's thread, after what came before.
    void OnWindow(std::function<void()> call);
    // Called on the command's thread: the window asks (ask gets the function that takes the
    // answer) and the command waits for the answer; asClosing once the session ends.
    int AskOnWindow(
        const std::function<void(Dialogs& dialogs, const std::function<void(int)>& answered)>& ask,
        int asClosing);

    void Init();
    void ShowIdentification();
    void ExitAction();
    void FullRead();
    void SelectedRead();
    void FinishTransfer(TransferEnd end);
    TransferHooks Hooks(TransferClock& clock);
    // "3 requests repeated after line errors." after a command that needed any, else empty;
    // joined after what the second panel says of the command.
    QString WithRepeats(const QString& text) const;
    // Once in the window's life: more than a few requests of a command needed a retry.
    void TellUnreliableLine();

    // positions: the selected rows being written, for a selected write.
    void Write(const WriteOrder& order, const QList<int>& positions);
    WriteHooks WriteProgressHooks(WriteMode mode);
    void ShowWriteEnd(const WriteOutcome& outcome, const QList<int>& positions);
    void MarkWritten(const WriteOutcome& outcome, const QList<int>& positions);
    // Keeps the half-written warning up to date: set by a write that left the phone so, taken
    // back once a write of that phone is whole.
    void FollowHalfWritten(const WriteOutcome& outcome);

    // Closing during a command: it stops after its current block, then the window closes; or
    // the user is asked first, without waiting for the answer.
    void StopToClose();
    void AskToClose();

    // A message box of the session, shown once those before it are closed, without a loop of
    // events of its own; then runs once it is closed.
    void Say(MessageIcon icon, const QString& text, const std::function<void()>& then = {});
    // Runs then once every message said before it is closed.
    void AfterMessages(const std::function<void()>& then);
    void SayNext();

    // Runs a command's steps on the session's thread; a link failure is reported and ends in
    // the failure's idle state. A close asked for meanwhile follows once they have ended and
    // their messages are closed.
    void Run(Steps steps);
    void Ended();
    // afterwards: what the user must know besides, on lines after the failure's own.
    void EndAfterFailure(const LinkError& error, const QStringList& afterwards = {});

    PhoneView& m_view;
    PhoneState m_state = PhoneState::StartUp;
    PhoneIdentity m_identity;    // as the last Init found it
    PhoneIdentification m_shown; // what the labels show
    bool m_stopProcess = false;
    bool m_commandBusy = false;   // a command's steps have not ended yet
    bool m_closeWhenDone = false; // the user closed the window; the command stops first
    bool m_closeAsked = false;    // whether to stop the command for it is asked now
    LinkCounts m_commandCounts;   // of the last command that ended
    std::optional<LinkCounts> m_unreliableLine; // seen by the link, not told to the user yet
    struct HalfWrittenPhone {
        QString PhoneName;
        WriteMode Mode;
    };
    std::optional<HalfWrittenPhone> m_halfWritten; // what the warning is about

    struct Message {
        MessageIcon Icon;
        QString Text;
    };
    struct Said {
        std::optional<Message> Box; // none: only the step after the boxes before
        std::function<void()> Then;
    };
    QList<Said> m_said; // waiting to be shown, or to run
    bool m_saying = false;

    // The session's thread: what only the commands touch.
    KeptBlocks m_kept;

    // Questions open on the window while a command waits for them.
    QMutex m_answerMutex;
    QWaitCondition m_answerGiven;
    bool m_ending = false; // the session ends: questions are answered as closing them would
    std::unique_ptr<SessionThread> m_thread; // last: joined before the rest goes
};
