// SPDX-License-Identifier: GPL-3.0-or-later
// The doctor's checks against a system of its own: a sysfs, /proc, udev database and rules tree
// in a test folder, laid out as Linux lays them out, and users and device nodes as facts.
#include "Doctor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <unistd.h>

namespace {

// Every fake USB device hangs below this path, which is shaped as sysfs shapes a root hub. It is a
// path of the pretended system: Path() puts the test folder in front of it.
const QString UsbDevices = "/sys/devices/pci0000:00/0000:00:14.0/usb1";

// A Linux system in a folder: only what the checks read.
class FakeSystem {
public:
    QString Root() const { return m_dir.path(); }
    // Plain joining, so systemPath must begin with a slash: "/dev/ttyUSB0" becomes the test
    // folder's path followed by /dev/ttyUSB0.
    QString Path(const QString& systemPath) const { return Root() + systemPath; }

    // Makes the missing parent folders and replaces what an earlier call wrote at the same path.
    // The content is on disk when this returns, as the QFile closes at the end of its scope.
    void File(const QString& systemPath, const QByteArray& content) const {
        QDir().mkpath(QFileInfo(Path(systemPath)).path());
        QFile file(Path(systemPath));
        // On failure QVERIFY marks the test failed but returns from this helper alone; the setup
        // that called it goes on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A link inside the tree, relative as sysfs makes them; or, for /proc's descriptors, to a
    // path of the system outside it.
    void Link(const QString& systemPath, const QString& target, bool relative = true) const {
        // symlink() makes no folders, so the link's parents must exist first.
        QDir().mkpath(QFileInfo(Path(systemPath)).path());
        // The relative text is counted from the link's own folder. For /sys/bus/usb/devices/1-2 it
        // is ../../../devices/pci0000:00/0000:00:14.0/usb1/1-2, which stays inside the test folder
        // wherever that lies. An absolute target is written as given, without the test folder in
        // front.
        const QString text =
            relative ? QDir(QFileInfo(Path(systemPath)).path()).relativeFilePath(Path(target))
                     : target;
        // The target need not exist, but the link's name must be free: making the same link twice
        // fails the test.
        QCOMPARE(::symlink(QFile::encodeName(text).constData(),
                           QFile::encodeName(Path(systemPath)).constData()),
                 0);
    }

    // A USB device without a serial port (brltty took it, or it is something else).
    QString UsbDevice(const QString& name, const char* vendor, const char* product,
                      const QByteArray& productName) const {
        // The device folder holds the ids and the name; the link below /sys/bus/usb/devices is the
        // way to it that needs no tty. Returns the pretended system's path, on which UsbAdapter
        // builds the interface and the port.
        const QString device = UsbDevices + '/' + name;
        File(device + "/idVendor", vendor);
        File(device + "/idProduct", product);
        File(device + "/product", productName);
        Link("/sys/bus/usb/devices/" + name, device);
        return device;
    }

    // The defaults describe a complete FTDI adapter, so UsbAdapter({}) is the ordinary case and a
    // test sets just the fields it is about.
    struct Adapter {
        QString Tty = "ttyUSB0";
        // Also the start of the interface's folder name: "1-2" gives "1-2:1.0".
        QString Usb = "1-2";
        const char* Vendor = "0403";
        const char* Product = "6001";
        QByteArray ProductName = "FT232R USB UART";
        QString Driver = "ftdi_sio";
        QByteArray Latency = "16"; // empty: the driver has none
        QByteArray Flags;          // empty: not shown
        bool PortOfItsOwn = true;  // usb-serial; cdc_acm ttys hang from the interface
    };
    // A USB serial adapter, as ftdi_sio (or cdc_acm) shows it, with its device node.
    void UsbAdapter(const Adapter& a) const {
        // With a port of its own the tty ends up at 1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0; without one
        // the interface takes the port's place, as in 1-2/1-2:1.0/tty/ttyACM0. The driver link
        // follows the same choice, so it sits on the port or on the interface, and points into the
        // usb-serial or the usb bus.
        const QString usb = UsbDevice(a.Usb, a.Vendor, a.Product, a.ProductName);
        const QString interface = usb + '/' + a.Usb + ":1.0";
        const QString port = a.PortOfItsOwn ? interface + '/' + a.Tty : interface;
        const QString bus = a.PortOfItsOwn ? "usb-serial" : "usb";
        // Link() makes the parents of the link but not its target; without this folder the driver
        // link would dangle.
        QDir().mkpath(Path("/sys/bus/" + bus + "/drivers/" + a.Driver));
        QDir().mkpath(Path(port));
        Link(port + "/driver", "/sys/bus/" + bus + "/drivers/" + a.Driver);
        // An empty value leaves the file out altogether, which is how a driver without a latency
        // timer looks. The flags below work the same way.
        if (!a.Latency.isEmpty())
            File(port + "/latency_timer", a.Latency + '\n');
        const QString tty = port + "/tty/" + a.Tty;
        // The device number ties the tty to its udev entry: UdevData writes to c188:0. Each
        // adapter gets the same number, so a system with two of them would have them share that
        // entry.
        File(tty + "/dev", "188:0\n");
        if (!a.Flags.isEmpty())
            File(tty + "/flags", a.Flags + '\n');
        // Leads from the tty back to the folder with the driver link and the latency timer.
        // Together with the /sys/class/tty link below, it lets a reader get from a bare name such
        // as ttyUSB0 to the driver and the USB ids.
        Link(tty + "/device", port);
        Link("/sys/class/tty/" + a.Tty, tty);
        // An ordinary empty file stands in for the character device, so its owner and mode say
        // nothing about a real port.
        File("/dev/" + a.Tty, {});
    }

    // A process as /proc shows it: its short name and one link for each open file. The fd folder
    // is made even when nothing is open, so such a process can be looked into and found to hold
    // nothing.
    void Process(int pid, const QByteArray& name, const QStringList& openFiles = {}) const {
        File(QStringLiteral("/proc/%1/comm").arg(pid), name + '\n');
        QDir().mkpath(Path(QStringLiteral("/proc/%1/fd").arg(pid)));
        // Numbers start at 3, after the three standard streams. The targets stay paths such as
        // /dev/ttyUSB0, without the test folder in front.
        for (int fd = 0; fd < openFiles.size(); ++fd)
            Link(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd + 3), openFiles.at(fd), false);
    }

