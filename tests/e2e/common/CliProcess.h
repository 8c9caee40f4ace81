// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// dravemot-cli (DRAVEMOT_CLI, set by the test's target) started in the test's folder, where
// eeprom.dsc is read from and where its backups go, never into the real home.
inline void StartCliIn(QProcess& process, const QString& folder, const QStringList& arguments) {
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(DRAVEMOT_CLI), arguments);
}

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <signal.h>

// Whether the process still has the signal pending: not yet taken by its handler.
inline bool SignalPending(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false; // ended: nothing is pending any more
    const quint64 bit = quint64(1) << (signal - 1);
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Ended, not yet waited for: it takes no signal any more.
        if (line.startsWith("State:") && (line.contains("zombie") || line.contains("dead")))
            return false;
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:")) {
            bool ok = false;
            if (line.mid(7).trimmed().toULongLong(&ok, 16) & bit)
                return true;
        }
    }
    return false;
}

// Sends the signals one after another, each once the one before has been taken: two of them
// pending at once would be taken as one. False when a signal is still pending after 5 s.
inline bool SendSignals(qint64 pid, const QList<int>& sent) {
    for (const int signal : sent) {
        ::kill(pid_t(pid), signal);
        const QDeadlineTimer taken(5000);
        while (SignalPending(pid, signal)) {
            if (taken.hasExpired())
                return false;
            QThread::msleep(1);
        }
    }
    return true;
}
