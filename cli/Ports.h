// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SystemPorts.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What --port takes to mean the one USB serial adapter plugged in.
inline const QString AutoPortName = QStringLiteral("auto");

struct AutoPortChoice {
    std::optional<QString> Path; // the adapter's device path, when there is exactly one
    QString Refusal;             // otherwise why not, followed by the ports there are
    int ExitStatus = 0;          // and the exit status of that refusal
};

// The one USB adapter among the ports, or a refusal with the list when there are none or
// several.
AutoPortChoice ChooseAutoPort(const QList<SystemPort>& ports);

// "/dev/ttyUSB0  0403:6001  FTDI  FT232R USB UART  serial A10K  /dev/serial/by-id/usb-...":
// the path, then what is known of it, empty fields left out.
QString PortLine(const SystemPort& port);
// The same facts for --json: snake_case fields, null where nothing is known.
QJsonObject PortJson(const SystemPort& port);
