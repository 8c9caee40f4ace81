// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortChoices.h"

namespace {

QString ComDevicePath(int number) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(number);
#else
    // These devices count from 0, so number 1 gives /dev/ttyS0 and number 4 gives /dev/ttyS3.
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
}

// Entries are matched by device path, not by text, as the text of one port can differ between
// lists; -1 means not found.
qsizetype IndexOf(const QList<PortChoice>& choices, const QString& path) {
    for (qsizetype i = 0; i < choices.size(); ++i) {
        if (choices.at(i).DevicePath == path)
            return i;
    }
    return -1;
}

} // namespace

QString PortText(const SystemPort& port) {
    if (port.IsUsb() && !port.Product.isEmpty())
        return port.Path + QStringLiteral(" — ") + port.Product;
    return port.Path;
}

QList<PortChoice> PortChoices(const QList<SystemPort>& system, const QString& extraPath) {
    QList<PortChoice> choices;
    for (int number = 1; number <= 4; ++number)
        choices.append({QStringLiteral("COM%1").arg(number), ComDevicePath(number)});
    for (const SystemPort& port : system) {
        // A system port at /dev/ttyS0 is already there as "COM1" and keeps that text.
        if (IndexOf(choices, port.Path) < 0)
            choices.append({PortText(port), port.Path});
    }
    if (!extraPath.isEmpty() && IndexOf(choices, extraPath) < 0)
        choices.append({extraPath, extraPath});
    return choices;
}

QList<PortChoice> FollowSystemPorts(const QList<PortChoice>& shown, const QList<SystemPort>& system,
                                    const QString& extraPath, const QString& kept) {
    const QList<PortChoice> wanted = PortChoices(system, extraPath);
    QList<PortChoice> result;
    for (const PortChoice& choice : shown) {
        const qsizetype at = IndexOf(wanted, choice.DevicePath);
        if (at >= 0)
            result.append(wanted.at(at));
        else if (choice.DevicePath == kept)
            result.append(choice);
    }
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (IndexOf(result, wanted.at(i).DevicePath) >= 0)
            continue;
        // The entry before it in wanted is already in result, placed by the first loop or an
        // earlier round. With A, K, C shown, K kept and A, B, C wanted, B goes in right after A:
        // A, B, K, C. The first entry gets -1 and so lands at 0.
        const qsizetype after = i == 0 ? -1 : IndexOf(result, wanted.at(i - 1).DevicePath);
        result.insert(after + 1, wanted.at(i));
    }
    return result;
}
