// SPDX-License-Identifier: GPL-3.0-or-later
#include "Doctor.h"

#include "CliSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The serial port flag that asks the driver for low latency (ASYNC_LOW_LATENCY).
constexpr quint32 LowLatencyFlag = 1U << 13;

// A file that is missing, unreadable or empty gives an empty string in all three cases, and
// callers take that as "not known". Trimming removes the line end that sysfs and proc put after a
// value.
QString FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// "0403" gives 0x0403. Empty text, other characters or a value above FFFF give nothing, so an id
// file that could not be read ends as an unset id.
std::optional<quint16> HexId(const QString& text) {
    bool ok = false;
    const quint16 id = text.toUShort(&ok, 16);
    return ok ? std::optional(id) : std::nullopt;
}

// Four lower-case hex digits, as lsusb and udev write USB ids.
QString UsbIdPart(quint16 id) {
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

// 0x403 and 0x6001 give "0403:6001"; without the padding the text could not be compared with what
// lsusb prints.
QString UsbIdText(quint16 vendor, quint16 product) {
    return UsbIdPart(vendor) + u':' + UsbIdPart(product);
}

// The capitals make a problem stand out in the printed lines. CheckLineJson lowers them, so a
// change of wording here also changes the JSON.
QString VerdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok:
        return QStringLiteral("ok");
    case Verdict::Note:
        return QStringLiteral("note");
    case Verdict::Problem:
        return QStringLiteral("PROBLEM");
    case Verdict::Skipped:
        break;
    }
    return QStringLiteral("skipped");
}

// The check's name as a line shows it.
QString CheckLabel(const QString& check) {
    static const QMap<QString, QString> labels{{"adapter", "adapter"},
                                               {"access", "access"},
                                               {"in_use", "in use"},
                                               {"modemmanager", "ModemManager"},
                                               {"brltty", "brltty"},
                                               {"driver", "driver"},
                                               {"latency_timer", "latency timer"},
                                               {"low_latency", "low latency"},
                                               {"boot_loader", "boot loader"}};
    // A check without a row in the table is shown under its own key.
    return labels.value(check, check);
}

// "crw-rw----": the permission bits as ls shows them.
QString ModeText(uint mode) {
    // Serial ports are character devices, which ls marks with a leading c.
    QString text = QStringLiteral("c");
    const char letters[] = {'r', 'w', 'x'};
    // Bit 8 is the owner's read bit, and (8 - bit) % 3 runs through r, w, x three times. Mode 0620
    // gives "crw--w----".
    for (int bit = 8; bit >= 0; --bit)
        text += (mode & (1U << bit)) ? QLatin1Char(letters[(8 - bit) % 3]) : QLatin1Char('-');
    return text;
}

// When the user's name is not known, $USER is left in the command for the shell to fill in.
QString JoinAndLogIn(const QString& group, const QString& user) {
    return QStringLiteral("sudo usermod -aG %1 %2, then log out and in again")
        .arg(group, user.isEmpty() ? QStringLiteral("$USER") : user);
}

// A program can choose its own process name, so the name goes through Printable before it is
// shown.
QString ProcessList(const QList<ProcessFacts>& processes) {
    QStringList named;
    for (const ProcessFacts& process : processes)
        named.append(
            QStringLiteral("%1 (process %2)").arg(Printable(process.Name)).arg(process.Pid));
    return named.join(QStringLiteral(", "));
}

// The udev rule that keeps ModemManager off an adapter, for its ids.
QString ModemManagerRule(const AdapterFacts& adapter) {
    // The letters are placeholders for the reader to replace. They appear when no adapter is
    // known, as when ModemManagerCheck gets an empty AdapterFacts.
    const QString vendor = adapter.VendorId ? UsbIdPart(*adapter.VendorId) : QStringLiteral("VVVV");
    const QString product =
        adapter.ProductId ? UsbIdPart(*adapter.ProductId) : QStringLiteral("PPPP");
    return QStringLiteral("echo 'ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\", "
                          "ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee "
                          "/etc/udev/rules.d/99-dravemot-adapter.rules; sudo udevadm control "
                          "--reload; then plug the adapter in again")
        .arg(vendor, product);
}

