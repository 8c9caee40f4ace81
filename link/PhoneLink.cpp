// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneLink.h"

#include "SerialPort.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <utility>

namespace {
// Command, length and header check: checked before the rest of a reply is awaited.
constexpr int HeaderBytes = 3;
} // namespace

PhoneLink::PhoneLink(SerialPort* port, QObject* parent) : QObject(parent), m_port(port) {
    m_port->setParent(this);
}

PhoneLink::~PhoneLink() = default;

void PhoneLink::Open(const QString& portName) {
    m_port->Close();
    m_failure.reset();
    m_lostReason.reset();
    m_lastWritten.clear();
    m_late.reset();
    m_aborted = false;
    m_receiver.Reset();
    m_port->SetReadLength(0);
    m_port->ApplySettings(QString::fromLatin1(LineSettings));
    m_port->SetPortName(portName);
    PortOpenFailure whyNot;
    if (!m_port->Open(whyNot))
        throw LinkError(whyNot.What, LinkFailure::PortNotOpened, whyNot.Help);
    m_port->ClearReceiveBuffer();
    m_sinceOpen.start();
    Trace(TraceDirection::Opened, {}, portName, QString::fromLatin1(LineSettings));
}

void PhoneLink::Close() {
    m_port->Close();
}

bool PhoneLink::IsOpen() const {
    return m_port->IsOpen();
}

void PhoneLink::Abort() {
    m_aborted = true;
    m_port->Interrupt();
}

ReplyEnd PhoneLink::ServiceExchange(const QByteArray& request, const QueryDef& query,
                                    std::optional<int> timeoutMs, std::optional<int> firstByteMs) {
    SetReadLength(0);
    if (Retrying())
        DropWaiting(query, QStringLiteral("stray bytes before the request, dropped"));
    WriteBytes(request, query);
    ++m_counts.Exchanges;
    Arm();
    // The time-out of a timed query ends the wait for the first byte; the bound is for the rest.
    const int firstByte = timeoutMs ? m_bounds.ReplyMs : firstByteMs.value_or(ReplyBoundMs(query));
    if (timeoutMs)
        m_timeoutFlag = false;
    const ReplyEnd end = WaitForReply(query, timeoutMs, firstByte, GapMs(firstByte));
    // Set only now: during the wait above it still named the query before, so that wait could
    // drop that query's late reply.
    m_late = end == ReplyEnd::TimedOut ? std::optional(query) : std::nullopt;
    // A timed wait that reached its bound has certainly passed its time-out as well.
    if (timeoutMs && (end == ReplyEnd::NoReply || end == ReplyEnd::BrokenOff))
        m_timeoutFlag = true;
    return end;
}

ReplyEnd PhoneLink::WaitForNextReply(const QueryDef& query, int boundMs) {
    // The next reply may have come in the same read as the one before: keep its bytes.
    const QByteArray following = m_receiver.Buffer.mid(m_receiver.Length + 3);
    Arm();
    m_receiver.Take(following);
    return WaitForReply(query, std::nullopt, boundMs, GapMs(boundMs));
}

int PhoneLink::ReplyBoundMs(const QueryDef& query) const {
    return query.Slow ? m_bounds.SlowReplyMs : m_bounds.ReplyMs;
}

int PhoneLink::GapMs(int boundMs) const {
    return Retrying() ? m_bounds.BrokenReplyGapMs : boundMs;
}

void PhoneLink::LetLineFallQuiet(const QueryDef& query) {
    struct DrainOnExit {
        PhoneLink* link;
        ~DrainOnExit() {
            link->m_draining = false;
        }
    } drain{this};
    m_draining = true;
    m_drained.clear();
    // Bytes the port holds are taken first: they may have come just now.
    CatchUp();
    const QDeadlineTimer bound(m_bounds.ReplyMs, Qt::PreciseTimer);
    // Quiet counts from the last byte heard, which may lie before this wait.
    while (!QuietFor(m_bounds.BrokenReplyGapMs)) {
        ThrowIfEnded(query);
        if (bound.hasExpired())
            Fail(query, LinkFailure::UnusableReply,
                 QStringLiteral("the line does not fall quiet ") + WithinText(m_bounds.ReplyMs));
        if (Block(1, std::min(QuietAt(m_bounds.BrokenReplyGapMs), bound)) == PortWait::Ready)
            TakeArrived();
    }
    if (!m_drained.isEmpty())
        Trace(TraceDirection::Received, m_drained, TraceNameOf(query),
              QStringLiteral("dropped while the line fell quiet"), m_heardAtMs);
    m_port->ClearReceiveBuffer();
}

