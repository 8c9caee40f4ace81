// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceReplay.h"

#include <QRegularExpression>
#include <QStringList>

#include <utility>

namespace {

// Sent and received frames of a trace: seconds and gap, both with milliseconds, the direction,
// the name, the bytes in hex or "-", then a verdict after two spaces. A note of the program
// ("--", a retry and why) holds no frame.
const QRegularExpression
    FrameLine(QStringLiteral(R"(^ *(\d+)\.(\d{3}) +\+\d+\.\d{3}  (->|<-|--)  (\S+) +)"
                             R"((-|[0-9A-Fa-f]{2}(?: [0-9A-Fa-f]{2})*)(?:  (.*))?$)"));

qint64 Milliseconds(const QString& seconds, const QString& thousandths) {
    return seconds.toLongLong() * 1000 + thousandths.toLongLong();
}

// The boot loader's answers are read by the program after a pause of its own: the trace's time
// says when it looked, not when they came.
bool AnsweredAtOnce(const QString& name) {
    return name == QLatin1String("BootProbe") || name == QLatin1String("ServiceBoot");
}

// Bytes behind a whole reply in the same read.
bool ReadWithTheReplyBefore(const QString& verdict) {
    return verdict == QLatin1String("stray bytes after the reply");
}

// Bytes that came when the wait for the reply before had ended.
bool ReadAfterTheReplyBefore(const QString& verdict) {
    return verdict == QLatin1String("dropped while the line fell quiet") ||
           verdict == QLatin1String("stray bytes before the request, dropped");
}

} // namespace

bool ParseTrace(const QString& text, QList<ReplayStep>& steps, QString& error) {
    steps.clear();
    const QStringList lines = text.split(u'\n');
    bool inSession = false;
    qint64 sentAtMs = 0;
    for (int index = 0; index < lines.size(); ++index) {
        const QString& line = lines.at(index);
        if (line.trimmed().isEmpty())
            continue;
        if (line.startsWith(QLatin1String("# ")) && line.contains(QLatin1String(" trace, port "))) {
            inSession = false;
            continue;
        }
        const QRegularExpressionMatch match = FrameLine.match(line);
        if (!match.hasMatch()) {
            error = QStringLiteral("line %1 is not a line of a trace: %2").arg(index + 1).arg(line);
            return false;
        }
        if (match.captured(3) == QLatin1String("--"))
            continue;
        const qint64 atMs = Milliseconds(match.captured(1), match.captured(2));
        const QString name = match.captured(4);
        const QByteArray bytes = match.captured(5) == QLatin1String("-")
                                     ? QByteArray()
                                     : QByteArray::fromHex(match.captured(5).toLatin1());
        if (match.captured(3) == QLatin1String("->")) {
            steps.append(ReplayStep{index + 1, name, bytes, {}});
            sentAtMs = atMs;
            inSession = true;
        } else if (inSession && !bytes.isEmpty()) {
            QList<ReplayAnswer>& answers = steps.last().answers;
            const QString verdict = match.captured(6);
            if (ReadWithTheReplyBefore(verdict) && !answers.isEmpty()) {
                answers.last().bytes.append(bytes);
                continue;
            }
            const int delay =
                AnsweredAtOnce(steps.last().name) ? 0 : int(qMax<qint64>(0, atMs - sentAtMs));
            answers.append(ReplayAnswer{bytes, delay, ReadAfterTheReplyBefore(verdict)});
        }
    }
    if (steps.isEmpty()) {
        error = QStringLiteral("the trace holds no request");
        return false;
    }
    return true;
}

TraceReplay::TraceReplay(QList<ReplayStep> recorded, TrafficLog& trafficLog)
    : steps(std::move(recorded)), log(trafficLog) {}

void TraceReplay::receive(const QByteArray& bytes) {
    if (diverged)
        return;
    input.append(bytes);
    while (!input.isEmpty()) {
        if (next >= steps.size()) {
            diverge(QStringLiteral("request beyond the end of the trace (%1 requests): %2")
                        .arg(steps.size())
                        .arg(HexText(input)));
            return;
        }
        const ReplayStep& step = steps.at(next);
        const qsizetype compared = qMin(input.size(), step.request.size());
        if (input.left(compared) != step.request.left(compared)) {
            diverge(QStringLiteral("request %1 differs from line %2 of the trace: expected %3 "
                                   "(%4), got %5")
                        .arg(next + 1)
                        .arg(step.line)
                        .arg(HexText(step.request), step.name, HexText(input)));
            return;
        }
        if (input.size() < step.request.size())
            return; // the rest of the request is on its way
        input.remove(0, step.request.size());
        log.request(step.request, step.name);
        for (const ReplayAnswer& answer : step.answers) {
            log.reply(answer.bytes);
            Outgoing piece{answer.bytes, answer.delayMs};
            piece.afterRead = answer.readApart;
            if (send)
                send(piece);
        }
        ++next;
    }
}

void TraceReplay::diverge(const QString& what) {
    diverged = true;
    log.violation(what, input);
    if (violated)
        violated(what);
}
