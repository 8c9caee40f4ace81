#include "PortChoices.h"

#include <QSerialPortInfo>

static QString ComDevicePath(int number) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(number);
#else
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
}

static bool IsListed(const QList<PortChoice>& choices, const QString& path) {
    for (const PortChoice& choice : choices) {
        if (choice.DevicePath == path)
            return true;
    }
    return false;
}

QList<PortChoice> PortChoices(const QString& extraPath) {
    QList<PortChoice> choices;
    for (int number = 1; number <= 4; ++number)
        choices.append({QStringLiteral("COM%1").arg(number), ComDevicePath(number)});
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (!IsListed(choices, info.systemLocation()))
            choices.append({info.portName(), info.systemLocation()});
    }
    if (!extraPath.isEmpty() && !IsListed(choices, extraPath))
        choices.append({extraPath, extraPath});
    return choices;
}
