// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// True when standard error is a terminal: only then is progress worth printing.
bool StandardErrorIsTerminal();

// While it lives, SIGINT and SIGTERM do not end the process: each one is counted and
// `onSignal` runs from the event loop, so a phone command can stop or unwind and clean up.
// The previous handlers come back when it is destroyed.
class InterruptWatcher : public QObject {
public:
    explicit InterruptWatcher(std::function<void()> onSignal);
    ~InterruptWatcher() override;

    // The first signal that came (SIGINT or SIGTERM), 0 while none has.
    int Signal() const;
    // How many have come.
    int Count() const;
    static QString SignalName(int signal);

private:
    // Runs onSignal when a signal has come since; the main thread's event loop calls it.
    void Deliver();

    std::function<void()> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};
