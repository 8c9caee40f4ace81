// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// dravemot-phonesim run for one test: started with --strict and a log, its pseudo-terminal
// path read from its first line of output. Stopped (SIGTERM) when destroyed, and when the test
// process ends in any other way.
class VirtualPhone {
public:
    VirtualPhone();
    ~VirtualPhone();
    VirtualPhone(const VirtualPhone&) = delete;
    VirtualPhone& operator=(const VirtualPhone&) = delete;

    // Starts it with these extra options (e.g. --image, --save, --fault ...); false when it
    // did not print its path.
    bool Start(const QStringList& options = {});
    // Ends it cleanly; returns its exit code (-1 when it crashed or would not end).
    int Stop();
    // Waits for it to end by itself (after a hang-up fault or a --strict violation).
    int WaitForEnd(int ms = 10000);

    QString PortPath() const { return m_portPath; }
    QString LogPath() const { return m_logPath; }
    QString Log() const;
    // The violations it logged ("!! violation" lines); empty in a clean run.
    QStringList Violations() const;
    // The names of the requests that reached it, in order ("ExitQuery", "WBlockInfoQuery", ...).
    QStringList Requests() const;
    bool IsRunning() const { return m_process.state() == QProcess::Running; }

    static QString ProgramPath() { return QStringLiteral(DRAVEMOT_PHONESIM); }
    static QString SampleImage() { return QStringLiteral(DRAVEMOT_SAMPLE_EEP); }
    static QString SampleDescriptions() { return QStringLiteral(DRAVEMOT_SAMPLE_DSC); }

private:
    QProcess m_process;
    QString m_portPath;
    QString m_logPath;
};
