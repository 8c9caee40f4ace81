#pragma once

#include "Identification.h"
#include "PhoneCommands.h"
#include "PhoneLink.h"
#include "PhoneState.h"
#include "PhoneView.h"
#include "Transfers.h"

#include <QObject>

#include <functional>

class SerialPort;
class TransferClock;

// The window's side of the phone: Init, Stop and Exit on the start button, the phone's Load
// and Save, and what closing the window means meanwhile. It owns the one PhoneState and shows
// it through the view. Each command runs inside its button's handler; the link's waits keep
// the window alive meanwhile. A link failure is shown, the port closed and the window brought
// back to "Init" with both lists kept. The command-line tool has its own, CliPhoneSession.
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
    // True while Init, the phone's Load or Save runs.
    bool CommandRunning() const override { return CommandRuns(m_state); }

    void StartButtonClicked() override;
    void LoadPhonesClicked() override;
    void SavePhonesClicked() override;
    bool CloseRequested() override;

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
    void Write();
    void FinishTransfer(TransferEnd end);
    TransferHooks Hooks(TransferClock& clock);

    // Runs a command's steps; a link failure is reported and ends in the idle state.
    void Run(const std::function<void()>& steps);
    void EndAfterFailure(const LinkError& error);

    PhoneView& m_view;
    PhoneLink m_link;
    PhoneState m_state = PhoneState::StartUp;
    PhoneIdentity m_identity;
    PhoneIdentification m_shown; // what the labels show
    bool m_stopProcess = false;
};
