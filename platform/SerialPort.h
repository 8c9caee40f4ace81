// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

// Why a port could not be opened, for the user: what happened, then what to do about it.
struct PortOpenFailure {
    QString What; // "The port /dev/ttyUSB0 cannot be opened: there is no such device."
    QString Help; // "Serial ports on this computer: /dev/ttyS0."
};

// How a wait on the port ended.
enum class PortWait {
    Ready,       // bytes can be read
    Deadline,    // the deadline passed first
    Lost,        // the device went away (or the port is not open); the port is closed
    Interrupted, // Interrupt() was called
};

// The serial line as the phone link needs it. One implementation talks to a real port,
// the tests use a scripted fake phone. A port belongs to the thread that uses it, and waits
// by blocking that thread: no event loop is needed. Only Interrupt() may be called from
// elsewhere.
class SerialPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialPort() override = default;

    // Line settings such as "57600,N,8,1"; false when the text cannot be understood.
    virtual bool ApplySettings(const QString& settings) = 0;
    // "COM1" to "COM4" or a device path.
    virtual void SetPortName(const QString& name) = 0;
    virtual QString PortName() const = 0;
    // False when the port could not be opened; whyNot then says why.
    virtual bool Open(PortOpenFailure& whyNot) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void ClearReceiveBuffer() = 0;
    // 0: a read takes every byte taken in so far; 1: a read takes at most one byte.
    virtual void SetReadLength(int length) = 0;
    // Hands the bytes to the driver; what it cannot take at once goes out during the next wait.
    virtual void Write(const QByteArray& bytes) = 0;
    // What WaitForBytes() has taken in from the line.
    virtual QByteArray Read() = 0;
    // Blocks until at least count bytes can be read (a port that cannot count ends the wait
    // as soon as bytes come), the deadline passes, the device goes away, or Interrupt() is
    // called. Bytes that wait already end it at once. count 0: no byte ends it, a pause that
    // only the loss and an interrupt end early.
    virtual PortWait WaitForBytes(int count, QDeadlineTimer deadline) = 0;
    // Thread-safe: ends the wait in progress with Interrupted, or else the next one.
    virtual void Interrupt() = 0;
    // What the system reported for the loss of the device; empty when it reported nothing.
    virtual QString LossReason() const = 0;
    // Blocks until every written byte has left the port, at most msecs; false when they did not.
    // Bytes still waiting are thrown away by Close(), which never waits for them.
    virtual bool WaitUntilSent(int msecs) = 0;
};
