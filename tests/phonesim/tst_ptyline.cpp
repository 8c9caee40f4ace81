// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual phone's end of the line, on a pseudo-terminal read as the program reads its port.
#include "PtyLine.h"

#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int BoundMs = 5000;

// What waits to be read, once the terminal has taken in all that was written (polling waits
// for that).
int Unread(int fd) {
    pollfd looking{fd, POLLIN, 0};
    ::poll(&looking, 1, 0);
    int unread = 0;
    return ioctl(fd, FIONREAD, &unread) == 0 ? unread : -1;
}

} // namespace

class PtyLineTest : public QObject {
    Q_OBJECT
private slots:
    // Two replies sent at once come in one read, unless the second waits for the program to
    // have read the first.
    void pieceHeldUntilTheOneBeforeIsRead() {
        PtyLine line(0, NoiseSettings{});
        QString error;
        QVERIFY2(line.open(error), qPrintable(error));
        const int port =
            ::open(line.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(port >= 0);
        const QByteArray reply = QByteArray::fromHex("1402160303");
        Outgoing second{reply};
        second.afterRead = true;
        // Both are due at once: written in these calls, unless held.
        line.send(Outgoing{reply});
        line.send(second);
        QCOMPARE(Unread(port), int(reply.size()));
        char bytes[16];
        QCOMPARE(::read(port, bytes, sizeof bytes), ssize_t(reply.size()));
        QTRY_COMPARE_WITH_TIMEOUT(Unread(port), int(reply.size()), BoundMs);
        ::close(port);
    }
};

QTEST_GUILESS_MAIN(PtyLineTest)
#include "tst_ptyline.moc"
