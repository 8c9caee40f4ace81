// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualPhone.h"

#include "EndsWithTest.h"

#include <QDir>
#include <QFile>
#include <QUuid>

// Runs the simulator as a child process and learns of it in two ways: its first output line gives
// the port path, and its log file tells what happened on the line. The log's name holds a fresh
// UUID, so phones running at once never share one. Log rereads the whole file at each call, and
// Violations and Requests pick their lines out of it by marker.
VirtualPhone::VirtualPhone() {
    m_logPath = QDir::temp().filePath(
        QStringLiteral("dravemot-phonesim-%1.log").arg(QUuid::createUuid().toString(QUuid::Id128)));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndWithThisProcess(m_process);
}

VirtualPhone::~VirtualPhone() {
    Stop();
    QFile::remove(m_logPath);
}

bool VirtualPhone::Start(const QStringList& options) {
    m_process.start(ProgramPath(), QStringList{"--strict", "--log", m_logPath} + options);
    if (!m_process.waitForStarted(5000))
        return false;
    // Output may arrive in pieces, so this waits until a whole line is there; the 5 s bound each
    // wait, not the start as a whole.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(5000))
            return false;
    }
    m_portPath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return !m_portPath.isEmpty();
}

int VirtualPhone::Stop() {
    // A phone that has already ended reports the exit it had, so the destructor may call this
    // after a test's own Stop.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

int VirtualPhone::WaitForEnd(int ms) {
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(ms))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString VirtualPhone::Log() const {
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList VirtualPhone::Violations() const {
    QStringList violations;
    for (const QString& line : Log().split(u'\n')) {
        if (line.contains(QStringLiteral("!! violation")))
            violations.append(line);
    }
    return violations;
}

QStringList VirtualPhone::Requests() const {
    QStringList names;
    // "HH:mm:ss.zzz -> HEX  Name"
    for (const QString& line : Log().split(u'\n')) {
        if (line.contains(QStringLiteral(" -> ")))
            names.append(line.section(QStringLiteral("  "), -1));
    }
    return names;
}