    // The file's name is the type and number of the device, c for character and 188:0 as in the
    // tty's dev file. Lines that begin with E: are udev properties.
    void UdevData(const QByteArray& lines) const { File("/run/udev/data/c188:0", lines); }

private:
    // Removes the folder and all in it when the FakeSystem goes, so no test sees what another has
    // set up.
    QTemporaryDir m_dir;
};

using Setup = std::function<void(const FakeSystem&)>;

// A technician who is in the group dialout, but is not root.
UserFacts Technician() {
    UserFacts user;
    user.Uid = 1000;
    user.Name = "tech";
    // The groups this login has and those the user is configured for are kept apart, because
    // joining a group takes effect at the next login. Here they agree; accessCheck_data makes them
    // differ.
    user.SessionGroups = {1000, 20};
    user.ConfiguredGroups = {1000, 20};
    return user;
}

// The rule itself is on the third line, the number the expected texts name. The first line also
// holds the ids, but as a comment, which must not count as a claim.
const char* const Ch340Rule =
    "# Device: 1A86:7523\n"
    "# Baum [NLS eReader Zoomax (20 cells)]\n"
    "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"brltty_usb_run\"\n";

// A CH340 differs from the default adapter in its ids, name and driver, and has no latency timer
// file.
FakeSystem::Adapter Ch340() {
    FakeSystem::Adapter adapter;
    adapter.Vendor = "1a86";
    adapter.Product = "7523";
    adapter.ProductName = "USB Serial";
    adapter.Driver = "ch341";
    adapter.Latency = {};
    return adapter;
}

// The mode holds the permission bits alone. Accessible is given apart from it and not worked out,
// so a row can let the two disagree, as access lists do. Any uid but 0 is called "tech".
NodeFacts Node(uint mode, uint uid, uint gid, const QString& group, bool accessible) {
    NodeFacts node;
    node.Exists = true;
    node.Mode = mode;
    node.Uid = uid;
    node.Gid = gid;
    node.OwnerName = uid == 0 ? QStringLiteral("root") : QStringLiteral("tech");
    node.GroupName = group;
    node.Accessible = accessible;
    return node;
}

} // namespace

// The data columns of these types travel through Qt's meta-type system. The macro has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(NodeFacts)
Q_DECLARE_METATYPE(UserFacts)

