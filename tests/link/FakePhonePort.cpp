// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakePhonePort.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace {
qint64 NowNs() {
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs();
}
constexpr qint64 NsPerMs = 1000000;
} // namespace

void FakePhonePort::Deliver(const QByteArray& bytes) {
    // Chunks still on the schedule when the port is closed or lost come due later all the same,
    // and are dropped here.
    if (!m_open)
        return;
    m_received.append(bytes);
    m_delivered = true;
}

void FakePhonePort::Lose(const QString& reason) {
    // Bytes already received stay readable, but WaitForBytes checks for the loss before it looks
    // at them and so returns Lost.
    m_open = false;
    m_lossReason = reason;
}

void FakePhonePort::At(int ms, std::function<void()> action) {
    // NsPerMs is a qint64, so the product is 64 bits wide and a long delay does not overflow an
    // int.
    Schedule(NowNs() + ms * NsPerMs, std::move(action));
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
    m_lossReason.clear();
    return true;
}

void FakePhonePort::Close() {
    m_open = false;
}

void FakePhonePort::Write(const QByteArray& bytes) {
    if (!m_open)
        return;
    m_writes.append(bytes);
    // A queued empty answer still uses up its turn: the write gets silence and the responder is
    // not asked.
    if (!m_queue.isEmpty())
        Play(m_queue.takeFirst());
    else if (m_responder)
        Play(m_responder(bytes));
}

QByteArray FakePhonePort::Read() {
    // A read length of 1 hands out one byte per call; with other lengths a read takes everything
    // that is waiting.
    const QByteArray taken = m_readLength == 1 ? m_received.left(1) : m_received;
    m_received.remove(0, taken.size());
    return taken;
}

PortWait FakePhonePort::WaitForBytes(int count, QDeadlineTimer deadline) {
    // Bytes left from before this wait must reach count on their own; one chunk that comes during
    // it is enough.
    m_delivered = false;
    for (;;) {
        if (TakeInterrupt())
            return PortWait::Interrupted;
        if (!m_open)
            return PortWait::Lost;
        // It cannot count: the bytes of a chunk end the wait, however many they are.
        if (count > 0 && (m_delivered ? !m_received.isEmpty() : m_received.size() >= count))
            return PortWait::Ready;
        const qint64 deadlineNs =
            deadline.isForever() ? std::numeric_limits<qint64>::max() : deadline.deadlineNSecs();
        // An action due exactly at the deadline still runs, and so does one that was due before it
        // when the sleep ended late.
        if (!m_due.isEmpty() && m_due.first().AtNs <= deadlineNs) {
            if (!SleepUntil(m_due.first().AtNs))
                continue;
            // The action is off the list before it runs, so it may schedule further ones, as Play
            // does for the next chunk.
            m_due.takeFirst().Action();
            continue;
        }
        if (!SleepUntil(deadlineNs))
            continue;
        return PortWait::Deadline;
    }
}

void FakePhonePort::Interrupt() {
    const std::lock_guard lock(m_interruptLock);
    m_interrupted = true;
    m_interruptCame.notify_all();
}

bool FakePhonePort::TakeInterrupt() {
    const std::lock_guard lock(m_interruptLock);
    // Reading the flag also clears it, so one Interrupt ends one wait, even if it came before that
    // wait began.
    return std::exchange(m_interrupted, false);
}

bool FakePhonePort::SleepUntil(qint64 atNs) {
    std::unique_lock lock(m_interruptLock);
    // In steps of at most a second: a wait without end must not overflow the clock.
    constexpr qint64 StepNs = 1000 * NsPerMs;
    // With 2.5 seconds left it sleeps 1, 1 and 0.5 seconds. The flag is tested under the lock, so
    // an interrupt just before the sleep is not missed.
    for (qint64 left = atNs - NowNs(); left > 0 && !m_interrupted; left = atNs - NowNs())
        m_interruptCame.wait_for(lock, std::chrono::nanoseconds(std::min(left, StepNs)));
    return !m_interrupted;
}

bool FakePhonePort::WaitUntilSent(int) {
    m_waitedUntilSent = true;
    return true;
}

void FakePhonePort::Play(Answer answer) {
    if (answer.isEmpty())
        return;
    const Chunk next = answer.takeFirst();
    // Chained: the next chunk is due only once this one has arrived.
    Schedule(NowNs() + next.DelayMs * NsPerMs, [this, next, rest = std::move(answer)] {
        Deliver(next.Bytes);
        Play(rest);
    });
}

// Keeps m_due sorted by time, which is why WaitForBytes need look at its first entry only.
void FakePhonePort::Schedule(qint64 atNs, std::function<void()> action) {
    // Among actions due at the same time, the first scheduled runs first.
    const auto later = std::upper_bound(m_due.begin(), m_due.end(), atNs,
                                        [](qint64 at, const Due& due) { return at < due.AtNs; });
    m_due.insert(later, Due{atNs, std::move(action)});
}
