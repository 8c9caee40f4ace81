// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortWatcher.h"

#include <QTimer>

// Follows the system's ports by looking every two seconds. On Linux a look first compares
// the times the device folders last changed, so that a quiet system costs next to nothing;
// the ports are listed when they changed and once more a look later, when the device
// manager has told all about a new adapter.
class QtPortWatcher final : public PortWatcher {
    Q_OBJECT
public:
    static constexpr int LookIntervalMs = 2000;

    explicit QtPortWatcher(QObject* parent = nullptr);

    QList<SystemPort> Ports() const override { return m_ports; }

private:
    void Look();

    QTimer m_timer;
    QList<SystemPort> m_ports;
    QString m_devicesStamp;
    bool m_settling = false;
};