class DoctorTest : public QObject {
    Q_OBJECT
private slots:
    // Each cause present and absent: the line of its check, for every adapter plugged in.
    void systemChecks_data() {
        // Each row builds a system, names the one check it is about and gives that check's verdict
        // and full text. An empty fix means that there must be none.
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("check");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fix"); // a part of it
        const auto ftdi = [](const FakeSystem& s) { s.UsbAdapter({}); };
        QTest::newRow("no adapter") << Setup([](const FakeSystem&) {}) << "adapter"
                                    << Verdict::Problem << "no USB serial adapter is plugged in"
                                    << "--port";
        QTest::newRow("an adapter: its driver")
            << Setup(ftdi) << "driver" << Verdict::Ok
            << "/dev/ttyUSB0: driver ftdi_sio, USB 0403:6001 (FT232R USB UART)"
            << "";
        QTest::newRow("a cdc_acm adapter: the driver of its interface")
            << Setup([](const FakeSystem& s) {
                   // The driver link is now on the interface and there is no folder for the port,
                   // so the driver and the USB ids are found one level higher than with
                   // usb-serial.
                   FakeSystem::Adapter acm;
                   acm.Tty = "ttyACM0";
                   acm.Driver = "cdc_acm";
                   acm.Vendor = "2341";
                   acm.Product = "0043";
                   acm.ProductName = "Uno";
                   acm.Latency = {};
                   acm.PortOfItsOwn = false;
                   s.UsbAdapter(acm);
               })
            << "driver" << Verdict::Ok << "/dev/ttyACM0: driver cdc_acm, USB 2341:0043 (Uno)"
            << "";
        QTest::newRow("held by another program") << Setup([](const FakeSystem& s) {
            s.UsbAdapter({});
            // The port is the second of two open files, and bash holds something else: all
            // descriptors count, and just the process that has the port is named.
            s.Process(4242, "minicom", {"/dev/null", "/dev/ttyUSB0"});
            s.Process(77, "bash", {"/dev/pts/1"});
        }) << "in_use" << Verdict::Problem << "/dev/ttyUSB0: in use by minicom (process 4242)"
                                                 << "kill 4242";
        QTest::newRow("held by a program of a long name")
            << Setup([](const FakeSystem& s) {
                   s.UsbAdapter({});
                   // Linux cuts the name in comm to 15 characters, which makes dravemot-phonesim
                   // (17) dravemot-phones. The full name has to come from the command line.
                   s.Process(4243, "dravemot-phones", {"/dev/ttyUSB0"});
                   // The arguments are separated by zero bytes, so the length must be given or the
                   // array would end at the first one: 26 + 1 + 7 + 1 + 5 + 1 = 41.
                   s.File("/proc/4243/cmdline",
                          QByteArray("/usr/bin/dravemot-phonesim\0--image\0a.eep\0", 41));
               })
            << "in_use" << Verdict::Problem
            << "/dev/ttyUSB0: in use by dravemot-phonesim (process 4243)"
            << "end dravemot-phonesim";
        QTest::newRow("held by no other program") << Setup([](const FakeSystem& s) {
            s.UsbAdapter({});
            // /dev/ttyUSB1 differs from the port in its last character, so the whole path has to
            // match.
            s.Process(77, "bash", {"/dev/pts/1", "/dev/ttyUSB1"});
        }) << "in_use" << Verdict::Ok << "/dev/ttyUSB0: no other program has it open"
                                                  << "";
        QTest::newRow("ModemManager not running") << Setup([](const FakeSystem& s) {
            s.UsbAdapter({});
            s.Process(77, "bash");
        }) << "modemmanager" << Verdict::Ok << "ModemManager is not running"
                                                  << "";
        QTest::newRow("ModemManager running, not told")
            << Setup([](const FakeSystem& s) {
                   s.UsbAdapter({});
                   s.Process(812, "ModemManager");
                   // An entry that exists but lacks ID_MM_DEVICE_IGNORE counts as not told; being
                   // marked as a candidate does not change that. The fix must carry the adapter's
                   // own ids.
                   s.UdevData("E:ID_VENDOR_ID=0403\nE:ID_MM_CANDIDATE=1\n");
               })
            << "modemmanager" << Verdict::Problem
            << "ModemManager runs (process 812) and is not told to leave /dev/ttyUSB0 alone: it "
               "may take it for a modem, hold it and send it its own commands"
            << "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
               "ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
        // No entry at all gives the same answer as an entry without the property.
        QTest::newRow("ModemManager running, no udev database")
            << Setup([](const FakeSystem& s) {
                   s.UsbAdapter({});
                   s.Process(812, "ModemManager");
               })
            << "modemmanager" << Verdict::Problem
            << "ModemManager runs (process 812) and is not told to leave /dev/ttyUSB0 alone: it "
               "may take it for a modem, hold it and send it its own commands"
            << "99-dravemot-adapter.rules";
        QTest::newRow("ModemManager running, told to leave it")
            << Setup([](const FakeSystem& s) {
                   s.UsbAdapter({});
                   s.Process(812, "ModemManager");
                   s.UdevData("E:ID_VENDOR_ID=0403\nE:ID_MM_DEVICE_IGNORE=1\n");
               })
            << "modemmanager" << Verdict::Ok
            << "ModemManager runs (process 812) and is told to leave /dev/ttyUSB0 alone"
            << "";
        QTest::newRow("brltty's rules claim the adapter")
            << Setup([](const FakeSystem& s) {
                   s.UsbAdapter(Ch340());
                   s.File("/usr/lib/udev/rules.d/85-brltty.rules", Ch340Rule);
               })
            << "brltty" << Verdict::Problem
            << "brltty's rules claim the USB device 1a86:7523 USB Serial (85-brltty.rules, line "
               "3): brltty takes it from its serial driver, so the port goes away"
            << "delete the lines that name 1a86:7523";
        QTest::newRow("brltty took the adapter: no port left, its USB device claimed")
            << Setup([](const FakeSystem& s) {
                   // There is no tty here, so the device can be found through the USB bus alone.
                   // The rule also names the ids in another form, as two attributes and not as
                   // ENV{PRODUCT}, and lies in /lib instead of /usr/lib.
                   s.UsbDevice("1-2", "1a86", "7523", "USB Serial");
                   s.File("/lib/udev/rules.d/85-brltty.rules",
                          "ATTRS{idVendor}==\"1a86\", ATTRS{idProduct}==\"7523\", "
                          "RUN+=\"brltty\"\n");
               })
            << "brltty" << Verdict::Problem
            << "brltty's rules claim the USB device 1a86:7523 USB Serial (85-brltty.rules, line "
               "1): brltty takes it from its serial driver, so the port goes away"
            << "sudo apt remove brltty";
        QTest::newRow("brltty's rules with the adapter's lines deleted in /etc")
            << Setup([](const FakeSystem& s) {
                   s.UsbAdapter(Ch340());
                   s.File("/usr/lib/udev/rules.d/85-brltty.rules", Ch340Rule);
                   // In udev a file in /etc replaces the one of the same name in /usr/lib. What is
                   // left is a comment with the ids in it, so nothing is claimed although the
                   // rules count as installed.
                   s.File("/etc/udev/rules.d/85-brltty.rules", "# Device: 1A86:7523\n");
               })
            << "brltty" << Verdict::Ok << "brltty's rules do not claim 1a86:7523"
            << "";
        QTest::newRow("brltty's rules masked") << Setup([](const FakeSystem& s) {
            s.UsbAdapter(Ch340());
            s.File("/usr/lib/udev/rules.d/85-brltty.rules", Ch340Rule);
            // A link to /dev/null under the same name switches the packaged file off. The answer
            // is therefore "not installed", not "do not claim".
            s.Link("/etc/udev/rules.d/85-brltty.rules", "/dev/null", false);
        }) << "brltty" << Verdict::Ok << "brltty's udev rules are not installed"
                                               << "";
        QTest::newRow("brltty's rules claim others") << Setup([](const FakeSystem& s) {
            s.UsbAdapter({});
            s.File("/usr/lib/udev/rules.d/85-brltty.rules", Ch340Rule);
        }) << "brltty" << Verdict::Ok << "brltty's rules do not claim 0403:6001"
                                                     << "";
        QTest::newRow("no brltty rules") << Setup([](const FakeSystem& s) {
            s.UsbAdapter(Ch340());
            // The same rule under a name without brltty: the file's name decides whether it is
            // brltty's.
            s.File("/usr/lib/udev/rules.d/60-serial.rules", Ch340Rule);
        }) << "brltty" << Verdict::Ok << "brltty's udev rules are not installed"
                                         << "";
        // A note and not a problem, because the port is closed here; latencyReadWhileOpen has the
        // same 16 ms with the port open.
        QTest::newRow("a slow latency timer")
            << Setup(ftdi) << "latency_timer" << Verdict::Note
            << "/dev/ttyUSB0: latency timer 16 ms, which every reply may wait; Dravemot asks the "
               "driver for low latency (1 ms) whenever it opens the port"
            << "ATTR{latency_timer}=\"1\"";
        QTest::newRow("a quick latency timer") << Setup([](const FakeSystem& s) {
            FakeSystem::Adapter quick;
            quick.Latency = "1";
            s.UsbAdapter(quick);
        }) << "latency_timer" << Verdict::Ok << "/dev/ttyUSB0: latency timer 1 ms"
                                               << "";
        QTest::newRow("no latency timer")
            << Setup([](const FakeSystem& s) { s.UsbAdapter(Ch340()); }) << "latency_timer"
            << Verdict::Ok << "/dev/ttyUSB0: the driver (ch341) has no latency timer"
            << "";
        QTest::newRow("the low-latency flag set") << Setup([](const FakeSystem& s) {
            FakeSystem::Adapter flagged;
            flagged.Flags = "0x11002040";
            s.UsbAdapter(flagged);
        }) << "low_latency" << Verdict::Ok << "/dev/ttyUSB0: the low-latency flag is set"
                                                  << "";
        QTest::newRow("the low-latency flag not set")
            << Setup([](const FakeSystem& s) {
                   FakeSystem::Adapter flagged;
                   // This value lacks the bits 0x01002000 of the one in the row above, and the
                   // verdict changes from Ok to Note: the value is read, not just the file's
                   // presence.
                   flagged.Flags = "0x10000040";
                   s.UsbAdapter(flagged);
               })
            << "low_latency" << Verdict::Note
            << "/dev/ttyUSB0: the low-latency flag is not set; Dravemot sets it whenever it "
               "opens the port"
            << "";
        // Without the file the flag is unknown, which is not the same as not set: the check is
        // skipped.
        QTest::newRow("no flags shown")
            << Setup(ftdi) << "low_latency" << Verdict::Skipped
            << "/dev/ttyUSB0: the driver (ftdi_sio) does not show its flags"
            << "";
    }
    void systemChecks() {
        QFETCH(Setup, setup);
        QFETCH(QString, check);
        FakeSystem system;
        setup(system);
        // Without a port the checks go over the adapters they find below the test folder. The user
        // is a plain member of dialout, so no row depends on who runs the tests.
        const QList<CheckLine> lines =
            SystemChecks(SystemLook(system.Root()), Technician(), std::nullopt);
        QList<CheckLine> found;
        for (const CheckLine& line : lines) {
            if (line.Check == check)
                found.append(line);
        }
        // Exactly one line may belong to the check; none or two fail. It also guards the calls of
        // first() below, which need a list that is not empty.
        QCOMPARE(found.size(), 1);
        QTEST(found.first().Result, "verdict");
        QTEST(found.first().Text, "text");
        QFETCH(QString, fix);
        // Every text contains the empty one, so this passes for any fix when none is expected. The
        // comparison after it catches that case.
        QVERIFY2(found.first().Fix.contains(fix), qPrintable(found.first().Fix));
        QCOMPARE(found.first().Fix.isEmpty(), fix.isEmpty());
    }

