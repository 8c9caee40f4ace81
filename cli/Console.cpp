// SPDX-License-Identifier: GPL-3.0-or-later
#include "Console.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <io.h>
// Tells whether standard error is a terminal and, on Unix, turns SIGINT and SIGTERM into a
// callback run from the Qt event loop. The handler records the signal and writes one byte to a
// pipe; a notifier on the pipe's read end then calls Deliver, which runs the callback. Counters,
// pipe and saved handlers are shared by the whole process, so two watchers must not live at the
// same time.
bool StandardErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}
#else
bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}
#endif

namespace {
// Atomic: the phone session's thread reads them as the handler sets them.
std::atomic<int> caughtSignal = 0;
std::atomic<int> signalCount = 0;
// A lock could be held by the very thread the signal interrupts, and the handler would then wait
// for it forever.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets them");
} // namespace

#ifdef Q_OS_UNIX
namespace {
// The self-pipe: the handler only writes one byte, the event loop does the rest.
int wakePipe[2] = {-1, -1};
struct sigaction previousInt;
struct sigaction previousTerm;

void OnSignal(int signal) {
    int none = 0;
    // Stores the signal only while none is stored: SIGINT followed by SIGTERM leaves SIGINT here
    // and a count of 2.
    caughtSignal.compare_exchange_strong(none, signal);
    ++signalCount;
    const char byte = 1;
    // A full pipe makes this fail instead of block, which loses nothing: the bytes already waiting
    // wake the event loop.
    [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
}
} // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> onSignal)
    : m_onSignal(std::move(onSignal)) {
    caughtSignal = 0;
    signalCount = 0;
    // Without a pipe no handler is installed and m_notifier stays null, which tells the destructor
    // there is nothing to undo.
    if (pipe(wakePipe) != 0)
        return;
    for (const int end : wakePipe)
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptWatcher::Deliver);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

InterruptWatcher::~InterruptWatcher() {
    if (!m_notifier)
        return;
    // The old handlers go back first, so that OnSignal cannot write to a pipe end that is already
    // closed.
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    delete m_notifier;
    for (int& end : wakePipe) {
        close(end);
        end = -1;
    }
}

void InterruptWatcher::Deliver() {
    char bytes[16];
    bool came = false;
    // Empties the pipe, so several signals may end in one callback; Count() still has their
    // number. The non-blocking read end lets the loop finish.
    while (read(wakePipe[0], bytes, sizeof bytes) > 0)
        came = true;
    if (came && m_onSignal)
        m_onSignal();
}
#else
// Elsewhere Ctrl+C ends the process as it always does; nothing is saved half.
InterruptWatcher::InterruptWatcher(std::function<void()> onSignal)
    : m_onSignal(std::move(onSignal)) {}
InterruptWatcher::~InterruptWatcher() = default;
void InterruptWatcher::Deliver() {}
#endif

int InterruptWatcher::Signal() const {
    return caughtSignal;
}

int InterruptWatcher::Count() const {
    return signalCount;
}

QString InterruptWatcher::SignalName(int signal) {
    return signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
}