// The USB vendor and product ids that a line of udev rules matches.
QList<std::pair<quint16, quint16>> ClaimedIds(const QString& line) {
    static const QRegularExpression product(
        QStringLiteral(R"re(ENV\{PRODUCT\}=="([0-9A-Fa-f]{1,4})/([0-9A-Fa-f]{1,4})/)re"));
    static const QRegularExpression vendorAttr(
        QStringLiteral(R"re((?:ATTRS?|SYSFS)\{idVendor\}=="([0-9A-Fa-f]{1,4})")re"));
    static const QRegularExpression productAttr(
        QStringLiteral(R"re((?:ATTRS?|SYSFS)\{idProduct\}=="([0-9A-Fa-f]{1,4})")re"));
    QList<std::pair<quint16, quint16>> ids;
    for (auto it = product.globalMatch(line); it.hasNext();) {
        const auto match = it.next();
        // The patterns let through one to four hex digits, which fit in 16 bits, so HexId has a
        // value to take here.
        ids.append({*HexId(match.captured(1)), *HexId(match.captured(2))});
    }
    const auto vendor = vendorAttr.match(line);
    const auto productId = productAttr.match(line);
    // Both attributes must stand on the same line; a vendor alone does not say which of its
    // devices is meant.
    if (vendor.hasMatch() && productId.hasMatch())
        ids.append({*HexId(vendor.captured(1)), *HexId(productId.captured(1))});
    return ids;
}

// The rules files of this name that udev reads: the first folder that has it wins, and an
// empty file or one that points to /dev/null masks the name.
QStringList BrlttyRulesFiles(const SystemLook& system) {
    const QStringList folders = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                 "/lib/udev/rules.d"};
    QStringList seenFolders;
    QMap<QString, QString> byName;
    for (const QString& folder : folders) {
        const QDir dir(system.Under(folder));
        // /lib is often a link to /usr/lib, so two of the folders can be one and the same. Real
        // paths keep it from being read twice; a folder that does not exist gives an empty path
        // and is skipped.
        const QString real = QFileInfo(dir.path()).canonicalFilePath();
        if (real.isEmpty() || seenFolders.contains(real))
            continue;
        seenFolders.append(real);
        // The System filter is needed for links to /dev/null: they lead to a device, not a regular
        // file, and would otherwise be left out and mask nothing.
        for (const QFileInfo& file : dir.entryInfoList({"*.rules"}, QDir::Files | QDir::System)) {
            if (!byName.contains(file.fileName()))
                byName.insert(file.fileName(), file.filePath());
        }
    }
    QStringList files;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        const QFileInfo file(it.value());
        // Masked names are dropped here and not while collecting. Left out earlier, a masked name
        // would let the file of the same name in a later folder through.
        const bool masked = file.size() == 0 || file.canonicalFilePath() == u"/dev/null";
        if (it.key().contains(QStringLiteral("brltty"), Qt::CaseInsensitive) && !masked)
            files.append(it.value());
    }
    return files;
}

// The name must match exactly, case included. When several processes bear it, the first in the
// list is returned.
std::optional<ProcessFacts> ProcessNamed(const QList<ProcessFacts>& processes,
                                         const QString& name) {
    for (const ProcessFacts& process : processes) {
        if (process.Name == name)
            return process;
    }
    return std::nullopt;
}

// The kernel cuts a process's name to 15 characters; its command line has the whole one.
QString ProcessName(const QString& folder) {
    const QString name = FileText(folder + QStringLiteral("/comm"));
    QFile cmdline(folder + QStringLiteral("/cmdline"));
    // The command line holds the arguments separated by zero bytes; the file name of the first one
    // is the program. It is empty for kernel threads.
    const QString program =
        cmdline.open(QIODevice::ReadOnly)
            ? QFileInfo(QString::fromLocal8Bit(cmdline.readAll().split('\0').first())).fileName()
            : QString();
    // The longer name is used only if it continues the short one: "averylongprogra" becomes
    // "averylongprogram". For a script run by an interpreter the two differ, and the kernel's name
    // stays.
    return !name.isEmpty() && program.startsWith(name) ? program : name;
}

// The USB device above a device folder of sysfs, if any.
QString UsbDeviceAbove(const QString& deviceDir, const QString& devicesRoot) {
    // Climbs from the port to the nearest folder with an idVendor file, as from
    // 1-2/1-2:1.0/ttyUSB0 up to 1-2. The test on the root stops the climb for built-in ports,
    // which have no such folder above them.
    for (QDir dir(deviceDir); dir.path().startsWith(devicesRoot + u'/');) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor"))))
            return dir.path();
        if (!dir.cdUp())
            break;
    }
    return {};
}

// The driver of a device folder; the kernel's generic serial layer ("serial-base") hands the
// port on to the driver of a device above it.
QString DriverOf(const QString& deviceDir) {
    QDir dir(deviceDir);
    // Looks at the device folder and at most two above it. A folder without a driver link gives an
    // empty path, which ends the search with an empty name; only serial-base sends it further up.
    for (int level = 0; level < 3; ++level) {
        const QString driver =
            QFileInfo(dir.filePath(QStringLiteral("driver"))).canonicalFilePath();
        if (!driver.contains(QStringLiteral("/bus/serial-base/")))
            return QFileInfo(driver).fileName();
        dir.cdUp();
    }
    return {};
}

} // namespace

QString CheckLineText(const CheckLine& line) {
    // The widths fit the longest words, "PROBLEM" and "skipped" with 7 letters and "latency timer"
    // with 13 characters, so the columns line up. A longer label would be printed whole and push
    // the rest to the right.
    QString text = VerdictText(line.Result).leftJustified(7) + QStringLiteral("  ") +
                   CheckLabel(line.Check).leftJustified(13) + QStringLiteral("  ") + line.Text;
    if (!line.Fix.isEmpty())
        text += QStringLiteral("  Fix: ") + line.Fix;
    return text;
}

