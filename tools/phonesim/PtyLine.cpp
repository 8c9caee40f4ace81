// SPDX-License-Identifier: GPL-3.0-or-later
#include "PtyLine.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr qint64 BitsPerByte = 10; // start bit, 8 data bits, stop bit
constexpr qint64 NsPerMs = 1000000;
constexpr qint64 NsPerS = 1000000000;
constexpr qint64 BytewiseGapNs = NsPerMs; // without a pace, so each byte is a read of its own
// A PC serial port's receive FIFO hands bytes on in groups (a 16550A at its usual trigger
// level of 8), so a paced reply goes out in such groups, each once its last byte is due.
constexpr qsizetype FifoBytes = 8;
constexpr int HangUpDrainMs = 2000;
// How often a piece that waits for the program to read what came before looks again.
constexpr qint64 ReadPollNs = NsPerMs / 4;
// A phone drops what it holds of a request after this long without a byte: well below the
// 150 ms after which the program sends a request again, so that the second never lands on the
// rest of a spoiled first.
constexpr int QuietMs = 80;

QString SystemError(const char* step) {
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(strerror(errno)));
}

// The clock timerfd runs on, so due times can be handed to it as they are.
qint64 NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * NsPerS + now.tv_nsec;
}

} // namespace

PtyLine::PtyLine(int paceBaud, const NoiseSettings& noise, QObject* parent)
    : QObject(parent), baud(std::max(paceBaud, 0)), lineNoise(noise) {}

PtyLine::~PtyLine() {
    close();
}

bool PtyLine::open(QString& error) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = SystemError("cannot create a pseudo-terminal");
        return false;
    }
    path = QString::fromLocal8Bit(ptsname(master));
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    termios settings{};
    if (slave < 0 || tcgetattr(slave, &settings) != 0) {
        error = SystemError("cannot open the pseudo-terminal's slave");
        return false;
    }
    // Raw from the start, so no byte of a frame is ever taken as a line control.
    cfmakeraw(&settings);
    cfsetspeed(&settings, B57600);
    if (tcsetattr(slave, TCSANOW, &settings) != 0 ||
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        error = SystemError("cannot set up the pseudo-terminal");
        return false;
    }
    // A timerfd rather than a QTimer: due times in nanoseconds, never a millisecond late.
    timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd < 0) {
        error = SystemError("cannot create the line's timer");
        return false;
    }
    reader = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(reader, &QSocketNotifier::activated, this, &PtyLine::readMaster);
    timerNotifier = new QSocketNotifier(timerFd, QSocketNotifier::Read, this);
    connect(timerNotifier, &QSocketNotifier::activated, this, &PtyLine::onTimer);
    quietTimer = new QTimer(this);
    quietTimer->setSingleShot(true);
    connect(quietTimer, &QTimer::timeout, this, &PtyLine::lookForQuiet);
    return true;
}

void PtyLine::send(const Outgoing& piece) {
    const qint64 sentAt = actingNs >= 0 ? actingNs : NowNs();
    bool spoiled = false;
    const QList<LineNoise::Piece> crossing = lineNoise.cross(piece.bytes, spoiled);
    // A stall splits the piece: the rest follows that much later, the hang-up after the last.
    for (qsizetype k = 0; k < crossing.size(); ++k) {
        Outgoing part = piece;
        part.bytes = crossing[k].bytes;
        part.hangUp = piece.hangUp && k == crossing.size() - 1;
        if (part.bytes.isEmpty() && !part.hangUp && crossing.size() > 1)
            continue;
        outbox.append(Leaving{part, sentAt, -1, 0, crossing[k].stallMs * NsPerMs});
    }
    transmitDue(NowNs());
    armTimer();
}

void PtyLine::readMaster() {
    char bytes[4096];
    const ssize_t count = ::read(master, bytes, sizeof bytes);
    if (count <= 0)
        return;
    bool spoiled = false;
    const QList<LineNoise::Piece> crossing = lineNoise.cross(QByteArray(bytes, count), spoiled);
    if (baud == 0 && crossing.size() == 1 && inbox.isEmpty()) {
        emit received(crossing.first().bytes, spoiled);
        quietTimer->start(QuietMs);
        return;
    }
    // Bytes written back to back queue up on the line behind each other, after any stall.
    qint64 due = std::max(NowNs(), inFreeNs);
    for (const LineNoise::Piece& piece : crossing) {
        due += piece.stallMs * NsPerMs;
        if (baud > 0)
            due += piece.bytes.size() * BitsPerByte * NsPerS / baud;
        inbox.append(Arriving{piece.bytes, due, spoiled});
    }
    inFreeNs = due;
    armTimer();
}

void PtyLine::onTimer() {
    quint64 expirations = 0;
    [[maybe_unused]] const ssize_t got = ::read(timerFd, &expirations, sizeof expirations);
    const qint64 now = NowNs();
    deliverArrived(now);
    transmitDue(now);
    armTimer();
}

void PtyLine::deliverArrived(qint64 now) {
    while (!inbox.isEmpty() && inbox.first().dueNs <= now && master >= 0) {
        const Arriving arrived = inbox.takeFirst();
        // The phone acts when the bytes have arrived, not when this wake-up came round.
        actingNs = arrived.dueNs;
        if (!arrived.bytes.isEmpty())
            emit received(arrived.bytes, arrived.spoiled);
        actingNs = -1;
        quietTimer->start(QuietMs);
    }
}

