// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SerialPort.h"

#include <QList>

#include <condition_variable>
#include <functional>
#include <mutex>

// A serial port with a scripted phone behind it, played inside the link's own waits. Every
// write is answered by the next queued answer, or by the responder once the queue is empty.
// An answer arrives in chunks, each after its delay (counted from the chunk before), and a
// wait that takes one in ends with it, as a port that cannot count: so tests choose exactly
// which bytes a single read of the link takes in. A wait sleeps until the next chunk or
// action is due or its deadline passes, whichever comes first; the decision is made by the
// times they are due, not by when the sleep ended. Interrupt() may be called from any thread.
class FakePhonePort final : public SerialPort {
    Q_OBJECT
public:
    struct Chunk {
        QByteArray Bytes;
        int DelayMs = 0;
    };
    using Answer = QList<Chunk>;
    using Responder = std::function<Answer(const QByteArray& written)>;

    using SerialPort::SerialPort;

    void QueueAnswer(Answer answer) { m_queue.append(std::move(answer)); }
    void QueueReply(const QByteArray& bytes) { QueueAnswer({Chunk{bytes}}); }
    void QueueSilence() { QueueAnswer({}); }
    void SetResponder(Responder responder) { m_responder = std::move(responder); }
    // Bytes arrive now, as from the line.
    void Deliver(const QByteArray& bytes);
    // The device goes away now; reason: what the system reported, if anything.
    void Lose(const QString& reason = {});
    // Runs action in the wait that is under way ms from now, or else in the next one: what
    // happens while the link waits (a click, the device pulled).
    void At(int ms, std::function<void()> action);
    void FailOpenWith(const PortOpenFailure& whyNot) { m_openFailure = whyNot; }
    // True while chunks of an answer (or actions) are still to come.
    bool StillAnswering() const { return !m_due.isEmpty(); }

    const QList<QByteArray>& Writes() const { return m_writes; }
    QByteArray AllWritten() const;
    QByteArray Waiting() const { return m_received; }
    const QString& Settings() const { return m_settings; }
    bool WaitedUntilSent() const { return m_waitedUntilSent; }

    bool ApplySettings(const QString& settings) override;
    void SetPortName(const QString& name) override { m_name = name; }
    QString PortName() const override { return m_name; }
    bool Open(PortOpenFailure& whyNot) override;
    void Close() override;
    bool IsOpen() const override { return m_open; }
    void ClearReceiveBuffer() override { m_received.clear(); }
    void SetReadLength(int length) override { m_readLength = length; }
    void Write(const QByteArray& bytes) override;
    QByteArray Read() override;
    PortWait WaitForBytes(int count, QDeadlineTimer deadline) override;
    void Interrupt() override;
    QString LossReason() const override { return m_lossReason; }
    bool WaitUntilSent(int msecs) override;

private:
    struct Due {
        qint64 AtNs; // on QDeadlineTimer's clock
        std::function<void()> Action;
    };
    void Play(Answer answer);
    void Schedule(qint64 atNs, std::function<void()> action);
    // Sleeps until atNs on the deadline's clock; false when Interrupt() came first.
    bool SleepUntil(qint64 atNs);
    bool TakeInterrupt();

    QList<Answer> m_queue;
    Responder m_responder;
    QList<Due> m_due; // in the order they are due
    QList<QByteArray> m_writes;
    QByteArray m_received;
    QString m_settings;
    QString m_name;
    QString m_lossReason;
    PortOpenFailure m_openFailure;
    bool m_open = false;
    bool m_waitedUntilSent = false;
    bool m_delivered = false; // bytes came during the wait under way
    int m_readLength = 0;
    std::mutex m_interruptLock;
    std::condition_variable m_interruptCame;
    bool m_interrupted = false;
};
