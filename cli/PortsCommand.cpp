// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliSupport.h"
#include "Commands.h"
#include "Ports.h"

#include <QFileInfo>
#include <QJsonArray>

// Prints the serial ports the system reports, as text lines or as one JSON document. A device
// named with --port is added to the list unless it is already there under another name. The
// formatting is left to PortLine and PortJson, so both outputs show the same ports in the same
// order.
int RunPortsCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Lists the serial ports the system reports, one per line: the device path, then for\n"
        "a USB adapter its vendor and product ids, maker, product and serial number, and the\n"
        "stable name under /dev/serial/by-id/ when there is one. --port auto in the phone\n"
        "commands takes the one USB adapter listed here. A device the system does not report\n"
        "(a pseudo-terminal) is listed as well when --port names it.");
    const QCommandLineOption port("port", "Also list this device (it must exist).", "DEV");
    const QCommandLineOption json = JsonOption();
    parser.addOptions({port, json});
    if (const auto exitStatus = ParseCommandArguments(
            parser, "ports", arguments, {"dravemot-cli ports", "dravemot-cli ports --json"}))
        return *exitStatus;
    if (!parser.positionalArguments().isEmpty())
        return FailUsage("ports", "unexpected argument \"" + parser.positionalArguments()[0] + '"');

    QList<SystemPort> ports = ListSystemPorts();
    if (parser.isSet(port)) {
        const QString path = parser.value(port);
        // This check also keeps the comparison below sound: canonicalFilePath() is empty for a
        // missing file, so two missing paths would count as equal.
        if (!QFileInfo::exists(path))
            return Fail(Printable(path) + QStringLiteral(": there is no such device"));
        const bool listed = std::any_of(ports.cbegin(), ports.cend(), [&](const SystemPort& p) {
            // Compares with links resolved, so a name under /dev/serial/by-id/ that points to
            // /dev/ttyUSB0 is not listed a second time.
            return QFileInfo(p.Path).canonicalFilePath() == QFileInfo(path).canonicalFilePath();
        });
        if (!listed) {
            // Only the path is known, so the text line shows nothing else.
            SystemPort given;
            given.Path = path;
            ports.append(given);
        }
    }
    if (parser.isSet(json)) {
        QJsonArray array;
        for (const SystemPort& each : ports)
            array.append(PortJson(each));
        PrintJson({{"ports", array}});
        return ExitSuccess;
    }
    // The note goes to standard error, so a script reading the list gets empty output; having no
    // ports still counts as success.
    if (ports.isEmpty())
        StandardError() << ToolName << ": the system reports no serial port" << Qt::endl;
    for (const SystemPort& each : ports)
        StandardOutput() << PortLine(each) << '\n';
    return ExitSuccess;
}