QJsonObject CheckLineJson(const CheckLine& line) {
    // An empty device or fix becomes null in JSON, so a reader can tell "none" without comparing
    // strings.
    const auto textOrNull = [](const QString& text) {
        return text.isEmpty() ? QJsonValue() : QJsonValue(text);
    };
    return {{"check", line.Check},
            {"device", textOrNull(line.Device)},
            {"verdict", VerdictText(line.Result).toLower()},
            {"text", line.Text},
            {"fix", textOrNull(line.Fix)}};
}

// Collects two sets of groups: those this process holds and those the user database lists.
// AccessCheck compares them to find someone who was added to a group but has not logged in again.
UserFacts UserFacts::Current() {
    UserFacts user;
#ifdef Q_OS_UNIX
    // The real user id, because access(), which NodeFacts::Of relies on, also checks with the real
    // one.
    user.Uid = ::getuid();
    // A size of 0 asks how many groups there are without storing any; the vector is then made to
    // fit.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) == count) {
        for (const gid_t group : groups)
            user.SessionGroups.append(group);
    }
    // getgroups may leave the effective group out, so it is added here. Standing in the list twice
    // does no harm, as the list is just searched.
    user.SessionGroups.append(::getegid());
    // A user without an entry in the database keeps an empty name and no configured groups.
    if (const struct passwd* entry = ::getpwuid(user.Uid)) {
        user.Name = QString::fromLocal8Bit(entry->pw_name);
        int configured = 64;
        std::vector<gid_t> listed(static_cast<size_t>(configured));
        // Fails when the room for 64 is too small and then leaves the number needed in
        // `configured`. With 80 groups the vector grows to 80 and the second call fills it.
        if (::getgrouplist(entry->pw_name, entry->pw_gid, listed.data(), &configured) < 0) {
            listed.resize(size_t(configured));
            ::getgrouplist(entry->pw_name, entry->pw_gid, listed.data(), &configured);
        }
        // Cuts the vector to the entries really filled, since unused ones hold 0, which is root's
        // group.
        listed.resize(size_t(std::max(configured, 0)));
        for (const gid_t group : listed)
            user.ConfiguredGroups.append(group);
    }
#endif
    return user;
}

NodeFacts NodeFacts::Of(const QString& path) {
    NodeFacts node;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // stat follows links, so a link to a port describes the device behind it. When it fails, the
    // remaining facts stay unset and AccessCheck stops at Exists.
    if (::stat(native.constData(), &status) != 0)
        return node;
    node.Exists = true;
    // Drops the file type and the special bits, leaving the nine permission bits that ModeText
    // prints.
    node.Mode = status.st_mode & 0777;
    node.Uid = status.st_uid;
    node.Gid = status.st_gid;
    const struct passwd* owner = ::getpwuid(status.st_uid);
    // An id without a name in the database is shown as its number; the group below is treated
    // alike.
    node.OwnerName = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(node.Uid);
    const struct group* group = ::getgrgid(status.st_gid);
    node.GroupName = group ? QString::fromLocal8Bit(group->gr_name) : QString::number(node.Gid);
    // Asks the kernel itself, so access lists, which the mode bits do not tell in full, are taken
    // into account.
    node.Accessible = ::access(native.constData(), R_OK | W_OK) == 0;
#else
    Q_UNUSED(path)
#endif
    return node;
}

// Canonical, since the paths compared with it are: a root behind a link would match none.
SystemLook::SystemLook(QString root)
    : m_root(QFileInfo(root).canonicalFilePath().isEmpty() ? QDir::cleanPath(root)
                                                           : QFileInfo(root).canonicalFilePath()) {}

// Places a system path below the root looked at: with the root /tmp/look, /proc becomes
// /tmp/look/proc. The root "/" leaves the path as it is, which avoids a double slash.
QString SystemLook::Under(const QString& systemPath) const {
    return m_root == u"/" ? systemPath : m_root + systemPath;
}

// The reverse of Under: /tmp/look/dev/ttyUSB0 becomes /dev/ttyUSB0. The slash in the test keeps a
// neighbour such as /tmp/look2 from matching.
QString SystemLook::SystemName(const QString& path) const {
    if (m_root != u"/" && path.startsWith(m_root + u'/'))
        return path.mid(m_root.size());
    return path;
}

