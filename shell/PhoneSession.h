#pragma once

#include "Identification.h"
#include "MainForm.h"
#include "PhoneCommands.h"
#include "PhoneLink.h"

#include <QObject>

#include <functional>

class SerialPort;
struct TransferHooks;
class TransferClock;

// The phone side of the window: Init, Stop and Exit on the start button, the phone's Load
// and Save, and what closing the window means while they run. Each command runs inside its
// button's handler; the link's waits keep the window alive meanwhile. A link failure is shown,
// the port closed and the window brought back to "Init" with both lists kept.
class PhoneSession : public QObject, public PhoneCommands {
    Q_OBJECT
public:
    // Takes ownership of port; without one the real serial port is used.
    explicit PhoneSession(MainForm& window, SerialPort* port = nullptr, QObject* parent = nullptr);
    ~PhoneSession() override;

    // Shorter waits for tests.
    void SetBounds(const LinkBounds& bounds) { m_link.SetBounds(bounds); }
    PhoneLink& Link() { return m_link; }
    const PhoneIdentity& Identity() const { return m_identity; }
    bool StopProcess() const { return m_stopProcess; }
    // True while Init, the phone's Load or Save runs.
    bool CommandRunning() const { return m_running != Command::None; }

    void StartButtonClicked() override;
    void LoadPhonesClicked() override;
    void SavePhonesClicked() override;
    bool ReplyAwaited() const override { return m_link.ReadState() != 0; }
    void RunExitAction() override;
    void AbortForClose() override;

signals:
    // A command has ended, however it ended.
    void CommandEnded();

private:
    enum class Command { None, Init, Exit, Load, Save };

    void Init();
    void InitSteps();
    void ShowIdentification();
    void ExitAction();
    void ClosingSteps();
    void FullRead();
    void SelectedRead();
    void Write();
    void FinishTransfer(bool stopped);
    TransferHooks Hooks(TransferClock& clock);

    // Runs a command; a link failure is reported and ends in the idle state.
    void Run(Command command, const std::function<void()>& steps);
    void EndAfterFailure(const LinkError& error);
    void AskToStop(Command command);

    MainForm& m_window;
    PhoneLink m_link;
    PhoneIdentity m_identity;
    PhoneIdentification m_shown; // what the labels show
    bool m_stopProcess = false;
    Command m_running = Command::None;
};
