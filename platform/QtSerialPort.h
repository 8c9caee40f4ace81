// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SerialPort.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#ifdef Q_OS_LINUX
#include <termios.h>
#endif

// SerialPort over QSerialPort. Device paths (also pseudo-terminals) are used as they are.
class QtSerialPort final : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject* parent = nullptr);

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
    void SetNotifyThreshold(int threshold) override;
    bool WaitUntilSent(int msecs) override;

    // What the user can do when the device exists but access is denied, from its mode and
    // group: join the group that may read and write it, or give it to such a group first.
    static QString AccessDeniedHelp(const QString& path);

private:
    void OnError(QSerialPort::SerialPortError error);
    void OnReadyRead();
    PortOpenFailure OpenFailure() const;
    QString LossReport() const;
    bool DriverQueueEmptied(const QDeadlineTimer& deadline);
    int DriverQueued() const;
    void AskForLowLatency();
    void KeepDriverCount();
    void SetDriverCount(int count);
    void FetchWaiting();

    QSerialPort m_port;
    QString m_name;
    int m_readLength = 0;
    int m_threshold = 0;
    bool m_fetching = false;
#ifdef Q_OS_LINUX
    termios m_settings{};   // as opened; only its VMIN is changed, and put back
    int m_driverCount = -1; // VMIN in force; -1 while closed
#endif
};