AdapterFacts SystemLook::Adapter(const QString& devicePath) const {
    // Follows links, so that a name under /dev/serial leads to the kernel's name for the port,
    // which sysfs needs. A path that does not resolve is used as given.
    const QString real = QFileInfo(devicePath).canonicalFilePath();
    AdapterFacts adapter;
    adapter.DevicePath = SystemName(real.isEmpty() ? devicePath : real);
    adapter.Name = QFileInfo(adapter.DevicePath).fileName();
    const QString tty = Under(QStringLiteral("/sys/class/tty/") + adapter.Name);
    const QString device = QFileInfo(tty + QStringLiteral("/device")).canonicalFilePath();
    // A terminal without a device behind it, such as a pseudo-terminal, ends here with its name
    // and path alone; InSysfs is what the later checks ask for.
    if (adapter.Name.isEmpty() || device.isEmpty())
        return adapter;
    adapter.InSysfs = true;
    adapter.Driver = DriverOf(device);
    const QString usb = UsbDeviceAbove(device, Under(QStringLiteral("/sys/devices")));
    if (!usb.isEmpty()) {
        // The folder's name, such as "1-2", is the key by which SystemChecks finds this adapter
        // among the devices of UsbDevices.
        adapter.UsbDevice = QFileInfo(usb).fileName();
        adapter.VendorId = HexId(FileText(usb + QStringLiteral("/idVendor")));
        adapter.ProductId = HexId(FileText(usb + QStringLiteral("/idProduct")));
        adapter.Product = FileText(usb + QStringLiteral("/product"));
    }
    bool ok = false;
    const int latency = FileText(device + QStringLiteral("/latency_timer")).toInt(&ok);
    // An absent file reads as empty text, which is no number, so the value stays unset instead of
    // becoming 0. The flags below follow the same rule.
    if (ok)
        adapter.LatencyTimerMs = latency;
    const quint32 flags = FileText(tty + QStringLiteral("/flags")).toUInt(&ok, 16);
    if (ok)
        adapter.PortFlags = flags;
    // The major and minor number, such as "188:0"; UdevProperties builds a file name from it.
    adapter.DevNumbers = FileText(tty + QStringLiteral("/dev"));
    return adapter;
}

QList<AdapterFacts> SystemLook::UsbAdapters() const {
    QList<AdapterFacts> adapters;
    const QDir ttys(Under(QStringLiteral("/sys/class/tty")));
    for (const QString& name :
         ttys.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        // Adapter resolves links and may change the name, so name and path are set again below
        // from the sysfs entry.
        AdapterFacts adapter = Adapter(Under(QStringLiteral("/dev/") + name));
        // A device node that is missing is named all the same: its sysfs entry is there.
        adapter.Name = name;
        adapter.DevicePath = QStringLiteral("/dev/") + name;
        if (adapter.IsUsb())
            adapters.append(adapter);
    }
    return adapters;
}

QList<UsbDeviceFacts> SystemLook::UsbDevices() const {
    QList<UsbDeviceFacts> devices;
    const QDir bus(Under(QStringLiteral("/sys/bus/usb/devices")));
    for (const QString& name :
         bus.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        // Interfaces ("1-2:1.0") and root hubs ("usb1") are no devices plugged in.
        if (name.contains(u':') || name.startsWith(QStringLiteral("usb")))
            continue;
        const auto vendor = HexId(FileText(bus.filePath(name + QStringLiteral("/idVendor"))));
        const auto product = HexId(FileText(bus.filePath(name + QStringLiteral("/idProduct"))));
        // An entry without both ids cannot be matched with a rule and is left out.
        if (vendor && product)
            devices.append({name, *vendor, *product,
                            FileText(bus.filePath(name + QStringLiteral("/product")))});
    }
    return devices;
}

QList<ProcessFacts> SystemLook::Processes() const {
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    QList<ProcessFacts> processes;
    const QDir proc(Under(QStringLiteral("/proc")));
    // Besides the processes, /proc has folders with other names; those made of digits are process
    // ids.
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (number.match(entry).hasMatch())
            processes.append({entry.toInt(), ProcessName(proc.filePath(entry))});
    }
    return processes;
}

QList<ProcessFacts> SystemLook::Holders(const QString& devicePath, int& unreadable) const {
    // The links in a process's fd folder show the real path of an open file, so the name searched
    // for must be resolved as well.
    const QString real = QFileInfo(devicePath).canonicalFilePath();
    const QString name = SystemName(real.isEmpty() ? devicePath : real);
    unreadable = 0;
    QList<ProcessFacts> holders;
    for (const ProcessFacts& process : Processes()) {
#ifdef Q_OS_UNIX
        // This process is left out, so that a port it has open itself is not reported as taken.
        if (process.Pid == ::getpid())
            continue;
#endif
        const QString fds = Under(QStringLiteral("/proc/%1/fd").arg(process.Pid));
        const QFileInfo folder(fds);
        if (!folder.isReadable() || !folder.isExecutable()) {
            ++unreadable;
            continue;
        }
        const QDir dir(fds);
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        const bool holds = std::any_of(entries.cbegin(), entries.cend(), [&](const QString& fd) {
            // The link's target is a path as the system names it, without the root in front, which
            // is why `name` went through SystemName.
            return QFile::symLinkTarget(dir.filePath(fd)) == name;
        });
        if (holds)
            holders.append(process);
    }
    return holders;
}