    // --port names the device by any of its names; the checks follow it to its sysfs entry
    // and to the programs that hold it.
    void portByItsStableName() {
        FakeSystem system;
        system.UsbAdapter({});
        // A chain of names: this link leads to the node in the test folder, while the process
        // holds /dev/ttyUSB0. The checks have to see one device in both.
        system.Link("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0", "/dev/ttyUSB0");
        system.Process(4242, "screen", {"/dev/ttyUSB0"});
        const QString port =
            system.Path("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0");
        const QList<CheckLine> lines = SystemChecks(SystemLook(system.Root()), Technician(), port);
        QStringList checks;
        for (const CheckLine& line : lines)
            checks.append(line.Check);
        // A named port gets an access line and no adapter line. The order matters too: the tests
        // that name a port read in_use at index 1 and driver at index 4.
        QCOMPARE(checks, (QStringList{"access", "in_use", "modemmanager", "brltty", "driver",
                                      "latency_timer", "low_latency"}));
        // The texts keep the name the user gave, not the node it leads to.
        QCOMPARE(lines.at(1).Text, port + ": in use by screen (process 4242)");
        QCOMPARE(lines.at(4).Text, port + ": driver ftdi_sio, USB 0403:6001 (FT232R USB UART)");
    }

    // The virtual phone keeps its pseudo-terminal open itself, as a terminal keeps its own.
    void pseudoTerminalOpenElsewhere() {
        FakeSystem system;
        // The node has no sysfs entry behind it, and the process has no command line, so the short
        // name is what the text shows.
        system.File("/dev/pts/3", {});
        system.Process(4243, "dravemot-phones", {"/dev/pts/3"});
        const QString port = system.Path("/dev/pts/3");
        const QList<CheckLine> lines = SystemChecks(SystemLook(system.Root()), Technician(), port);
        QCOMPARE(lines.at(1).Check, QString("in_use"));
        QCOMPARE(lines.at(1).Result, Verdict::Note);
        QCOMPARE(lines.at(1).Text, port + ": a pseudo-terminal, open in dravemot-phones (process "
                                          "4243), which keeps no other program from opening it");
        QCOMPARE(lines.at(4).Result, Verdict::Skipped); // no driver of its own
    }