// Quiet only when nothing is on its way either: neither due nor waiting to be read.
void PtyLine::lookForQuiet() {
    int waiting = 0;
    if (master < 0)
        return;
    if (!inbox.isEmpty() || (ioctl(master, FIONREAD, &waiting) == 0 && waiting > 0)) {
        quietTimer->start(QuietMs);
        return;
    }
    emit quiet();
}

void PtyLine::transmitDue(qint64 now) {
    while (!outbox.isEmpty() && master >= 0 && !hangingUp) {
        Leaving& leaving = outbox.first();
        const QByteArray& bytes = leaving.piece.bytes;
        if (leaving.startNs < 0)
            leaving.startNs = std::max(leaving.sentAtNs + leaving.piece.delayMs * NsPerMs,
                                       outFreeNs + leaving.stallNs);
        if (leaving.startNs > now || heldForRead(leaving, now))
            return;
        while (leaving.offset < bytes.size()) {
            const qsizetype end = groupEnd(leaving);
            if (byteDueNs(leaving, end - 1) > now)
                return;
            writeMaster(bytes.constData() + leaving.offset, end - leaving.offset);
            leaving.offset = end;
        }
        outFreeNs = bytes.isEmpty() ? leaving.startNs : byteDueNs(leaving, bytes.size() - 1);
        const bool hangUp = leaving.piece.hangUp;
        outbox.removeFirst();
        if (hangUp) {
            hangUpWhenRead();
            return;
        }
    }
}

bool PtyLine::unreadByProgram() const {
    if (slave < 0)
        return false;
    // The count lags a write until the terminal has taken the bytes in; polling waits for that.
    pollfd looking{slave, POLLIN, 0};
    ::poll(&looking, 1, 0);
    int unread = 0;
    return ioctl(slave, FIONREAD, &unread) == 0 && unread > 0;
}

// A piece the program took in a read of its own waits until the bytes before it have been
// read, so that the two never come in one read; a program that reads no more holds it only
// as long as a hang-up waits.
bool PtyLine::heldForRead(Leaving& leaving, qint64 now) const {
    if (!leaving.piece.afterRead || leaving.offset > 0)
        return false;
    if (leaving.readByNs < 0)
        leaving.readByNs = now + HangUpDrainMs * NsPerMs;
    if (now >= leaving.readByNs || !unreadByProgram())
        return false;
    leaving.startNs = now + ReadPollNs;
    return true;
}

// The bytes that go out in one write together with the next one.
qsizetype PtyLine::groupEnd(const Leaving& leaving) const {
    const qsizetype size = leaving.piece.bytes.size();
    const qsizetype group = leaving.piece.bytewise ? 1 : baud > 0 ? FifoBytes : size;
    return std::min((leaving.offset / group + 1) * group, size);
}

// Paced, a byte is due when its stop bit has crossed the line.
qint64 PtyLine::byteDueNs(const Leaving& leaving, qsizetype index) const {
    if (baud > 0)
        return leaving.startNs + (index + 1) * BitsPerByte * NsPerS / baud;
    return leaving.startNs + (leaving.piece.bytewise ? index * BytewiseGapNs : 0);
}

void PtyLine::armTimer() {
    if (timerFd < 0)
        return;
    qint64 next = -1;
    if (!inbox.isEmpty())
        next = inbox.first().dueNs;
    if (!outbox.isEmpty() && !hangingUp) {
        const Leaving& leaving = outbox.first();
        const qint64 due = leaving.offset < leaving.piece.bytes.size()
                               ? byteDueNs(leaving, groupEnd(leaving) - 1)
                               : leaving.startNs;
        next = next < 0 ? due : std::min(next, due);
    }
    itimerspec when{};
    if (next >= 0) {
        // An absolute time already past fires at once; zero would disarm instead.
        next = std::max<qint64>(next, 1);
        when.it_value.tv_sec = time_t(next / NsPerS);
        when.it_value.tv_nsec = long(next % NsPerS);
    }
    timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &when, nullptr);
}

void PtyLine::writeMaster(const char* bytes, qsizetype count) {
    qsizetype done = 0;
    while (done < count) {
        const ssize_t written = ::write(master, bytes + done, size_t(count - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            std::fprintf(stderr, "dravemot-phonesim: line full, %d bytes dropped\n",
                         int(count - done));
            return;
        }
        done += written;
    }
}

// Closing the master throws away what the program has not read yet, so the last reply is
// given a moment to be taken first.
void PtyLine::hangUpWhenRead() {
    hangingUp = true;
    QElapsedTimer waited;
    waited.start();
    auto* poller = new QTimer(this);
    connect(poller, &QTimer::timeout, this, [this, poller, waited] {
        int unread = 0;
        if (slave >= 0 && ioctl(slave, FIONREAD, &unread) == 0 && unread > 0 &&
            waited.elapsed() < HangUpDrainMs)
            return;
        poller->deleteLater();
        close();
        emit hungUp();
    });
    poller->start(5);
}

void PtyLine::close() {
    delete reader;
    reader = nullptr;
    delete timerNotifier;
    timerNotifier = nullptr;
    inbox.clear();
    outbox.clear();
    for (int* fd : {&master, &slave, &timerFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}
