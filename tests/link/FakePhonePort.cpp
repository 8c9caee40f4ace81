// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakePhonePort.h"

#include <QTimer>

void FakePhonePort::Deliver(const QByteArray& bytes) {
    if (!m_open)
        return;
    m_received.append(bytes);
    if (m_threshold > 0)
        emit DataArrived();
}

void FakePhonePort::Lose(const QString& reason) {
    m_open = false;
    emit PortLost(reason);
}

QByteArray FakePhonePort::AllWritten() const {
    QByteArray all;
    for (const QByteArray& write : m_writes)
        all.append(write);
    return all;
}

bool FakePhonePort::ApplySettings(const QString& settings) {
    m_settings = settings;
    return true;
}

bool FakePhonePort::Open(PortOpenFailure& whyNot) {
    if (!m_openFailure.What.isEmpty()) {
        whyNot = m_openFailure;
        return false;
    }
    m_open = true;
    return true;
}

void FakePhonePort::Close() {
    m_open = false;
}

void FakePhonePort::Write(const QByteArray& bytes) {
    if (!m_open)
        return;
    m_writes.append(bytes);
    if (!m_queue.isEmpty())
        Play(m_queue.takeFirst());
    else if (m_responder)
        Play(m_responder(bytes));
}

QByteArray FakePhonePort::Read() {
    const QByteArray taken = m_readLength == 1 ? m_received.left(1) : m_received;
    m_received.remove(0, taken.size());
    return taken;
}

bool FakePhonePort::WaitUntilSent(int) {
    m_waitedUntilSent = true;
    return true;
}

void FakePhonePort::Play(Answer answer) {
    if (answer.isEmpty())
        return;
    const Chunk next = answer.takeFirst();
    // Chained: the next chunk is scheduled only once this one has arrived.
    QTimer::singleShot(next.DelayMs, this, [this, next, rest = std::move(answer)] {
        Deliver(next.Bytes);
        Play(rest);
    });
}
