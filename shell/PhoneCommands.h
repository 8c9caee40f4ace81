#pragma once

// The phone side of the window: Init/Exit, the phone's Load and Save. MainForm forwards
// its buttons and its closing to this; without it those buttons do nothing.
class PhoneCommands {
public:
    virtual ~PhoneCommands() = default;

    // StartButton: "Init", "Stop" while Init runs, "Exit" in service mode.
    virtual void StartButtonClicked() = 0;
    // LoadPhonesButton / SavePhonesButton: the transfer, or "Stop" while it runs.
    virtual void LoadPhonesClicked() = 0;
    virtual void SavePhonesClicked() = 0;

    // True while a reply is awaited; the window refuses to close then.
    virtual bool ReplyAwaited() const = 0;
    // Closing in service mode (StartButton reads "Exit"): leave service mode first.
    virtual void RunExitAction() = 0;
    // The window is closing: end any running command at its next wait.
    virtual void AbortForClose() = 0;
};