    void missingPortIsNamed() {
        FakeSystem system;
        const QString port = system.Path("/dev/ttyUSB3");
        const QList<CheckLine> lines = SystemChecks(SystemLook(system.Root()), Technician(), port);
        QCOMPARE(lines.first().Check, QString("access"));
        QCOMPARE(lines.first().Result, Verdict::Problem);
        QCOMPARE(lines.first().Text, port + ": there is no such device");
        // With no device there is nothing to hold open, so the check for holders must be left out
        // and not report the port as free.
        for (const CheckLine& line : lines)
            QVERIFY2(line.Check != "in_use", qPrintable(line.Text));
    }

    void accessCheck_data() {
        QTest::addColumn<NodeFacts>("node");
        QTest::addColumn<UserFacts>("user");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fix");
        UserFacts root;
        root.Name = "root";
        // The three users differ in group 20 alone: the technician has it in both lists, the
        // outsider in neither, and the one who joined lately in the configured list but not in the
        // session's.
        UserFacts outsider = Technician();
        outsider.SessionGroups = {1000};
        outsider.ConfiguredGroups = {1000};
        UserFacts joinedLately = outsider;
        joinedLately.ConfiguredGroups = {1000, 20};
        const NodeFacts dialout = Node(0660, 0, 20, "dialout", false);
        QTest::newRow("root") << Node(0600, 0, 0, "root", true) << root << Verdict::Ok
                              << "/dev/ttyUSB0: you may open it (as root)"
                              << "";
        QTest::newRow("a member of the group")
            << Node(0660, 0, 20, "dialout", true) << Technician() << Verdict::Ok
            << "/dev/ttyUSB0: you may open it (as a member of the group \"dialout\")"
            << "";
        // The node's group is 5, which the technician is not in, and yet it can be opened: the
        // mode does not explain it, so the text names an access list.
        QTest::newRow("given by an access list")
            << Node(0660, 0, 5, "tty", true) << Technician() << Verdict::Ok
            << "/dev/ttyUSB0: you may open it (by an access list)"
            << "";
        QTest::newRow("not in the group")
            << dialout << outsider << Verdict::Problem
            << "/dev/ttyUSB0: only members of the group \"dialout\" may open it (crw-rw----)"
            << "sudo usermod -aG dialout tech, then log out and in again";
        QTest::newRow("joined the group after logging in")
            << dialout << joinedLately << Verdict::Problem
            << "/dev/ttyUSB0: only members of the group \"dialout\" may open it (crw-rw----); "
               "you are one, but only since this login began"
            << "log out and in again (or, in this terminal only: newgrp dialout)";
        // The mode gives the group nothing, so joining one would not help by itself. The fix first
        // hands the node to dialout and then adds the user.
        QTest::newRow("its owner only")
            << Node(0600, 0, 0, "root", false) << Technician() << Verdict::Problem
            << "/dev/ttyUSB0: only its owner (root) may open it (crw-------)"
            << "a udev rule can give it to the group \"dialout\" (GROUP=\"dialout\", "
               "MODE=\"0660\"); then sudo usermod -aG dialout tech, then log out and in again";
        // Here the mode would let anyone in and the access is still refused, so no change of
        // groups is suggested.
        QTest::newRow("refused although the mode lets")
            << Node(0666, 0, 0, "root", false) << Technician() << Verdict::Problem
            << "/dev/ttyUSB0: access denied, though its mode (crw-rw-rw-) would let you: an "
               "access list or a security policy refuses it"
            << "ask whoever looks after this computer";
        QTest::newRow("no such device")
            << NodeFacts{} << Technician() << Verdict::Problem
            << "/dev/ttyUSB0: there is no such device"
            << "plug the adapter in; 'dravemot-cli ports' lists the serial ports there are";
    }
    // Works on facts handed in, without a file system. Unlike in systemChecks, the fix must match
    // in full.
    void accessCheck() {
        QFETCH(NodeFacts, node);
        QFETCH(UserFacts, user);
        const CheckLine line = AccessCheck("/dev/ttyUSB0", node, user);
        QTEST(line.Result, "verdict");
        QTEST(line.Text, "text");
        QTEST(line.Fix, "fix");
    }

