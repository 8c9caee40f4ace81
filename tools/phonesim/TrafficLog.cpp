// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrafficLog.h"

#include <QDateTime>

// Formats the traffic of a run as text lines for the log file. Requests, replies, violations and
// notes each build their text and hand it to line(), which stamps, writes and flushes it. Until
// open() has succeeded they do nothing, so callers need not ask whether a log is wanted.
QString HexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

bool TrafficLog::open(const QString& fileName, QString& error) {
    file.setFileName(fileName);
    // Truncate drops the log of an earlier run under the same name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

void TrafficLog::request(const QByteArray& bytes, const QString& what) {
    if (!file.isOpen())
        return; // without --log, skip formatting the hex text
    line("->", HexText(bytes) + QStringLiteral("  ") + what);
}

void TrafficLog::reply(const QByteArray& bytes, const QString& what) {
    if (!file.isOpen())
        return;
    line("<-", what.isEmpty() ? HexText(bytes) : HexText(bytes) + QStringLiteral("  ") + what);
}

void TrafficLog::violation(const QString& what, const QByteArray& bytes) {
    if (!file.isOpen())
        return;
    line("!!", QStringLiteral("violation: %1: %2").arg(what, HexText(bytes)));
}

void TrafficLog::note(const QString& what) {
    line("--", what);
}

// Lines go out at once so a test can read the log while the phone runs.
void TrafficLog::line(const char* marker, const QString& text) {
    // The only guard for note(), which does not test the file itself.
    if (!file.isOpen())
        return;
    const QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    // All three texts go in with one arg call, so a "%1" inside a note stays as it is.
    file.write(QStringLiteral("%1 %2 %3\n").arg(stamp, QLatin1String(marker), text).toLatin1());
    file.flush();
}
