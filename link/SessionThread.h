// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

class PhoneLink;
class SerialPort;

// Makes the port the link takes; called on the session's thread, which the port belongs to.
using PortMaker = std::function<SerialPort*()>;

// The phone link on a thread of its own, the one way both front ends reach the phone: the port
// is made there, the link lives there, and the jobs posted run there one after another. The
// front end hears back through queued calls of its own, so nothing of it waits for the phone.
// Stop is a flag that the jobs read between blocks.
class SessionThread {
public:
    explicit SessionThread(const PortMaker& makePort);
    // Waits for the jobs posted to end (a job still running is asked to stop first), within
    // JoinMs; then aborts the link's wait and gives it AbortedJoinMs more.
    ~SessionThread();
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;

    static constexpr int JoinMs = 10000;
    static constexpr int AbortedJoinMs = 2000;

    // Runs job on the session's thread once the jobs posted before it have ended.
    void Post(std::function<void(PhoneLink& link)> job);

    void AskToStop() { m_stop = true; }
    void ClearStop() { m_stop = false; }
    bool StopAsked() const { return m_stop; }
    // Ends the link's current wait at once, from any thread.
    void Abort();
    // The port as made, for tests that play the phone behind it; use it on the session's
    // thread, or while no job runs.
    SerialPort* Port() const { return m_port; }

private:
    QThread* m_thread;
    QObject* m_context; // lives on the thread: the jobs are queued calls of it
    PhoneLink* m_link = nullptr;
    SerialPort* m_port = nullptr;
    std::atomic_bool m_stop = false;
};
