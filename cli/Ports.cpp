// SPDX-License-Identifier: GPL-3.0-or-later
#include "Ports.h"

#include "CliSupport.h"

namespace {

// Picks the port that --port auto stands for and renders a serial port as a text line or a JSON
// object. ChooseAutoPort narrows the ports to USB adapters and returns either the single path or a
// refusal that lists the candidates through PortList and PortLine. Both renderings write ids
// through UsbId, four lower-case hex digits with leading zeros, so 0x403 reads 0403.
QString UsbId(quint16 id) {
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

// A default QJsonValue is null, so an unknown text is told apart from a known one.
QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Each entry brings its own line break in front, so the list can follow directly on a message's
// colon.
QString PortList(const QList<SystemPort>& ports) {
    QString list;
    for (const SystemPort& port : ports)
        list += QStringLiteral("\n  ") + PortLine(port);
    return list;
}

} // namespace

AutoPortChoice ChooseAutoPort(const QList<SystemPort>& ports) {
    QList<SystemPort> adapters;
    for (const SystemPort& port : ports) {
        if (port.IsUsb())
            adapters.append(port);
    }
    if (adapters.size() == 1)
        return {adapters.first().Path, {}, ExitSuccess};
    if (adapters.isEmpty()) {
        const QString none = QStringLiteral("--port auto: no USB serial adapter is plugged in");
        if (ports.isEmpty())
            return {std::nullopt, none + QStringLiteral(", and the system reports no serial port"),
                    ExitLinkFailure};
        return {std::nullopt,
                none + QStringLiteral("; the serial ports on this computer:") + PortList(ports),
                ExitLinkFailure};
    }
    // Lists the adapters only, as the choice is among them; with no adapter, all ports are shown
    // instead. The exit status differs too: ExitFailure here, ExitLinkFailure there.
    return {std::nullopt,
            QStringLiteral("--port auto: %1 USB serial adapters are plugged in; name one with "
                           "--port:")
                    .arg(adapters.size()) +
                PortList(adapters),
            ExitFailure};
}

QString PortLine(const SystemPort& port) {
    QStringList fields = {port.Path};
    // The dereference relies on IsUsb() holding only when VendorId is set. A missing product id
    // shows as 0000 here but as null in PortJson.
    if (port.IsUsb())
        fields.append(UsbId(*port.VendorId) + u':' + UsbId(port.ProductId.value_or(0)));
    for (const QString& text : {port.Maker, port.Product}) {
        if (!text.isEmpty())
            fields.append(text);
    }
    if (!port.SerialNumber.isEmpty())
        fields.append(QStringLiteral("serial ") + port.SerialNumber);
    if (!port.StableName.isEmpty())
        fields.append(port.StableName);
    return Printable(fields.join(QStringLiteral("  ")));
}

QJsonObject PortJson(const SystemPort& port) {
    return {{"path", port.Path},
            {"stable_name", TextOrNull(port.StableName)},
            {"maker", TextOrNull(port.Maker)},
            {"product", TextOrNull(port.Product)},
            {"vendor_id", port.VendorId ? QJsonValue(UsbId(*port.VendorId)) : QJsonValue()},
            {"product_id", port.ProductId ? QJsonValue(UsbId(*port.ProductId)) : QJsonValue()},
            {"serial_number", TextOrNull(port.SerialNumber)}};
}
