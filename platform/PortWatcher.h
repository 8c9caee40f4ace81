// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SystemPorts.h"

#include <QObject>

// The system's serial ports as they come and go. Watching only reads what the system
// reports about its devices: it never opens a port.
class PortWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The ports the system reports now, in its order.
    virtual QList<SystemPort> Ports() const = 0;

signals:
    // Ports() changed: a port appeared or went away, or what is known of one changed.
    void PortsChanged();
};
