// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>

// One serial port that the system reports: built-in ports and USB adapters. Pseudo-terminals
// are never among them.
struct SystemPort {
    QString Path;       // what the serial port opens: /dev/ttyUSB0, or COM3 on Windows
    QString StableName; // the /dev/serial/by-id/ link to it, empty when there is none
    QString Maker;      // the adapter's manufacturer, empty when unknown
    QString Product;    // "FT232R USB UART", empty when unknown
    std::optional<quint16> VendorId;  // USB vendor and product ids: USB adapters only
    std::optional<quint16> ProductId;
    QString SerialNumber;

    bool IsUsb() const { return VendorId.has_value(); }
    bool operator==(const SystemPort&) const = default;
};

// Every serial port the system reports now, in its order.
QList<SystemPort> ListSystemPorts();