void PhoneLink::DropWaiting(const QueryDef& query, const QString& why) {
    // What the driver holds is taken in first, so that the trace shows it.
    Block(1, QDeadlineTimer(0));
    const QByteArray waiting = ReadPort();
    if (!waiting.isEmpty())
        Trace(TraceDirection::Received, waiting, TraceNameOf(query), why);
    // Also what the driver holds that the port has not fetched yet.
    m_port->ClearReceiveBuffer();
}

void PhoneLink::TimedPause(int ms, const QueryDef& during) {
    const QDeadlineTimer until(ms, Qt::PreciseTimer);
    ThrowIfEnded(during);
    while (Block(0, until) != PortWait::Deadline)
        ThrowIfEnded(during);
}

void PhoneLink::SetReadLength(int length) {
    m_port->SetReadLength(length);
}

void PhoneLink::WriteBytes(const QByteArray& bytes, const QueryDef& during) {
    if (m_failure)
        throw *m_failure;
    m_lastWritten = bytes;
    ThrowIfEnded(during);
    if (!m_port->IsOpen())
        FailLost(during, QStringLiteral("the port is not open"));
    Trace(TraceDirection::Sent, bytes, TraceNameOf(during));
    m_port->Write(bytes);
}

QByteArray PhoneLink::ReadBytes(const QueryDef& during) {
    // What has come is taken in from the driver; a lost port ends the next wait.
    Block(1, QDeadlineTimer(0));
    const QByteArray bytes = ReadPort();
    if (!bytes.isEmpty())
        Trace(TraceDirection::Received, bytes, TraceNameOf(during));
    return bytes;
}

QByteArray PhoneLink::ReadPort() {
    const QByteArray bytes = m_port->Read();
    if (!bytes.isEmpty())
        ++m_reads;
    return bytes;
}

bool PhoneLink::WaitUntilSent() {
    return m_port->WaitUntilSent(m_bounds.SendMs);
}

void PhoneLink::Fail(const QueryDef& query, LinkFailure reason, const QString& detail, int tries) {
    if (!m_failure)
        m_failure = LinkError(ErrorText(query), reason, detail, tries);
    throw *m_failure;
}

void PhoneLink::NoteRetry(const QueryDef& query, int retry, int of, const QString& why) {
    ++m_counts.Retries;
    TraceNote(query, QStringLiteral("retry %1 of %2: %3").arg(retry).arg(of).arg(why));
}

void PhoneLink::NoteRecovered(int retries) {
    m_counts.Recovered += retries;
    if (retries > 0 && !m_toldUnreliable && LineUnreliable(CommandCounts())) {
        m_toldUnreliable = true;
        if (m_onUnreliableLine)
            m_onUnreliableLine(CommandCounts());
    }
}

bool LineUnreliable(const LinkCounts& counts) {
    // A share of a few exchanges says nothing: three spoiled replies in a row happen.
    constexpr qint64 FewRetries = 3;
    constexpr qint64 EnoughExchanges = 100;
    constexpr qint64 PercentUnreliable = 2;
    return counts.Recovered >= FewRetries && counts.Exchanges >= EnoughExchanges &&
           counts.Recovered * 100 > counts.Exchanges * PercentUnreliable;
}

void PhoneLink::TraceNote(const QueryDef& query, const QString& text) {
    Trace(TraceDirection::Note, {}, TraceNameOf(query), text);
}

void PhoneLink::FailLost(const QueryDef& during, const QString& report) {
    if (!m_failure) {
        const QString doing = DoingText(during, RequestBlockId(m_lastWritten));
        const QString reported =
            report.isEmpty() ? QStringLiteral("the device was unplugged or closed") : report;
        m_failure = LinkError(
            QStringLiteral("The connection to the phone was lost (%1).").arg(m_port->PortName()),
            LinkFailure::PortLost, doing + QStringLiteral(": ") + reported);
    }
    throw *m_failure;
}

