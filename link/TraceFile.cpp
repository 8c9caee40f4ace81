// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceFile.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// A longer name is not cut: leftJustified() only pads, so the bytes just begin further right, and
// ParseTraceLine() still reads the line, as it takes two spaces or more after the name.
constexpr int NameWidth = 25; // "CollectEEFULLGarbageQuery"

// Three decimals are fixed because ParseTraceLine() asks for exactly three: 1204 ms gives "1.204",
// 50 ms gives "0.050".
QString SecondsText(qint64 ms) {
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

// Undoes SecondsText() in whole numbers, so no rounding comes in: "1" and "204" give 1 * 1000 +
// 204 = 1204.
qint64 MsOf(const QString& seconds, const QString& thousandths) {
    return seconds.toLongLong() * 1000 + thousandths.toLongLong();
}

} // namespace

QString TraceHeaderLine(const TraceHeader& header) {
    return QStringLiteral("# ") + header.Program + QStringLiteral(" trace, port ") + header.Port +
           QStringLiteral(", ") + header.Settings + QStringLiteral(", opened ") + header.Opened;
}

QString TraceLineStart(const TraceEvent& event, qint64 previousMs) {
    const QString direction = event.Direction == TraceDirection::Sent   ? QStringLiteral("->")
                              : event.Direction == TraceDirection::Note ? QStringLiteral("--")
                                                                        : QStringLiteral("<-");
    // The gap is held at 0 or above, since the pattern in ParseTraceLine() has no place for a
    // minus sign. With 1254 ms now and 1204 before, the line starts with 1.254 and +0.050.
    return SecondsText(event.ElapsedMs).rightJustified(9) + QStringLiteral("  ") +
           (u'+' + SecondsText(qMax<qint64>(0, event.ElapsedMs - previousMs))).rightJustified(8) +
           QStringLiteral("  ") + direction + QStringLiteral("  ") +
           event.Name.leftJustified(NameWidth) + QStringLiteral("  ");
}

QString TraceLineText(const TraceEvent& event, qint64 previousMs) {
    // The "-" keeps the column filled, so that a verdict or a note's text after it is not taken
    // for bytes.
    const QString hex = event.Bytes.isEmpty()
                            ? QStringLiteral("-")
                            : QString::fromLatin1(event.Bytes.toHex(' ').toUpper());
    QString line = TraceLineStart(event, previousMs) + hex;
    if (!event.Verdict.isEmpty())
        line += QStringLiteral("  ") + event.Verdict;
    return line;
}

std::optional<TraceHeader> ParseTraceHeader(const QString& line) {
    // The port may hold spaces and commas: its group takes as much as it can and gives back only
    // what the settings and the opening time need to match. Static, so the pattern is built once.
    static const QRegularExpression form(
        QStringLiteral(R"(^# (\S+(?: \S+)?) trace, port (.+), (\d+,[NEOMS],[5-8],(?:1|1\.5|2)), )"
                       R"(opened (.+)$)"));
    const QRegularExpressionMatch match = form.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return TraceHeader{match.captured(1), match.captured(2), match.captured(3), match.captured(4)};
}

std::optional<TraceRecord> ParseTraceLine(const QString& line) {
    static const QRegularExpression form(
        QStringLiteral(R"(^ *(\d+)\.(\d{3})  +\+(\d+)\.(\d{3})  (->|<-|--)  (\S+)  +)"
                       R"((-|[0-9A-F]{2}(?: [0-9A-F]{2})*)(?:  (\S.*))?$)"));
    const QRegularExpressionMatch match = form.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    TraceRecord record;
    record.ElapsedMs = MsOf(match.captured(1), match.captured(2));
    record.GapMs = MsOf(match.captured(3), match.captured(4));
    const QString direction = match.captured(5);
    record.Direction = direction == u"->"   ? TraceDirection::Sent
                       : direction == u"--" ? TraceDirection::Note
                                            : TraceDirection::Received;
    record.Name = match.captured(6);
    if (match.captured(7) != u"-")
        record.Bytes = QByteArray::fromHex(match.captured(7).toLatin1());
    // Empty when the line has no verdict, as a group that took no part in the match is captured as
    // an empty string.
    record.Verdict = match.captured(8);
    return record;
}

bool TraceFile::Open(const QString& fileName, QString& error) {
    m_file.setFileName(fileName);
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    error = fileName + QStringLiteral(": ") + m_file.errorString();
    return false;
}

void TraceFile::Attach(PhoneLink& link) {
    link.SetTrace([this](const TraceEvent& event) { Write(event); });
}

void TraceFile::Write(const TraceEvent& event) {
    QString line;
    // An Opened event carries the port in Name and the settings in Verdict; it becomes a header
    // instead of an event line.
    if (event.Direction == TraceDirection::Opened) {
        const QString version = QCoreApplication::applicationVersion();
        const QString program =
            QCoreApplication::applicationName() + (version.isEmpty() ? QString() : u' ' + version);
        line = TraceHeaderLine(
            {program, event.Name, event.Verdict,
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        // Times start again with each opening, so the first gap after a header is counted from 0.
        m_previousMs = 0;
    } else {
        line = TraceLineText(event, m_previousMs);
        m_previousMs = event.ElapsedMs;
    }
    m_file.write((line + u'\n').toUtf8());
    m_file.flush();
}
