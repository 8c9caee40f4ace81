// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>

#include <chrono>
#include <functional>
#include <list>
#include <thread>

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
    ~PtyPhone() {
        m_actors.clear(); // joined before the line goes
        Hangup();
    }
    void Hangup() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void Send(const QByteArray& bytes) const { QVERIFY(Sent(bytes)); }
    bool Sent(const QByteArray& bytes) const {
        return ::write(master, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Runs action on a thread of its own ms from now, while the program waits for the line;
    // no test macro may run there.
    void After(int ms, std::function<void()> action) {
        m_actors.emplace_back([ms, action = std::move(action)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            action();
        });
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

private:
    std::list<std::jthread> m_actors;
};