void PhoneLink::Arm() {
    m_receiver.Reset();
}

void PhoneLink::TakeArrived() {
    // Read on until nothing is left: a read of one byte at a time takes a reply in pieces.
    for (QByteArray bytes = ReadPort(); !bytes.isEmpty(); bytes = ReadPort()) {
        m_heard.start(); // the bound counts silence, not the whole reply
        m_heardAtMs = SinceOpenMs();
        if (m_draining) {
            m_drained.append(bytes);
            continue;
        }
        const bool began = m_receiver.Buffer.isEmpty();
        m_receiver.Take(bytes);
        // Once the reply has begun, silence is measured against the gap.
        if (began && m_gapMs < m_silenceBoundMs)
            m_silenceBoundMs = m_gapMs;
        DropLateReply();
        if (m_receiver.Status != ReceiveStatus::Pending)
            return;
    }
}

// A whole frame with the command and sub-code of the timed query before, which had no byte in
// its time, is that query's late reply: set aside, and the bytes behind it taken in afresh.
// Two tries of one query (LinkQuery) share their sub-code: a late reply counts for the next.
void PhoneLink::DropLateReply() {
    const auto answers = [this](const std::optional<QueryDef>& query) {
        return query && m_receiver.Command == query->Command &&
               m_receiver.SubCode == query->SubCode;
    };
    if (m_receiver.Status != ReceiveStatus::Complete || !answers(m_late) || answers(m_awaited))
        return;
    const qsizetype frameSize = m_receiver.Length + 3;
    Trace(TraceDirection::Received, m_receiver.Buffer.first(frameSize), TraceNameOf(*m_late),
          QStringLiteral("late reply, dropped"), m_heardAtMs);
    const QByteArray following = m_receiver.Buffer.sliced(frameSize);
    m_late.reset();
    m_receiver.Reset();
    m_receiver.Take(following);
}

// Once the header has been checked the port is asked for nothing less than the whole frame.
// The header itself is always taken in as soon as it is there, so that a wrong header check
// (a corrupted length byte, typically) ends the wait at once. A reply that stops short is
// read when the wait's time-out or bound comes; bytes come back to back, so what waits there
// unasked at the bound belongs to a reply that stopped.
int PhoneLink::ExpectedBytes() const {
    const qsizetype have = m_receiver.Buffer.size();
    // The first bytes tell the length; a port's receive FIFO usually brings several at once.
    if (m_draining || have == 0)
        return 1;
    const qsizetype until = have >= HeaderBytes ? m_receiver.Length + 3 : HeaderBytes;
    return int(std::max<qsizetype>(until - have, 1));
}

// Takes in the bytes the port holds below what the wait asked for, before the wait decides.
void PhoneLink::CatchUp() {
    if (Block(1, QDeadlineTimer(0)) == PortWait::Ready)
        TakeArrived();
}

PortWait PhoneLink::Block(int count, const QDeadlineTimer& deadline) {
    for (;;) {
        if (m_aborted)
            return PortWait::Interrupted;
        const PortWait end = m_port->WaitForBytes(count, deadline);
        switch (end) {
        case PortWait::Lost:
            if (!m_lostReason)
                m_lostReason = m_port->LossReason();
            return end;
        case PortWait::Interrupted:
            // Left over from an abort before the port was opened again: nothing to end.
            if (!m_aborted)
                continue;
            return end;
        case PortWait::Deadline:
            if (!deadline.hasExpired())
                continue;
            return end;
        case PortWait::Ready:
            return end;
        }
    }
}

QDeadlineTimer PhoneLink::QuietAt(qint64 boundMs) const {
    constexpr qint64 NsPerMs = 1000000;
    QDeadlineTimer at(Qt::PreciseTimer);
    at.setPreciseRemainingTime(0, std::max<qint64>(0, boundMs * NsPerMs - m_heard.nsecsElapsed()),
                               Qt::PreciseTimer);
    return at;
}

bool PhoneLink::QuietFor(qint64 boundMs) const {
    return QuietAt(boundMs).hasExpired();
}