std::optional<QMap<QString, QString>> SystemLook::UdevProperties(const QString& devNumbers) const {
    const QDir data(Under(QStringLiteral("/run/udev/data")));
    // No folder means that udev's view is unknown and gives nothing; a device without a file of
    // its own gives an empty map.
    if (!data.exists())
        return std::nullopt;
    QMap<QString, QString> properties;
    // Character devices have files such as "c188:0" here, in which lines beginning with "E:" hold
    // the properties.
    const QString text = FileText(data.filePath(QStringLiteral("c") + devNumbers));
    for (const QString& line : text.split(u'\n')) {
        if (!line.startsWith(QStringLiteral("E:")))
            continue;
        const QString entry = line.mid(2);
        // Split at the first equals sign only: "E:A=b=c" gives the key A and the value "b=c".
        properties.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    }
    return properties;
}

std::optional<QList<RuleClaim>> SystemLook::BrlttyClaims() const {
    const QStringList files = BrlttyRulesFiles(*this);
    // No rules file at all is told apart from files that claim nothing: BrlttyCheck words the two
    // cases differently.
    if (files.isEmpty())
        return std::nullopt;
    QList<RuleClaim> claims;
    for (const QString& path : files) {
        const QStringList lines = FileText(path).split(u'\n');
        for (int index = 0; index < lines.size(); ++index) {
            const QString line = lines.at(index).trimmed();
            // A rule that has been commented out claims nothing.
            if (line.startsWith(u'#'))
                continue;
            // The line number starts at 1, as editors count, because it is shown to the user.
            for (const auto& [vendor, product] : ClaimedIds(line))
                claims.append({vendor, product, QFileInfo(path).fileName(), index + 1});
        }
    }
    return claims;
}

// The kernel's own answer in node.Accessible decides the verdict; the mode and the groups serve to
// explain it and to choose the fix.
CheckLine AccessCheck(const QString& device, const NodeFacts& node, const UserFacts& user) {
    CheckLine line{"access", device, Verdict::Ok, {}, {}};
    const QString shown = Printable(device);
    if (!node.Exists) {
        line.Result = Verdict::Problem;
        line.Text = shown + QStringLiteral(": there is no such device");
        line.Fix = QStringLiteral("plug the adapter in; 'dravemot-cli ports' lists the serial "
                                  "ports there are");
        return line;
    }
    const QString group = QStringLiteral("\"%1\"").arg(Printable(node.GroupName));
    // Reading and writing are both needed: 0640 & 0060 gives 0040, so that mode does not count as
    // open to the group.
    const bool groupMay = (node.Mode & 0060) == 0060;
    if (node.Accessible) {
        // Tried in order, from root down to everyone. When no mode bit explains why the port can
        // be opened, an access list is what remains.
        const QString how = user.Uid == 0          ? QStringLiteral("as root")
                            : user.Uid == node.Uid ? QStringLiteral("as its owner")
                            : user.SessionGroups.contains(node.Gid) && groupMay
                                ? QStringLiteral("as a member of the group ") + group
                            : (node.Mode & 0006) == 0006 ? QStringLiteral("everyone may")
                                                         : QStringLiteral("by an access list");
        line.Text = shown + QStringLiteral(": you may open it (%1)").arg(how);
        return line;
    }
    line.Result = Verdict::Problem;
    const QString mode = ModeText(node.Mode);
    const bool member = user.SessionGroups.contains(node.Gid);
    // The bits that count for this user: the owner's, the group's or everyone's.
    const uint bits = user.Uid == node.Uid ? node.Mode >> 6 : member ? node.Mode >> 3 : node.Mode;
    // For a member of the group, mode 0660 shifted by 3 ends in 6: the mode would allow it, yet
    // the kernel refused. This comes first because joining a group would change nothing then.
    if ((bits & 06) == 06) {
        line.Text = shown + QStringLiteral(": access denied, though its mode (%1) would let you: "
                                           "an access list or a security policy refuses it")
                                .arg(mode);
        line.Fix = QStringLiteral("ask whoever looks after this computer");
    } else if (groupMay && user.ConfiguredGroups.contains(node.Gid)) {
        // A process keeps the groups it got at login, so the user database can list a member whom
        // the session does not know yet. A new login is enough; usermod would add nothing.
        line.Text = shown + QStringLiteral(": only members of the group %1 may open it (%2); you "
                                           "are one, but only since this login began")
                                .arg(group, mode);
        line.Fix = QStringLiteral("log out and in again (or, in this terminal only: newgrp %1)")
                       .arg(Printable(node.GroupName));
    } else if (groupMay) {
        line.Text =
            shown +
            QStringLiteral(": only members of the group %1 may open it (%2)").arg(group, mode);
        line.Fix = JoinAndLogIn(Printable(node.GroupName), user.Name);
    } else {
        // The group has no read and write right here, so joining it would not help until a udev
        // rule changes the node's group and mode.
        line.Text = shown + QStringLiteral(": only its owner (%1) may open it (%2)")
                                .arg(Printable(node.OwnerName), mode);
        line.Fix = QStringLiteral("a udev rule can give it to the group \"dialout\" "
                                  "(GROUP=\"dialout\", MODE=\"0660\"); then ") +
                   JoinAndLogIn(QStringLiteral("dialout"), user.Name);
    }
    return line;
}

