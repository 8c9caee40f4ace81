// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Identification.h"
#include "KeptBlocks.h"
#include "PhoneCommands.h"
#include "PhoneLink.h"
#include "PhoneState.h"
#include "PhoneView.h"
#include "PhoneWrite.h"
#include "Transfers.h"

#include <QObject>

#include <functional>
#include <optional>

class SerialPort;
class TransferClock;

// The window's side of the phone: Init, Stop and Exit on the start button, the phone's Load
// and Save, and what closing the window means meanwhile. It owns the one PhoneState and shows
// it through the view, and keeps what this service session has read of the phone, so that a
// write can back it up and find the shorter way. Each command runs inside its button's
// handler; the link's waits keep the window alive meanwhile. A link failure is shown, the port
// closed and the window brought back to "Init" with both lists kept. The command-line tool has
// its own, CliPhoneSession.
class WindowPhoneSession : public QObject, public PhoneCommands {
    Q_OBJECT
public:
    // Takes ownership of port; without one the real serial port is used.
    explicit WindowPhoneSession(PhoneView& view, SerialPort* port = nullptr,
                                QObject* parent = nullptr);
    ~WindowPhoneSession() override;

    // Shorter waits for tests.
    void SetBounds(const LinkBounds& bounds) { m_link.SetBounds(bounds); }
    PhoneLink& Link() { return m_link; }
    PhoneState State() const { return m_state; }
    bool StopProcess() const { return m_stopProcess; }
    // The phone's blocks as this service session last read (or verified) them.
    const KeptBlocks& Kept() const { return m_kept; }
    // True while Init, the phone's Load or Save runs.
    bool CommandRunning() const override { return CommandRuns(m_state); }

    void StartButtonClicked() override;
    void LoadPhonesClicked() override;
    void SavePhonesClicked() override;
    bool CloseRequested(bool confirm = true) override;

private:
    void Enter(PhoneState state);
    bool Usable(PhoneControl control) const;
    bool Stops(PhoneControl control) const;
    void AskToStop();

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

    // True when a close request during a command may stop it.
    bool ConfirmClose();

    // Runs a command's steps; a link failure is reported and ends in the failure's idle state.
    // A close asked for meanwhile follows once they have ended.
    void Run(const std::function<void()>& steps);
    // afterwards: what the user must know besides, on lines after the failure's own.
    void EndAfterFailure(const LinkError& error, const QStringList& afterwards = {});

    PhoneView& m_view;
    PhoneLink m_link;
    PhoneState m_state = PhoneState::StartUp;
    PhoneIdentity m_identity;
    PhoneIdentification m_shown; // what the labels show
    KeptBlocks m_kept;
    bool m_stopProcess = false;
    bool m_closeWhenDone = false; // the user closed the window; the command stops first
    std::optional<LinkCounts> m_unreliableLine; // seen by the link, not told to the user yet
    struct HalfWrittenPhone {
        QString PhoneName;
        WriteMode Mode;
    };
    std::optional<HalfWrittenPhone> m_halfWritten; // what the warning is about
};