ReplyEnd PhoneLink::WaitForReply(const QueryDef& query, std::optional<int> timeoutMs,
                                 int firstByteMs, int gapMs) {
    struct ForgetOnExit {
        PhoneLink* link;
        ~ForgetOnExit() { link->m_awaited.reset(); }
    } forget{this};
    m_awaited = query;
    m_gapMs = gapMs;
    m_heard.start();
    m_heardAtMs = SinceOpenMs();
    m_silenceBoundMs = m_receiver.Buffer.isEmpty() ? firstByteMs : gapMs;
    const QDeadlineTimer timeout =
        timeoutMs ? QDeadlineTimer(*timeoutMs, Qt::PreciseTimer) : QDeadlineTimer::Forever;
    bool silenceOver = false;
    // Bytes that came before this wait (late or surplus replies) are the start of this reply.
    TakeArrived();
    for (;;) {
        if (m_aborted || m_lostReason) {
            TraceReply(query, [this] {
                return m_aborted ? QStringLiteral("aborted") : QStringLiteral("port lost");
            });
            ThrowIfEnded(query);
        }
        if (m_receiver.Status != ReceiveStatus::Pending) {
            TraceReply(query, [&] {
                // A timed query's reply that came whole only after its time is passed over.
                const bool late =
                    timeoutMs && m_timeoutFlag && m_receiver.Status == ReceiveStatus::Complete;
                return late ? QStringLiteral("came after the %1 ms time-out").arg(*timeoutMs)
                            : m_receiver.VerdictFor(query);
            });
            return ReplyEnd::Reply;
        }
        if (timeoutMs && m_timeoutFlag && m_receiver.Buffer.isEmpty()) {
            TraceReply(query, [&] { return QStringLiteral("no reply ") + WithinText(*timeoutMs); });
            return ReplyEnd::TimedOut;
        }
        if (silenceOver) {
            if (m_receiver.Buffer.isEmpty()) {
                TraceReply(query,
                           [&] { return QStringLiteral("no reply ") + WithinText(firstByteMs); });
                return ReplyEnd::NoReply;
            }
            TraceReply(query, [&] { return m_receiver.VerdictFor(query); });
            return ReplyEnd::BrokenOff;
        }
        // Bytes do not move the deadline on; it looks at when the last one came once it passes.
        const bool timing = timeoutMs && !m_timeoutFlag;
        const QDeadlineTimer quiet = QuietAt(m_silenceBoundMs);
        const PortWait end = Block(ExpectedBytes(), timing ? std::min(quiet, timeout) : quiet);
        if (end == PortWait::Ready) {
            TakeArrived();
        } else if (end == PortWait::Deadline) {
            if (timing && timeout.hasExpired())
                m_timeoutFlag = true;
            CatchUp();
            silenceOver = m_receiver.Status == ReceiveStatus::Pending && QuietFor(m_silenceBoundMs);
        }
    }
}

void PhoneLink::TraceReply(const QueryDef& query, const std::function<QString()>& verdict) {
    if (!m_trace)
        return;
    const QByteArray& buffer = m_receiver.Buffer;
    const bool complete = m_receiver.Status == ReceiveStatus::Complete;
    const qsizetype frameSize = complete ? m_receiver.Length + 3 : buffer.size();
    const qint64 at = buffer.isEmpty() ? SinceOpenMs() : m_heardAtMs;
    Trace(TraceDirection::Received, buffer.first(frameSize), TraceNameOf(query), verdict(), at);
    // Behind an interim reply the real one may have begun: WaitForNextReply() takes it in.
    const bool carried = complete && query.Interim && m_receiver.SubCode == InterimSubCode;
    if (buffer.size() > frameSize && !carried)
        Trace(TraceDirection::Received, buffer.sliced(frameSize), TraceNameOf(query),
              QStringLiteral("stray bytes after the reply"), at);
}

void PhoneLink::ThrowIfEnded(const QueryDef& query) {
    if (m_aborted)
        Fail(query, LinkFailure::Aborted);
    if (m_lostReason)
        FailLost(query, *m_lostReason);
}

void PhoneLink::Trace(TraceDirection direction, const QByteArray& bytes, const QString& name,
                      const QString& verdict, std::optional<qint64> atMs) {
    if (m_trace)
        m_trace(TraceEvent{direction, bytes, atMs.value_or(SinceOpenMs()), name, verdict});
}

qint64 PhoneLink::SinceOpenMs() const {
    return m_sinceOpen.isValid() ? m_sinceOpen.elapsed() : 0;
}