    // Other users' processes cannot be looked into by anyone but root: the line says so.
    void holderCheckTellsWhatItCouldNotSee() {
        // No holder was found, but 12 processes stayed closed to the look, so the result is a note
        // and not Ok.
        const CheckLine line = HolderCheck("/dev/ttyUSB0", {}, 12);
        QCOMPARE(line.Result, Verdict::Note);
        QCOMPARE(line.Text, QString("/dev/ttyUSB0: none of your programs has it open; 12 "
                                    "processes of other users could not be looked into"));
        QCOMPARE(line.Fix, QString("sudo dravemot-cli doctor looks into all of them"));
        // Holders are listed in the order given. With ModemManager among them the fix points to
        // that check's line.
        const CheckLine modemManager =
            HolderCheck("/dev/ttyUSB0", {{812, "ModemManager"}, {4242, "minicom"}}, 0);
        QCOMPARE(modemManager.Text, QString("/dev/ttyUSB0: in use by ModemManager (process 812), "
                                            "minicom (process 4242)"));
        QVERIFY(modemManager.Fix.contains("ModemManager line"));
    }

    // While the port is open with low latency asked for, a slow timer is the driver's refusal.
    void latencyReadWhileOpen() {
        AdapterFacts adapter;
        adapter.DevicePath = "/dev/ttyUSB0";
        adapter.InSysfs = true;
        adapter.Driver = "ftdi_sio";
        adapter.LatencyTimerMs = 16;
        // The second argument says that the port is open. It turns the slow timer from a note into
        // a problem, while 1 ms stays Ok either way.
        const CheckLine open = LatencyCheck(adapter, true);
        QCOMPARE(open.Result, Verdict::Problem);
        QCOMPARE(open.Text, QString("/dev/ttyUSB0: latency timer 16 ms even while the port is "
                                    "open with low latency asked for: every reply may wait "
                                    "that long"));
        adapter.LatencyTimerMs = 1;
        QCOMPARE(LatencyCheck(adapter, true).Result, Verdict::Ok);
    }

