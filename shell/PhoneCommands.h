// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhoneState.h"

// The phone side of the window: Init/Exit, the phone's Load and Save. MainForm forwards
// its buttons and its closing to this; without it those buttons do nothing.
class PhoneCommands {
public:
    virtual ~PhoneCommands() = default;

    // StartButton: Init, Stop or Exit, as the phone state says.
    virtual void StartButtonClicked() = 0;
    // LoadPhonesButton / SavePhonesButton: the transfer, or Stop while it runs.
    virtual void LoadPhonesClicked() = 0;
    virtual void SavePhonesClicked() = 0;
    // True while Init, the phone's Load or Save runs, or any command is still ending (Exit).
    virtual bool CommandRunning() const = 0;
    // The phone state the window shows, and whether a Stop has been asked in it.
    virtual PhoneState State() const = 0;
    virtual bool StopAsked() const = 0;
    // The user closes the window, or the program is asked to end (confirm false: SIGTERM and
    // the like, when nobody may be there to answer). True: the phone is not in service mode, the
    // window may close. False while a command runs: asked whether to stop it (unless not to
    // confirm), it stops after the current block and the window is closed again
    // (PhoneView::CloseWindow) once it has ended; false in service mode too, while the phone
    // leaves it, and the window is closed again then.
    virtual bool CloseRequested(bool confirm = true) = 0;
};
