// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// What `dravemot-cli doctor` finds on a Linux system: the usual reasons why a serial port does
// not answer, each checked on its own and told in one line with what to do about it. Everything
// is read from files (sysfs, /proc, the udev database and rules) below one root, so that tests
// can hand it a tree of their own.

enum class Verdict {
    Ok,
    Note,    // worth knowing, but nothing that keeps the port from working
    Problem, // a reason why the port may not work
    Skipped, // does not apply, or could not be checked
};

struct CheckLine {
    QString Check;  // "access", "in_use", "modemmanager", "brltty", "driver", ...
    QString Device; // the port it is about, empty for the system as a whole
    Verdict Result = Verdict::Ok;
    QString Text;
    QString Fix; // what to do; empty when nothing is to be done

    friend bool operator==(const CheckLine&, const CheckLine&) = default;
};

// "PROBLEM  access         /dev/ttyUSB0: ...  Fix: ...".
QString CheckLineText(const CheckLine& line);
QJsonObject CheckLineJson(const CheckLine& line);

// Who runs the tool: the groups of this login and the groups the user is in now, which differ
// until the user logs in again after joining one.
struct UserFacts {
    uint Uid = 0;
    QString Name;
    QList<uint> SessionGroups;
    QList<uint> ConfiguredGroups;
    static UserFacts Current();
};

// A device node as stat() and access() see it.
struct NodeFacts {
    bool Exists = false;
    uint Mode = 0; // permission bits
    uint Uid = 0;
    uint Gid = 0;
    QString OwnerName;
    QString GroupName;
    bool Accessible = false; // the user may read and write it
    static NodeFacts Of(const QString& path);
};

// What sysfs tells about one serial device.
struct AdapterFacts {
    QString Name;         // "ttyUSB0"
    QString DevicePath;   // "/dev/ttyUSB0", as the system names it
    bool InSysfs = false; // a serial device the kernel knows
    QString Driver;       // "ftdi_sio"
    QString UsbDevice;    // the USB device's sysfs name ("1-2"); empty: no USB adapter
    std::optional<quint16> VendorId;
    std::optional<quint16> ProductId;
    QString Product; // "FT232R USB UART"
    std::optional<int> LatencyTimerMs;
    std::optional<quint32> PortFlags; // the port's flags, where the driver shows them
    QString DevNumbers;               // "188:0"
    bool IsUsb() const { return !UsbDevice.isEmpty(); }
};

struct UsbDeviceFacts {
    QString Name; // "1-2"
    quint16 VendorId = 0;
    quint16 ProductId = 0;
    QString Product;
};

struct ProcessFacts {
    int Pid = 0;
    QString Name; // its comm
};

// A line of brltty's udev rules that names a USB vendor and product id.
struct RuleClaim {
    quint16 VendorId = 0;
    quint16 ProductId = 0;
    QString File; // the rules file's name
    int Line = 0;
};

// The system below a root ("/" for the real one).
class SystemLook {
public:
    explicit SystemLook(QString root = QStringLiteral("/"));

    // A path as the system names it, where it is read from.
    QString Under(const QString& systemPath) const;
    // The system's name of a path read from (the root taken off), for comparisons.
    QString SystemName(const QString& path) const;

    AdapterFacts Adapter(const QString& devicePath) const;
    // Every serial device that sits on a USB device, by name.
    QList<AdapterFacts> UsbAdapters() const;
    QList<UsbDeviceFacts> UsbDevices() const;
    QList<ProcessFacts> Processes() const;
    // The processes that hold the device open; unreadable counts those that could not be
    // looked into (other users' processes, for anyone but root).
    QList<ProcessFacts> Holders(const QString& devicePath, int& unreadable) const;
    // The udev database's properties of a device ("188:0"); nullopt without a database.
    std::optional<QMap<QString, QString>> UdevProperties(const QString& devNumbers) const;
    // nullopt when no brltty rules file is installed.
    std::optional<QList<RuleClaim>> BrlttyClaims() const;

private:
    QString m_root;
};

// The checks that read the system. devicePath: the port given with --port, or none for every
// USB serial adapter plugged in. The boot loader probe is the command's own.
QList<CheckLine> SystemChecks(const SystemLook& system, const UserFacts& user,
                              const std::optional<QString>& devicePath);

// The single checks, for the facts at hand.
CheckLine AccessCheck(const QString& device, const NodeFacts& node, const UserFacts& user);
// pseudoTerminal: the other end of a pseudo-terminal keeps it open, which stops no one.
CheckLine HolderCheck(const QString& device, const QList<ProcessFacts>& holders, int unreadable,
                      bool pseudoTerminal = false);
CheckLine ModemManagerCheck(const AdapterFacts& adapter,
                            const std::optional<ProcessFacts>& modemManager,
                            const std::optional<QMap<QString, QString>>& properties);
CheckLine BrlttyCheck(const std::optional<QList<RuleClaim>>& claims,
                      const QList<UsbDeviceFacts>& devices, const QString& device);
CheckLine DriverCheck(const AdapterFacts& adapter);
// opened: read while the tool had the port open and had asked for low latency.
CheckLine LatencyCheck(const AdapterFacts& adapter, bool opened);
CheckLine LowLatencyCheck(const AdapterFacts& adapter, bool opened);
