#pragma once

#include "SerialPort.h"

#include <QSerialPort>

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
    bool Open(QString& whyNot) override;
    void Close() override;
    bool IsOpen() const override { return m_port.isOpen(); }
    void ClearReceiveBuffer() override;
    void SetReadLength(int length) override { m_readLength = length; }
    void Write(const QByteArray& bytes) override;
    QByteArray Read() override;
    void SetNotifyThreshold(int threshold) override { m_threshold = threshold; }
    bool WaitUntilSent(int msecs) override;

private:
    void OnError(QSerialPort::SerialPortError error);
    void OnReadyRead();
    QString OpenFailureText() const;
    void AskForLowLatency();

    QSerialPort m_port;
    QString m_name;
    int m_readLength = 0;
    int m_threshold = 0;
};
