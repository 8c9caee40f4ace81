// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// Makes a child process end when the test process does, however it ends: a crash or an abort
// of the test must not leave a virtual phone running.
inline void EndWithThisProcess(QProcess& process) {
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != test) // the test ended before the child got here
            ::_exit(1);
    });
}
