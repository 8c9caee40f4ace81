// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFlags>
#include <QString>

// Where the window stands with the phone. The session owns the one current state and decides
// by it what a press of a button means; the window shows each state as its row of the state
// table says. Nothing reads a caption back.
enum class PhoneState {
    StartUp,         // no Init yet
    Idle,            // after Stop, a failed Init or Exit: the port is closed
    LinkFailed,      // after a link failure: the port is closed, the lists are kept
    Opening,         // Init: the port opens
    Probing,         // Init: the boot loader is probed
    SendingBoot,     // Init: the boot image goes out
    Identifying,     // Init: the identification queries
    ServiceReady,    // Init has brought the phone into service mode
    Reading,         // the phone's Load
    WriteAsking,     // the phone's Save: its questions are open, nothing is being sent
    Writing,         // the phone's Save: the blocks going out
    BackupReading,   // the phone's Save: the phone is read for the backup first
    Verifying,       // the phone's Save: the blocks written are read back
    TransferDone,    // in service mode after the phone's Load or Save
    TransferStopped, // in service mode after a Load or Save that was stopped
};

// The controls of the window that the phone states decide on. From SelectAllPhonesButton on,
// the set that is enabled only in service mode.
enum class PhoneControl {
    StartButton = 0x001,
    PortList = 0x002, // Combo3
    SelectAllPhonesButton = 0x004,
    DeletePhonesButton = 0x008,
    LoadPhonesButton = 0x010,
    SavePhonesButton = 0x020,
    CopyLeftButton = 0x040,
    CopyRightButton = 0x080,
    UseSelectedPhones = 0x100, // Check3
    VerifyWrites = 0x200,      // VerifyCheck: the phone's Save reads back what it wrote
    ConfirmReads = 0x400,      // ConfirmCheck: the phone's Load reads every block twice
};
Q_DECLARE_FLAGS(PhoneControls, PhoneControl)
Q_DECLARE_OPERATORS_FOR_FLAGS(PhoneControls)

inline constexpr PhoneControl AllPhoneControls[] = {
    PhoneControl::StartButton,           PhoneControl::PortList,
    PhoneControl::SelectAllPhonesButton, PhoneControl::DeletePhonesButton,
    PhoneControl::LoadPhonesButton,      PhoneControl::SavePhonesButton,
    PhoneControl::CopyLeftButton,        PhoneControl::CopyRightButton,
    PhoneControl::UseSelectedPhones,     PhoneControl::VerifyWrites,
    PhoneControl::ConfirmReads,
};

// How the progress bar and the second panel of the status bar look.
enum class ProgressLook {
    Empty,   // an empty bar and no text
    Follows, // a transfer runs: both follow it
    Kept,    // after a transfer: the bar shows how far it came; no text
};

// One row of the state table: everything the window shows of a state.
struct PhoneStateLook {
    PhoneState State;
    QString Status;           // the first panel of the status bar; null: left as it is
    bool ServiceMode;         // the phone is in service mode: the start button means "Exit"
    PhoneControls Enabled;    // usable controls
    PhoneControls Stopping;   // the control that reads "Stop": a press asks the command to stop
    PhoneControls HeldByStop; // disabled once a Stop has been asked
    ProgressLook Progress;
    // Copy buttons usable only while the list they copy from holds blocks.
    PhoneControls WithBlocks;
};

const PhoneStateLook& LookOf(PhoneState state);

// Whether each list holds blocks, for the copy buttons that depend on it.
struct ListsHolding {
    bool User = false;
    bool Phone = false;
};

// The controls usable in the state; stopAsked: a Stop has been pressed in it or before it.
PhoneControls EnabledControls(PhoneState state, bool stopAsked, ListsHolding lists = {});
// The start button's caption, which says what a press does: "Init", "Stop" or "Exit".
QString StartCaption(PhoneState state);
// "Load" or "Save", or "Stop" while the transfer it started runs.
QString PhoneButtonCaption(PhoneState state, PhoneControl button);

// Init, the phone's Load or Save runs: its handler has not returned yet.
bool CommandRuns(PhoneState state);
// The control that reads "Stop" in the state and may be pressed now, if any.
PhoneControls StopControls(PhoneState state, bool stopAsked);
