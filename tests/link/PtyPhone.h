// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

// The far end of a pseudo-terminal, standing in for the phone.
struct PtyPhone {
    int master = -1;
    QString slavePath;

    PtyPhone() {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::close(slave);
        slavePath = QString::fromLocal8Bit(name);
    }
    ~PtyPhone() { Hangup(); }
    void Hangup() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void Send(const QByteArray& bytes) const {
        QVERIFY(::write(master, bytes.constData(), size_t(bytes.size())) == bytes.size());
    }
    // Everything the program has sent so far, waiting until `count` bytes are there.
    QByteArray Take(int count) const {
        QByteArray taken;
        while (taken.size() < count) {
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            taken.append(buffer, n);
        }
        return taken;
    }
};
