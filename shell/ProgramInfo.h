// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MainForm.h"

#include <QString>
#include <QStringList>

// The window program as the desktop, its command line and its About box know it.

// The desktop entry's name (org.dravemot.Dravemot.desktop), which the window announces as its
// application id; its StartupWMClass is the program's name, the window's class on X11.
inline const QString DesktopFileName = QStringLiteral("org.dravemot.Dravemot");

// The application name, version and desktop file name, before any window is made.
void SetProgramIdentity();

// What `dravemot` was asked for on its command line.
struct CommandLine {
    enum class Action {
        Run,   // open the window
        Print, // print Text on standard output and end with 0 (--help, --version)
        Fail,  // print Text on standard error and end with 2 (bad usage)
    };
    Action What = Action::Run;
    QString Text;
    StartOptions Options;
    QString TraceFile; // --trace FILE, empty without
};
// arguments as the program got them, its own name first; Qt's own options (-platform, -style
// and the like) are let through for the application to take.
CommandLine ParseCommandLine(const QStringList& arguments);

// "dravemot 1.0.0"
QString VersionText();
// The About box: what the program is, its version and its licence.
QString AboutText();
// The keys of the window, for Help > Keys.
QString KeysText();
