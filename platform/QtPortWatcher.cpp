// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtPortWatcher.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// When the device folders last changed: a device node or an adapter's stable name came or
// went. Empty where there is no such folder to look at: then every look lists the ports.
QString DevicesStamp() {
    QString stamp;
#ifdef Q_OS_LINUX
    for (const char* folder : {"/dev", "/dev/serial/by-id"}) {
        const QFileInfo info(QString::fromLatin1(folder));
        stamp += QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char(' ');
    }
#endif
    return stamp;
}

} // namespace

QtPortWatcher::QtPortWatcher(QObject* parent)
    : PortWatcher(parent), m_ports(ListSystemPorts()), m_devicesStamp(DevicesStamp()) {
    m_timer.setInterval(LookIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &QtPortWatcher::Look);
    m_timer.start();
}

void QtPortWatcher::Look() {
    const QString stamp = DevicesStamp();
    const bool changed = stamp.isEmpty() || stamp != m_devicesStamp;
    if (!changed && !m_settling)
        return;
    m_settling = changed;
    m_devicesStamp = stamp;
    QList<SystemPort> ports = ListSystemPorts();
    if (ports == m_ports)
        return;
    m_ports = std::move(ports);
    emit PortsChanged();
}