CheckLine HolderCheck(const QString& device, const QList<ProcessFacts>& holders, int unreadable,
                      bool pseudoTerminal) {
    CheckLine line{"in_use", device, Verdict::Ok, {}, {}};
    const QString shown = Printable(device);
    // A pseudo-terminal is normally held by the program that made it, so this case must come
    // before the one that calls a holder a problem.
    if (!holders.isEmpty() && pseudoTerminal) {
        line.Result = Verdict::Note;
        line.Text = shown + QStringLiteral(": a pseudo-terminal, open in ") + ProcessList(holders) +
                    QStringLiteral(", which keeps no other program from opening it");
        return line;
    }
    if (!holders.isEmpty()) {
        line.Result = Verdict::Problem;
        line.Text = shown + QStringLiteral(": in use by ") + ProcessList(holders);
        // All holders are named in the text, but the fix speaks of the first one. ModemManager is
        // sent to its own line, where the rule that keeps it away is given.
        const ProcessFacts& first = holders.first();
        line.Fix = first.Name == u"ModemManager"
                       ? QStringLiteral("keep ModemManager off the adapter (see the ModemManager "
                                        "line)")
                       : QStringLiteral("end %1, then try again (kill %2 if it does not end)")
                             .arg(Printable(first.Name))
                             .arg(first.Pid);
        return line;
    }
    // An empty list proves little while some processes could not be looked into, hence a note and
    // not an ok.
    if (unreadable > 0) {
        line.Result = Verdict::Note;
        line.Text = shown + QStringLiteral(": none of your programs has it open; %1 processes of "
                                           "other users could not be looked into")
                                .arg(unreadable);
        line.Fix = QStringLiteral("sudo dravemot-cli doctor looks into all of them");
        return line;
    }
    line.Text = shown + QStringLiteral(": no other program has it open");
    return line;
}

CheckLine ModemManagerCheck(const AdapterFacts& adapter,
                            const std::optional<ProcessFacts>& modemManager,
                            const std::optional<QMap<QString, QString>>& properties) {
    CheckLine line{"modemmanager", adapter.DevicePath, Verdict::Ok, {}, {}};
    if (!modemManager) {
        line.Text = QStringLiteral("ModemManager is not running");
        return line;
    }
    const QString runs = QStringLiteral("ModemManager runs (process %1)").arg(modemManager->Pid);
    const QString shown = Printable(adapter.DevicePath);
    // An empty name means that the caller has no adapter to speak of, so the advice is general and
    // the rule has placeholders for the ids.
    if (adapter.Name.isEmpty()) {
        line.Result = Verdict::Note;
        line.Text = runs + QStringLiteral(": it may take a USB adapter for a modem when it is "
                                          "plugged in");
        line.Fix = QStringLiteral("lsusb shows the adapter's ids; ") + ModemManagerRule(adapter);
        return line;
    }
    if (!adapter.IsUsb()) {
        line.Result = Verdict::Note;
        line.Text = runs + QStringLiteral("; it probes USB adapters, and %1 is none").arg(shown);
        return line;
    }
    // Unknown udev data and a missing key both count as "not told", so silence is reported as a
    // problem and not as an ok.
    const auto told = [&](const char* key) {
        return properties && properties->value(QLatin1String(key)) == u"1";
    };
    // One key covers the whole device, the other a single port; either is enough to keep
    // ModemManager away.
    if (told("ID_MM_DEVICE_IGNORE") || told("ID_MM_PORT_IGNORE")) {
        line.Text = runs + QStringLiteral(" and is told to leave %1 alone").arg(shown);
        return line;
    }
    line.Result = Verdict::Problem;
    line.Text = runs + QStringLiteral(" and is not told to leave %1 alone: it may take it for a "
                                      "modem, hold it and send it its own commands")
                           .arg(shown);
    line.Fix = ModemManagerRule(adapter) +
               QStringLiteral(" (without a mobile broadband modem: sudo apt remove modemmanager)");
    return line;
}

