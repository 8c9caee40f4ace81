#include "PtyLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int BitsPerByte = 10; // start bit, 8 data bits, stop bit
constexpr int HangUpDrainMs = 2000;

QString SystemError(const char* step) {
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

PtyLine::PtyLine(int paceBaud, QObject* parent) : QObject(parent), baud(paceBaud) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &PtyLine::transmit);
}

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
    reader = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(reader, &QSocketNotifier::activated, this, &PtyLine::readMaster);
    return true;
}

void PtyLine::send(const Outgoing& piece) {
    queue.append(piece);
    if (queue.size() == 1 && !timer.isActive())
        transmit();
}

void PtyLine::readMaster() {
    char bytes[4096];
    const ssize_t count = ::read(master, bytes, sizeof bytes);
    if (count > 0)
        emit received(QByteArray(bytes, count));
}

void PtyLine::transmit() {
    while (!queue.isEmpty() && master >= 0) {
        const Outgoing& piece = queue.first();
        if (!delayDone && piece.delayMs > 0) {
            delayDone = true;
            timer.start(piece.delayMs);
            return;
        }
        if (offset == 0)
            paceClock.start();
        delayDone = true;
        const int chunk = nextChunkSize(piece);
        writeMaster(piece.bytes.mid(offset, chunk));
        offset += chunk;
        if (offset < piece.bytes.size()) {
            timer.start(1);
            return;
        }
        const bool hangUp = piece.hangUp;
        queue.removeFirst();
        offset = 0;
        delayDone = false;
        if (hangUp) {
            hangUpWhenRead();
            return;
        }
    }
}

// With pacing, no more bytes than the line could have carried since the piece began.
int PtyLine::nextChunkSize(const Outgoing& piece) const {
    qsizetype chunk = piece.bytes.size() - offset;
    if (baud > 0) {
        const qint64 carried = paceClock.nsecsElapsed() * baud / BitsPerByte / 1000000000 + 1;
        chunk = std::clamp<qsizetype>(carried - offset, 0, chunk);
    }
    if (piece.bytewise)
        chunk = std::min<qsizetype>(chunk, 1);
    return int(chunk);
}

void PtyLine::writeMaster(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(master, bytes.constData() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            std::fprintf(stderr, "dravemot-phonesim: line full, %d bytes dropped\n",
                         int(bytes.size() - done));
            return;
        }
        done += count;
    }
}

// Closing the master throws away what the program has not read yet, so the last reply is
// given a moment to be taken first.
void PtyLine::hangUpWhenRead() {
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
    timer.stop();
    delete reader;
    reader = nullptr;
    if (master >= 0)
        ::close(master);
    if (slave >= 0)
        ::close(slave);
    master = slave = -1;
}