    void lineText() {
        const CheckLine line{"in_use", "/dev/ttyUSB0", Verdict::Problem,
                             "/dev/ttyUSB0: in use by minicom (process 4242)",
                             "end minicom, then try again"};
        // The verdict fills 9 columns and the check's name 15, so the texts line up: "in use" is
        // padded with nine spaces, "ModemManager" with three. The shown name may differ from the
        // one in the line, as with in_use.
        QCOMPARE(CheckLineText(line),
                 QString("PROBLEM  in use         /dev/ttyUSB0: in use by minicom (process 4242)"
                         "  Fix: end minicom, then try again"));
        // Without a fix the line ends after the text, with no "Fix:" and no trailing spaces.
        QCOMPARE(
            CheckLineText({"modemmanager", {}, Verdict::Ok, "ModemManager is not running", {}}),
            QString("ok       ModemManager   ModemManager is not running"));
        const QJsonObject json = CheckLineJson({"driver", {}, Verdict::Skipped, "x", {}});
        QCOMPARE(json.value("verdict").toString(), QString("skipped"));
        // isNull() is false for a key that is not there, so both keys must be present and hold
        // null.
        QVERIFY(json.value("device").isNull() && json.value("fix").isNull());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(DoctorTest)
#include "tst_doctor.moc"