CheckLine BrlttyCheck(const std::optional<QList<RuleClaim>>& claims,
                      const QList<UsbDeviceFacts>& devices, const QString& device) {
    CheckLine line{"brltty", device, Verdict::Ok, {}, {}};
    if (!claims) {
        line.Text = QStringLiteral("brltty's udev rules are not installed");
        return line;
    }
    QStringList claimed;
    QStringList ids;
    // Pairs the devices given with the ids in the rules. The caller chooses the devices: the
    // adapter's own, or all that are plugged in.
    for (const UsbDeviceFacts& usb : devices) {
        for (const RuleClaim& claim : *claims) {
            if (claim.VendorId == usb.VendorId && claim.ProductId == usb.ProductId) {
                const QString id = UsbIdText(usb.VendorId, usb.ProductId);
                claimed.append(QStringLiteral("%1%2 (%3, line %4)")
                                   .arg(id, usb.Product.isEmpty()
                                                ? QString()
                                                : QStringLiteral(" ") + Printable(usb.Product))
                                   .arg(claim.File)
                                   .arg(claim.Line));
                ids.append(id);
                // One matching rule is enough; without the break a device claimed by several lines
                // would be listed several times.
                break;
            }
        }
    }
    if (claimed.isEmpty()) {
        QStringList present;
        for (const UsbDeviceFacts& usb : devices)
            present.append(UsbIdText(usb.VendorId, usb.ProductId));
        // Naming the ids that were compared lets the reader see whether the adapter was among them
        // at all.
        line.Text = present.isEmpty()
                        ? QStringLiteral("brltty's rules claim no USB device plugged in")
                        : QStringLiteral("brltty's rules do not claim %1")
                              .arg(present.join(QStringLiteral(", ")));
        return line;
    }
    line.Result = Verdict::Problem;
    line.Text = QStringLiteral("brltty's rules claim the USB device %1: brltty takes it from its "
                               "serial driver, so the port goes away")
                    .arg(claimed.join(QStringLiteral(", ")));
    line.Fix = QStringLiteral("without a braille display: sudo apt remove brltty; with one: copy "
                              "its rules file to /etc/udev/rules.d/, delete the lines that name "
                              "%1 there, sudo udevadm control --reload, and plug the adapter in "
                              "again")
                   .arg(ids.join(QStringLiteral(", ")));
    return line;
}

// Tells what drives the port and judges nothing: the result is ok, or skipped when sysfs does not
// know the port.
CheckLine DriverCheck(const AdapterFacts& adapter) {
    CheckLine line{"driver", adapter.DevicePath, Verdict::Ok, {}, {}};
    const QString shown = Printable(adapter.DevicePath);
    if (!adapter.InSysfs) {
        line.Result = Verdict::Skipped;
        line.Text = shown + QStringLiteral(": no serial device of this computer's kernel (a "
                                           "pseudo-terminal, or not plugged in)");
        return line;
    }
    const QString driver = adapter.Driver.isEmpty() ? QStringLiteral("none") : adapter.Driver;
    if (!adapter.IsUsb()) {
        line.Text = shown + QStringLiteral(": driver %1, a built-in serial port").arg(driver);
        return line;
    }
    // An id that could not be read is shown as 0000.
    line.Text = shown + QStringLiteral(": driver %1, USB %2")
                            .arg(driver, UsbIdText(adapter.VendorId.value_or(0),
                                                   adapter.ProductId.value_or(0)));
    if (!adapter.Product.isEmpty())
        line.Text += QStringLiteral(" (%1)").arg(Printable(adapter.Product));
    return line;
}

// `opened` says whether the facts were taken while the port was open with low latency asked for. A
// timer of 16 ms is a note when it is false, and a problem when it is true, since the request had
// no effect.
CheckLine LatencyCheck(const AdapterFacts& adapter, bool opened) {
    CheckLine line{"latency_timer", adapter.DevicePath, Verdict::Ok, {}, {}};
    const QString shown = Printable(adapter.DevicePath);
    if (!adapter.InSysfs) {
        line.Result = Verdict::Skipped;
        line.Text = shown + QStringLiteral(": not a serial device of this computer's kernel");
        return line;
    }
    // A driver without this timer adds no such wait, so the result stays ok.
    if (!adapter.LatencyTimerMs) {
        line.Text =
            shown + QStringLiteral(": the driver (%1) has no latency timer").arg(adapter.Driver);
        return line;
    }
    const int ms = *adapter.LatencyTimerMs;
    line.Text = shown + QStringLiteral(": latency timer %1 ms").arg(ms);
    if (ms <= 1)
        return line;
    // Set before the verdict is chosen, because the advice is the same for the note and the
    // problem.
    line.Fix =
        QStringLiteral("to keep it at 1 ms: echo 'ACTION==\"add\", SUBSYSTEM==\"usb-serial\", "
                       "DRIVER==\"%1\", ATTR{latency_timer}=\"1\"' | sudo tee "
                       "/etc/udev/rules.d/99-dravemot-latency.rules; then plug the adapter "
                       "in again")
            .arg(adapter.Driver);
    if (opened) {
        line.Result = Verdict::Problem;
        line.Text += QStringLiteral(" even while the port is open with low latency asked for: "
                                    "every reply may wait that long");
    } else {
        line.Result = Verdict::Note;
        line.Text += QStringLiteral(", which every reply may wait; Dravemot asks the driver for "
                                    "low latency (1 ms) whenever it opens the port");
    }
    return line;
}

