// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SerialPort.h"

#include <QList>

#include <functional>

// A serial port with a scripted phone behind it, all in the test's own thread. Every write is
// answered by the next queued answer, or by the responder once the queue is empty. An answer
// arrives in chunks, each on its own pass of the event loop (after its delay), so tests can
// choose exactly which bytes a single read of the link takes in.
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
    // The device goes away; reason: what the system reported, if anything.
    void Lose(const QString& reason = {});
    void FailOpenWith(const PortOpenFailure& whyNot) { m_openFailure = whyNot; }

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
    void SetNotifyThreshold(int threshold) override { m_threshold = threshold; }
    bool WaitUntilSent(int msecs) override;

private:
    void Play(Answer answer);

    QList<Answer> m_queue;
    Responder m_responder;
    QList<QByteArray> m_writes;
    QByteArray m_received;
    QString m_settings;
    QString m_name;
    PortOpenFailure m_openFailure;
    bool m_open = false;
    bool m_waitedUntilSent = false;
    int m_readLength = 0;
    int m_threshold = 0;
};
