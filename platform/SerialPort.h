// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Why a port could not be opened, for the user: what happened, then what to do about it.
struct PortOpenFailure {
    QString What; // "The port /dev/ttyUSB0 cannot be opened: there is no such device."
    QString Help; // "Serial ports on this computer: /dev/ttyS0."
};

// The serial line as the phone link needs it. One implementation talks to a real port,
// the tests use a scripted fake phone.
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
    // 0: a read takes every byte received so far; 1: a read takes at most one byte.
    virtual void SetReadLength(int length) = 0;
    virtual void Write(const QByteArray& bytes) = 0;
    virtual QByteArray Read() = 0;
    // N >= 1: DataArrived is emitted once at least N bytes wait (a port that cannot count
    // notifies sooner); 0: no notifications. Bytes that wait when it is lowered to 1 or more
    // can be read at once, without a notification of their own.
    virtual void SetNotifyThreshold(int threshold) = 0;
    // Blocks until every written byte has left the port, at most msecs; false when they did not.
    // Bytes still waiting are thrown away by Close(), which never waits for them.
    virtual bool WaitUntilSent(int msecs) = 0;

signals:
    void DataArrived();
    // The device went away (adapter pulled, other end closed); the port is already closed.
    // reason: what the system reported for the loss, empty when it reported nothing.
    void PortLost(const QString& reason);
};