CheckLine LowLatencyCheck(const AdapterFacts& adapter, bool opened) {
    CheckLine line{"low_latency", adapter.DevicePath, Verdict::Ok, {}, {}};
    const QString shown = Printable(adapter.DevicePath);
    // The flags are missing for two reasons, an unknown port or a driver that does not show them;
    // InSysfs tells which text fits.
    if (!adapter.PortFlags) {
        line.Result = Verdict::Skipped;
        line.Text = adapter.InSysfs ? shown + QStringLiteral(": the driver (%1) does not show its "
                                                             "flags")
                                                  .arg(adapter.Driver)
                                    : shown + QStringLiteral(": not a serial device of this "
                                                             "computer's kernel");
        return line;
    }
    // Tests bit 13, 0x2000: flags of 0x2040 pass and 0x40 do not.
    if (*adapter.PortFlags & LowLatencyFlag) {
        line.Text = shown + QStringLiteral(": the low-latency flag is set");
        return line;
    }
    line.Result = Verdict::Note;
    line.Text = shown + (opened ? QStringLiteral(": the driver did not keep the low-latency flag "
                                                 "Dravemot asked for; replies may come later")
                                : QStringLiteral(": the low-latency flag is not set; Dravemot sets "
                                                 "it whenever it opens the port"));
    return line;
}

QList<CheckLine> SystemChecks(const SystemLook& system, const UserFacts& user,
                              const std::optional<QString>& devicePath) {
    // Processes, rules and USB devices are read once and shared by all ports, so their lines rest
    // on the same picture of the system.
    const QList<ProcessFacts> processes = system.Processes();
    const auto modemManager = ProcessNamed(processes, QStringLiteral("ModemManager"));
    const auto claims = system.BrlttyClaims();
    const QList<UsbDeviceFacts> usbDevices = system.UsbDevices();
    // Each port by the name it is shown with, where its node is looked at, and what sysfs says.
    struct Port {
        QString Shown;
        QString Node;
        AdapterFacts Facts;
    };
    QList<Port> ports;
    if (devicePath) {
        // A port named by the caller is used as it is; the ports found by the scan below are
        // placed under the root first.
        ports.append({*devicePath, *devicePath, system.Adapter(*devicePath)});
    } else {
        for (const AdapterFacts& adapter : system.UsbAdapters())
            ports.append({adapter.DevicePath, system.Under(adapter.DevicePath), adapter});
    }
    QList<CheckLine> lines;
    if (ports.isEmpty()) {
        lines.append({"adapter",
                      {},
                      Verdict::Problem,
                      QStringLiteral("no USB serial adapter is plugged in"),
                      QStringLiteral("plug the cable's adapter in, or name a built-in port with "
                                     "--port (/dev/ttyS0 is COM1)")});
        // Still checked without an adapter, because brltty may be the very reason that no port is
        // there.
        lines.append(ModemManagerCheck({}, modemManager, std::nullopt));
        lines.append(BrlttyCheck(claims, usbDevices, {}));
        return lines;
    }
    for (Port& port : ports) {
        // Must be read before the next line, which replaces the resolved path with the name given;
        // a link to a pseudo-terminal would no longer be recognised.
        const bool pseudoTerminal = port.Facts.DevicePath.startsWith(QStringLiteral("/dev/pts/"));
        // From here on the lines name the port as the user did, even when that is a link.
        port.Facts.DevicePath = port.Shown;
        const NodeFacts node = NodeFacts::Of(port.Node);
        lines.append(AccessCheck(port.Shown, node, user));
        // A missing node has no holders to look for, and AccessCheck has already reported it.
        if (node.Exists) {
            int unreadable = 0;
            const QList<ProcessFacts> holders = system.Holders(port.Node, unreadable);
            lines.append(HolderCheck(port.Shown, holders, unreadable, pseudoTerminal));
        }
        lines.append(ModemManagerCheck(port.Facts, modemManager,
                                       system.UdevProperties(port.Facts.DevNumbers)));
        // A port that brltty took is gone, or is no USB adapter: any device it claims counts.
        QList<UsbDeviceFacts> own;
        for (const UsbDeviceFacts& usb : usbDevices) {
            // Both names are the device's folder on the USB bus, so two adapters with equal ids
            // are still told apart.
            if (usb.Name == port.Facts.UsbDevice)
                own.append(usb);
        }
        lines.append(BrlttyCheck(claims, port.Facts.IsUsb() ? own : usbDevices, port.Shown));
        lines.append(DriverCheck(port.Facts));
        // These checks do not open the port, so a high timer or an unset flag gives a note here.
        lines.append(LatencyCheck(port.Facts, false));
        lines.append(LowLatencyCheck(port.Facts, false));
    }
    return lines;
}
