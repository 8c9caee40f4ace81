// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SystemPorts.h"

#include <QList>
#include <QString>

struct PortChoice {
    QString Text;       // shown in the port list
    QString DevicePath; // what the serial port opens

    bool operator==(const PortChoice&) const = default;
};

// "COM1" to "COM4" (on Linux /dev/ttyS0 to /dev/ttyS3), then every other serial port the
// system reports, then extraPath when given and not listed yet.
QList<PortChoice> PortChoices(const QList<SystemPort>& system, const QString& extraPath);

// The list shown after the system's ports changed to system. Entries keep their order and
// take their new texts; a port that went away is dropped unless it is kept (the one selected);
// a port that came is put after the entry it follows in PortChoices(system, extraPath).
QList<PortChoice> FollowSystemPorts(const QList<PortChoice>& shown, const QList<SystemPort>& system,
                                    const QString& extraPath, const QString& kept);

// "/dev/ttyUSB0 — FT232R USB UART": USB adapters show their product beside the path.
QString PortText(const SystemPort& port);
