// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemPorts.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

// /dev/serial/by-id/ holds a link per adapter whose name stays the same across plug-ins.
QString StableNameOf(const QString& path) {
#ifdef Q_OS_LINUX
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    const QString device = QFileInfo(path).canonicalFilePath();
    // The links in by-id lead to device files, which QDir::Files alone leaves out; QDir::System
    // brings them in. A missing folder gives an empty list, so the name stays empty.
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files)) {
        // A path that leads nowhere has an empty canonical name. Without the first test, an
        // unresolved device would match a dangling link.
        if (!device.isEmpty() && link.canonicalFilePath() == device)
            return link.absoluteFilePath();
    }
#else
    Q_UNUSED(path)
#endif
    return {};
}

SystemPort FromInfo(const QSerialPortInfo& info) {
    SystemPort port;
#ifdef Q_OS_WIN
    // The plain "COM3"; systemLocation() would give it with the device prefix.
    port.Path = info.portName();
#else
    port.Path = info.systemLocation();
#endif
    port.StableName = StableNameOf(info.systemLocation());
    port.Maker = info.manufacturer();
    port.Product = info.description();
    // An id of 0 is told apart from no id by leaving the optional unset, which is what IsUsb()
    // goes by.
    if (info.hasVendorIdentifier())
        port.VendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier())
        port.ProductId = info.productIdentifier();
    port.SerialNumber = info.serialNumber();
    return port;
}

} // namespace

QList<SystemPort> ListSystemPorts() {
    QList<SystemPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append(FromInfo(info));
    return ports;
}
