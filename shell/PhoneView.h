// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhoneState.h"

#include <QList>
#include <QString>

class BlockList;
class Dialogs;

// The identification as the labels show it.
struct PhoneIdentification {
    QString PhoneName;
    QString SwVersion;
    QString LanguageGroup;
    QString ChipsetId;
};

// What the phone session needs of the window: it shows states and what the phone told, and
// lends the phone's list, the user's choices and the dialogs. MainForm implements it; tests
// of the session use a fake without a display.
class PhoneView {
public:
    virtual ~PhoneView() = default;

    // Captions, enabled controls, status text and progress as the state's row of the state
    // table says; stopAsked disables the row's controls held by a Stop.
    virtual void ShowPhoneState(PhoneState state, bool stopAsked) = 0;
    virtual void ShowIdentification(const PhoneIdentification& identification) = 0;
    // How far a transfer is, and its words for the second panel of the status bar.
    virtual void ShowProgress(int value, int maximum, const QString& text) = 0;
    // What a finished command leaves in the second panel (what a write did, where its backup
    // went), shown after its state.
    virtual void ShowTransferText(const QString& text) = 0;
    // A warning the second panel keeps beside what it shows, until it is given an empty one:
    // a phone that a write left half-written.
    virtual void ShowHalfWritten(const QString& warning) = 0;

    // The device of the chosen port, and "Use selected", "Verify" and "Confirm reads" of the
    // phone side.
    virtual QString SelectedPortName() const = 0;
    virtual bool UsePhoneSelected() const = 0;
    virtual bool VerifyWrites() const = 0;
    virtual bool ConfirmReads() const = 0;
    virtual BlockList& PhoneList() = 0;
    virtual Dialogs& WindowDialogs() = 0;

    // The phone's list, or these rows of it, now hold what the phone holds (read or written):
    // their edited marks go.
    virtual void PhoneListAsInPhone() = 0;
    virtual void PhoneRowsAsInPhone(const QList<int>& positions) = 0;
    // The phone's list was replaced (a read) or the connection ended: its undo history would
    // describe blocks that are no longer there.
    virtual void PhoneListHistoryEnds() = 0;

    // The user asked to close the window while a command ran; it has ended now. The window
    // closes as on any close request (asking about unsaved edits first).
    virtual void CloseWindow() = 0;
};
