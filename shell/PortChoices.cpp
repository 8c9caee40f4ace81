#include "PortChoices.h"

#include "SystemPorts.h"

#include <QFileInfo>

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
    for (const SystemPort& port : ListSystemPorts()) {
        if (!IsListed(choices, port.Path))
            choices.append({QFileInfo(port.Path).fileName(), port.Path});
    }
    if (!extraPath.isEmpty() && !IsListed(choices, extraPath))
        choices.append({extraPath, extraPath});
    return choices;
}
