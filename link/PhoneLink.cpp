#include "PhoneLink.h"

#include "SerialPort.h"

#include <QDeadlineTimer>
#include <QEventLoop>

#include <algorithm>
#include <utility>

namespace {
QString Within(int ms) {
    return ms % 1000 == 0 ? QStringLiteral("within %1 s").arg(ms / 1000)
                          : QStringLiteral("within %1 ms").arg(ms);
}
} // namespace

PhoneLink::PhoneLink(SerialPort* port, QObject* parent) : QObject(parent), m_port(port) {
    m_port->setParent(this);
    for (QTimer* timer : {&m_waitTimer, &m_silenceTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_waitTimer, &QTimer::timeout, this, [this] {
        m_timeoutFlag = true;
        WakeUp();
    });
    connect(&m_silenceTimer, &QTimer::timeout, this, [this] {
        m_silenceOver = true;
        WakeUp();
    });
    connect(m_port, &SerialPort::DataArrived, this, &PhoneLink::WakeUp);
    connect(m_port, &SerialPort::PortLost, this, [this](const QString& reason) {
        m_lostReason = reason;
        WakeUp();
    });
}

PhoneLink::~PhoneLink() = default;

void PhoneLink::Open(const QString& portName) {
    m_port->Close();
    m_failure.reset();
    m_lostReason.reset();
    m_aborted = false;
    m_readState = 0;
    m_receiver.Reset();
    m_port->SetReadLength(0);
    m_port->SetNotifyThreshold(0);
    m_port->ApplySettings(QString::fromLatin1(LineSettings));
    m_port->SetPortName(portName);
    QString whyNot;
    if (!m_port->Open(whyNot))
        throw LinkError(whyNot, LinkFailure::PortNotOpened);
    m_port->ClearReceiveBuffer();
    m_sinceOpen.start();
}

void PhoneLink::Close() {
    m_port->SetNotifyThreshold(0);
    m_port->Close();
}

bool PhoneLink::IsOpen() const {
    return m_port->IsOpen();
}

void PhoneLink::Abort() {
    m_aborted = true;
    WakeUp();
}

void PhoneLink::ServiceExchange(const QByteArray& request, const QueryDef& query,
                                std::optional<int> timeoutMs) {
    m_port->SetNotifyThreshold(1);
    SetReadLength(0);
    WriteBytes(request, query);
    Arm();
    const int bound = query.Slow ? m_bounds.SlowReplyMs : m_bounds.ReplyMs;
    if (timeoutMs)
        m_timeoutFlag = false;
    const WaitEnd end = WaitForReply(query, timeoutMs, bound);
    if (end != WaitEnd::Silence)
        return;
    if (!timeoutMs)
        Fail(query, LinkFailure::NoReply, Within(bound));
    // A timed wait that reached its bound has certainly passed its time-out as well.
    m_timeoutFlag = true;
}

void PhoneLink::WaitThroughInterim(const QueryDef& query) {
    const QDeadlineTimer run(m_bounds.InterimRunMs, Qt::PreciseTimer);
    while (m_receiver.SubCode == InterimSubCode) {
        if (run.hasExpired())
            Fail(query, LinkFailure::NoReply, Within(m_bounds.InterimRunMs));
        // A phone may send its next reply right behind the 0x50: those bytes, taken in with
        // it, are the start of that reply and must not be dropped with it.
        const QByteArray behind = m_receiver.Buffer.mid(m_receiver.Length + 3);
        m_port->SetNotifyThreshold(1);
        Arm();
        m_receiver.Take(behind);
        const int remaining = int(std::max<qint64>(1, run.remainingTime()));
        if (WaitForReply(query, std::nullopt, remaining) == WaitEnd::Silence)
            Fail(query, LinkFailure::NoReply, Within(m_bounds.InterimRunMs));
    }
}

void PhoneLink::TimedPause(int ms, const QueryDef& during) {
    m_timeoutFlag = false;
    m_waitTimer.start(ms);
    while (!m_timeoutFlag) {
        if (m_aborted || m_lostReason) {
            m_waitTimer.stop();
            ThrowIfEnded(during);
        }
        RunLoop();
    }
}

void PhoneLink::SetReadLength(int length) {
    m_port->SetReadLength(length);
}

void PhoneLink::WriteBytes(const QByteArray& bytes, const QueryDef& during) {
    if (m_failure)
        throw *m_failure;
    ThrowIfEnded(during);
    if (!m_port->IsOpen())
        Fail(during, LinkFailure::PortLost, QStringLiteral("the port is not open"));
    Trace(TraceDirection::Sent, bytes);
    m_port->Write(bytes);
}

QByteArray PhoneLink::ReadBytes() {
    const QByteArray bytes = m_port->Read();
    if (!bytes.isEmpty())
        Trace(TraceDirection::Received, bytes);
    return bytes;
}

bool PhoneLink::WaitUntilSent() {
    return m_port->WaitUntilSent(m_bounds.SendMs);
}

void PhoneLink::Fail(const QueryDef& query, LinkFailure reason, const QString& detail) {
    if (!m_failure)
        m_failure = LinkError(ErrorText(query), reason, detail);
    throw *m_failure;
}

void PhoneLink::Arm() {
    // Armed and cleared before the first event is pumped, so no byte of the reply is missed.
    m_readState = 1;
    m_receiver.Reset();
}

void PhoneLink::Disarm() {
    m_waitTimer.stop();
    m_silenceTimer.stop();
    m_port->SetNotifyThreshold(0);
    m_readState = 0;
}

void PhoneLink::TakeArrived() {
    const QByteArray bytes = ReadBytes();
    if (bytes.isEmpty())
        return;
    m_receiver.Take(bytes);
    m_silenceTimer.start(); // the bound counts silence, not the whole reply
}

PhoneLink::WaitEnd PhoneLink::WaitForReply(const QueryDef& query, std::optional<int> timeoutMs,
                                           int boundMs) {
    struct DisarmOnExit {
        PhoneLink* link;
        ~DisarmOnExit() { link->Disarm(); }
    } disarm{this};
    m_silenceOver = false;
    m_silenceTimer.start(boundMs);
    if (timeoutMs)
        m_waitTimer.start(*timeoutMs);
    // Bytes that came before this wait (late or surplus replies) are the start of this reply.
    TakeArrived();
    for (;;) {
        ThrowIfEnded(query);
        if (m_receiver.Status != ReceiveStatus::Pending)
            return WaitEnd::Reply;
        if (timeoutMs && m_timeoutFlag && m_receiver.Buffer.isEmpty())
            return WaitEnd::TimedOut;
        if (m_silenceOver)
            return WaitEnd::Silence;
        RunLoop();
        TakeArrived();
    }
}

void PhoneLink::RunLoop() {
    QEventLoop loop;
    QEventLoop* outer = std::exchange(m_loop, &loop);
    loop.exec();
    m_loop = outer;
}

void PhoneLink::WakeUp() {
    if (m_loop)
        m_loop->quit();
}

void PhoneLink::ThrowIfEnded(const QueryDef& query) {
    if (m_aborted)
        Fail(query, LinkFailure::Aborted);
    if (m_lostReason)
        Fail(query, LinkFailure::PortLost, *m_lostReason);
}

void PhoneLink::Trace(TraceDirection direction, const QByteArray& bytes) {
    if (m_trace)
        m_trace(TraceEvent{direction, bytes, m_sinceOpen.isValid() ? m_sinceOpen.elapsed() : 0});
}
