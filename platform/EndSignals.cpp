// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends at -1 mean that no pair is open; the constructor takes a Pair[0] of 0 or more as
// another object already catching.
int Pair[2] = {-1, -1};
constexpr int Caught[] = {SIGTERM, SIGINT, SIGHUP};

void SetAction(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Caught)
        sigaction(signal, &action, nullptr);
}

void OnSignal(int signal) {
    // Only what is safe in a signal handler: the next signal ends the program at once.
    SetAction(SIG_DFL);
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(Pair[1], &byte, 1);
}

} // namespace

EndSignals::EndSignals(QObject* parent) : QObject(parent) {
    if (Pair[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0)
        return;
    m_notifier = new QSocketNotifier(Pair[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::Read);
    // Last, since OnSignal may run from here on and needs the pair open.
    SetAction(OnSignal);
}

EndSignals::~EndSignals() {
    if (!m_notifier)
        return;
    // Before the ends are closed: OnSignal would otherwise write to a closed descriptor, or to one
    // reused for something else.
    SetAction(SIG_DFL);
    delete m_notifier;
    for (int& end : Pair) {
        ::close(end);
        // Lets a later EndSignals open a new pair.
        end = -1;
    }
}

void EndSignals::Read() {
    char byte = 0;
    if (::read(Pair[0], &byte, 1) == 1)
        emit EndAsked(int(byte));
}
