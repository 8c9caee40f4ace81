// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SerialPort.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#include <atomic>

#ifdef Q_OS_LINUX
#include <termios.h>
#endif

// SerialPort over QSerialPort. Device paths (also pseudo-terminals) are used as they are.
// On Linux a wait sleeps in poll() on the port's descriptor and an eventfd that Interrupt()
// writes to; the driver's own count (VMIN) keeps it asleep until the bytes asked for are
// there, and QSerialPort then takes them in.
class QtSerialPort final : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject* parent = nullptr);
    ~QtSerialPort() override;

    // "COM1" to "COM4" stand for the first four serial devices of the system.
    static QString SystemPortPath(const QString& name);

    bool ApplySettings(const QString& settings) override;
    void SetPortName(const QString& name) override;
    QString PortName() const override { return m_name; }
    bool Open(PortOpenFailure& whyNot) override;
    void Close() override;
    bool IsOpen() const override { return m_port.isOpen(); }
    void ClearReceiveBuffer() override;
    void SetReadLength(int length) override { m_readLength = length; }
    void Write(const QByteArray& bytes) override;
    QByteArray Read() override;
    PortWait WaitForBytes(int count, QDeadlineTimer deadline) override;
    void Interrupt() override;
    QString LossReason() const override { return m_lossReason; }
    bool WaitUntilSent(int msecs) override;

    // What the user can do when the device exists but access is denied, from its mode and
    // group: join the group that may read and write it, or give it to such a group first.
    static QString AccessDeniedHelp(const QString& path);

private:
    void OnError(QSerialPort::SerialPortError error);
    void Lose(const QString& reason);
    PortOpenFailure OpenFailure() const;
    QString LossReport() const;
    bool DriverQueueEmptied(const QDeadlineTimer& deadline);
    int DriverQueued() const;
    void AskForLowLatency();
    void KeepDriverCount();
    void SetDriverCount(int count);
    // One sleep of a wait: Ready once the line has brought something (or taken what was
    // still to write), whether or not it is enough.
    PortWait Sleep(int count, const QDeadlineTimer& deadline);
    bool TakeInterrupt();

    QSerialPort m_port;
    QString m_name;
    QString m_lossReason;
    int m_readLength = 0;
#ifdef Q_OS_LINUX
    termios m_settings{};   // as opened; only its VMIN is changed, and put back
    int m_driverCount = -1; // VMIN in force; -1 while closed
    int m_wake = -1;        // eventfd: Interrupt() counts it up, the wait takes it
#else
    std::atomic<bool> m_interrupted = false;
#endif
};
