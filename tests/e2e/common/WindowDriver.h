// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"
#include "FakeDialogs.h"
#include "MainForm.h"
#include "ShortBounds.h"
#include "VirtualPhone.h"
#include "WindowPhoneSession.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// The window against the virtual phone, as window tests drive it: the phone has a copy of the
// sample image that it saves back after every write, and is reached through a link path that
// stays the same when it is started again. A test class derives from it besides QObject.
class WindowDriver {
protected:
    // For initTestCase: a working folder, current for the program, with the descriptions file.
    void PrepareFolder();
    // For init: a fresh writable copy of the sample image, no dialog answers yet.
    void FreshImage();
    // For cleanup.
    void CloseAll();

    bool StartPhone(const QStringList& options = {});
    // ownDialogs: the window's own dialogs, shown, in place of the scripted ones.
    void NewWindow(bool ownDialogs = false);
    void Init();

    template <typename T> T* Find(const char* name) const {
        T* widget = m_window->findChild<T*>(QLatin1String(name));
        if (!widget)
            qWarning("no control %s", name);
        return widget;
    }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
    // Clicks the button; a command it starts is waited for, at most CommandMs.
    void Click(const char* name);
    static constexpr int CommandMs = 30000;
    QString Status() const { return m_window->StatusText(); }
    // The second panel's whole text (one too long for its room is cut, whole in its tool tip).
    QString TransferText() const;
    // A value label's whole text: one too wide for its place is cut, and whole in its tool tip.
    QString Shown(const char* name) const;
    // The controls both idle and service mode are known by; afterFailure: the idle state
    // that a link failure leaves.
    void VerifyIdleControls(bool afterFailure = false);
    void VerifyServiceControls();

    QTemporaryDir m_dir;
    QString m_image;
    QString m_linkPath;
    std::unique_ptr<VirtualPhone> m_phone;
    FakeDialogs m_dialogs;
    std::unique_ptr<MainForm> m_window;
    std::unique_ptr<WindowPhoneSession> m_session;
};

// Runs action once, on the first turn of the event loop, or move of a progress bar, on which
// condition holds: in the middle of a command, which runs on the session's thread meanwhile.
void When(std::function<bool()> condition, std::function<void()> action);

// The text with every path of a backup or recovery copy written FILE: their names hold the time.
QString WithFiles(QString text);

// The blocks of an EEPROM copy file, empty (with a warning) when it cannot be read.
QList<EepromBlock> ReadImage(const QString& path);
