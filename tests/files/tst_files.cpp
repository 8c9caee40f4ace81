// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged and hostile copy files, opened and saved through the window and through
// dravemot-cli: each gives a clear failure naming the file and the reason, the user's list
// and every file on disk stay as they were.
#include "CopyFiles.h"
#include "FakeDialogs.h"
#include "ListEditing.h"
#include "MainForm.h"
#include "TestFiles.h"
#include "TextLines.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Stand for a folder and a named pipe in the fixture tables.
const QByteArray Folder = QByteArrayLiteral("<folder>");
// WriteFixture compares a row's content with these two markers by value, so a fixture file cannot
// hold exactly such a text: it would be made as a folder or a pipe instead.
const QByteArray Pipe = QByteArrayLiteral("<pipe>");
// Far beyond anything a copy file can hold; made sparse, so it costs no disk.
constexpr qint64 HugeSize = qint64(3) << 30;

// Two records: 52 with "abc", 5120 with "xy"; 37 bytes.
const QByteArray GoodEep =
    Int32Fields({1, 1}) + Int32Fields({52, 3, 1}) + "abc" + Int32Fields({5120, 2, 7}) + "xy";
const QByteArray GoodAdditional = "Binary EEPROM block additional file.\r\nEEPROM BlockId:\r\n 52 "
                                  "\r\nEEPROM BlockVer:\r\n 3 \r\n";

// What the reader says about GoodEep cut to its first length bytes.
QString CutEepReason(int length) {
    // The limits follow the layout of GoodEep: two counts end at 8, the first record's three
    // numbers at 20, its 3 data bytes at 23, the second record's numbers at 35, and its 2 data
    // bytes at 37. A cut to 21 bytes gives "only 1 remain" for record 1, a cut to 36 the same for
    // record 2. The full length of 37 must not be passed, as that file is whole.
    if (length < 8)
        return QStringLiteral("the file is too short for its two block counts");
    if (length < 20)
        return QStringLiteral("block record 1 of 2 is cut short");
    if (length < 23)
        return QStringLiteral("block record 1 of 2 promises 3 data bytes, but only %1 remain")
            .arg(length - 20);
    if (length < 35)
        return QStringLiteral("block record 2 of 2 is cut short");
    return QStringLiteral("block record 2 of 2 promises 2 data bytes, but only %1 remain")
        .arg(length - 35);
}

// ExitCode stays -1 when the tool timed out or crashed, which matches neither the 0 nor the 2 the
// tests expect, so such a run cannot pass for an orderly failure.
struct CliRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// What dravemot-cli may use when a test runs it.
struct ChildLimits {
    qint64 Memory = qint64(1) << 30; // address space; reading a huge file whole needs more
    bool NoFileBytes = false;        // every write to a file fails, as on a full disk
    bool AsNobody = false;           // the user nobody instead of root
};

// The user whose permissions the permission rows need when the tests run as root.
struct Nobody {
    // These ids serve only when the user database has no entry called nobody.
    uid_t Uid = 65534;
    gid_t Gid = 65534;
};

// getpwnam gives a pointer into storage that later lookups may overwrite, so the two ids are
// copied out at once.
Nobody NobodyUser() {
    const passwd* entry = getpwnam("nobody");
    return entry ? Nobody{entry->pw_uid, entry->pw_gid} : Nobody{};
}

// Runs in the child between fork and exec. There is no way back: setuid called by root replaces
// the real, effective and saved user together. If a switch fails the child leaves with 127 rather
// than run the tool as root, where the permission rows would prove nothing.
void BecomeNobodyForGood(const Nobody& nobody) {
    // The order matters: groups first, then the group id, then the user id. Once the user id is no
    // longer root, the process may not change its groups any more.
    setgroups(0, nullptr);
    if (setgid(nobody.Gid) != 0 || setuid(nobody.Uid) != 0)
        _exit(127);
}

// While it lives, this process is nobody (root only) as far as every permission check goes,
// access() included; the saved root identity brings root back after.
class ActingAsNobody {
public:
    // Switches the real ids as well as the effective ones, because access() checks the real ones,
    // and leaves 0 as the saved id so that the destructor can return. The user goes last, since
    // the group calls need root. The result is kept in m_acting, and the caller must check it
    // before relying on the switch.
    explicit ActingAsNobody(const Nobody& nobody) {
        // Must come before setgroups empties the list. It gives -1 when the process has more than
        // 64 groups, and the destructor then leaves the groups alone.
        m_groups = getgroups(int(std::size(m_groupList)), m_groupList);
        m_acting = setgroups(0, nullptr) == 0 && setresgid(nobody.Gid, nobody.Gid, 0) == 0 &&
                   setresuid(nobody.Uid, nobody.Uid, 0) == 0;
    }
    // Goes in the opposite order to the constructor: the user becomes root first, which the saved
    // id 0 allows, and only then may the group id and the group list be set. It also undoes a
    // switch that stopped halfway.
    ~ActingAsNobody() {
        [[maybe_unused]] const int user = setresuid(0, 0, 0);
        [[maybe_unused]] const int group = setresgid(0, 0, 0);
        if (m_groups >= 0)
            setgroups(size_t(m_groups), m_groupList);
    }
    bool Acting() const { return m_acting; }

private:
    gid_t m_groupList[64] = {};
    int m_groups = -1;
    bool m_acting = false;
};

// While it lives, no byte can be written to a file, as on a full disk.
class NoFileBytes {
public:
    // Only the soft limit drops to 0. The hard limit keeps its old value, because a process
    // without privileges may raise its soft limit up to the hard one but cannot raise the hard
    // one, and the destructor has to restore it.
    NoFileBytes() {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        const rlimit none{0, m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileBytes() { setrlimit(RLIMIT_FSIZE, &m_previous); }

private:
    rlimit m_previous{};
};

// Decided when the test program is compiled. Where it is true, Cli sets no address space limit and
// the memory test is skipped.
bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// Every file and folder under dir with its content (sparse giants by their size only).
QMap<QString, QByteArray> Snapshot(const QString& dir) {
    // The map is keyed by full path, so comparing two snapshots shows lost, added and changed
    // entries alike. Owners, modes and times are not part of it.
    QMap<QString, QByteArray> entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // An entry that is no regular file keeps its marker and is not opened; opening a pipe for
        // reading would wait for a writer.
        QByteArray content = info.isDir() ? Folder : Pipe;
        // A file stretched to HugeSize is recorded as "size 3221225472" instead of being read into
        // memory.
        if (info.isFile() && info.size() > MaxTextFileSize)
            content = "size " + QByteArray::number(info.size());
        else if (info.isFile()) {
            QFile file(info.filePath());
            // A file that cannot be opened gets a fixed text, so the walk goes on and two
            // snapshots still compare.
            content = file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable";
        }
        entries.insert(info.filePath(), content);
    }
    return entries;
}

} // namespace

// Qt Test runs each test slot once per row of its _data slot, with init before and cleanup after
// every row. Apart from the memory test, which uses the tool alone, a row goes through the window
// in this process first and then through dravemot-cli as a child process, both working in the same
// fixture folder.
class FilesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void damagedCopyIsRefused_data();
    void damagedCopyIsRefused();
    void failedSaveKeepsTheOldFiles_data();
    void failedSaveKeepsTheOldFiles();
    void largestCopyOpensInBoundedMemory_data();
    void largestCopyOpensInBoundedMemory();
    void brokenDescriptionsStillStart_data();
    void brokenDescriptionsStillStart();

private:
    void WriteFixture(const QStringList& names, const QByteArrayList& contents, qint64 sparse);
    void NewWindow();
    void Click(const char* name);
    CliRun Cli(const QStringList& arguments, const ChildLimits& limits = {}) const;
    // Mounts a tiny file system on folder, or gives false when this process cannot.
    bool MountTinyDisk(const QString& folder);
    // Gives every entry under the test folder, and the folder, to nobody; but these.
    void GiveToNobody(const QStringList& keptByRoot) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    QStringList Paths(const QStringList& names) const;
    QStringList Messages() const { return m_dialogs.AskedOf(QStringLiteral("message")); }

    // The rows' folders and the tool they run, in the system's temporary folder: the rows that
    // run as nobody must reach them, and nobody need not reach the checkout.
    std::unique_ptr<QTemporaryDir> m_shared;
    QString m_cli;
    // The folder of the current row. Path() resolves names against it, and the tool gets it as
    // working directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The window holds a pointer to this object. It is declared before m_window, so it is
    // destroyed after it.
    FakeDialogs m_dialogs;
    std::unique_ptr<MainForm> m_window;
    bool m_ownMounts = false; // this process has mount points of its own
    QStringList m_mounted;    // folders with a tiny disk on them
    const Nobody m_nobody = NobodyUser();
};

void FilesTest::initTestCase() {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // A write beyond the file size limit fails instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // As root, mounts made here stay inside this process and its children.
    m_ownMounts = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    m_shared = std::make_unique<QTemporaryDir>();
    QVERIFY(m_shared->isValid());
    // Mode 0711: other users can pass through the shared folder to a path they know but cannot
    // list it. QTemporaryDir makes its folder for the owner alone, which would keep nobody from
    // reaching the tool and the rows' folders.
    const QFile::Permissions passable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(m_shared->path(), passable));
    m_cli = m_shared->filePath(QStringLiteral("dravemot-cli"));
    QVERIFY(QFile::copy(QStringLiteral(DRAVEMOT_CLI), m_cli));
    // Together with passable this gives the copied tool mode 0755, so the child can still start it
    // after it has become nobody.
    QVERIFY(QFile::setPermissions(m_cli, passable | QFile::ReadGroup | QFile::ReadOther));
}

void FilesTest::init() {
    // The new folder is made first; then the old QTemporaryDir goes and removes the previous row's
    // folder. That works because cleanup has by then unmounted the tiny disks and made the folders
    // writable again.
    m_dir = std::make_unique<QTemporaryDir>(m_shared->filePath(QStringLiteral("row-XXXXXX")));
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path())); // the window reads eeprom.dsc from here
    // Drops the answers and messages of the previous row. No window can still be using the object,
    // since cleanup has destroyed it.
    m_dialogs = FakeDialogs();
}

void FilesTest::cleanup() {
    // The window goes first, before the disks and folders it may have worked on. Qt Test calls
    // cleanup after a failed row too, so a window or a mount that the row left behind ends here.
    m_window.reset();
    // The exchange empties the list, so no folder is unmounted twice. MNT_DETACH takes the mount
    // away even if something on it is still open; a folder that is still a mount point could not
    // be removed.
    for (const QString& folder : std::exchange(m_mounted, {}))
        umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    QCOMPARE(m_dialogs.Unscripted, 0);
    // An open or save that failed must have taken back any wait cursor it set.
    QVERIFY(!QApplication::overrideCursor());
    // A read-only folder of a row must not keep the temporary folder from going.
    QDirIterator it(m_dir->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Names and contents are paired by position and made in that order, so a folder must stand before
// the files in it. It can run again over an existing fixture, which damagedCopyIsRefused needs. A
// failing check here returns from this helper only, not from the test that called it.
void FilesTest::WriteFixture(const QStringList& names, const QByteArrayList& contents,
                             qint64 sparse) {
    QCOMPARE(names.size(), contents.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = Path(names.at(i));
        if (contents.at(i) == Folder) {
            QVERIFY(QDir().mkpath(path));
            continue;
        }
        if (contents.at(i) == Pipe) {
            // mkfifo refuses a name that exists, and on the second pass of a row the pipe is
            // already there.
            QFile::remove(path);
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            continue;
        }
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
        QCOMPARE(file.write(contents.at(i)), contents.at(i).size());
        // Only the first entry is stretched, which is why the huge file comes first in its row.
        // resize leaves a hole that reads as zero bytes after the real content.
        if (i == 0 && sparse > 0)
            QVERIFY(file.resize(sparse));
    }
}

// A test writes its fixture before calling this, so that an eeprom.dsc in the current folder is
// there when the window starts. The wait for exposure makes sure that the window can take mouse
// clicks.
void FilesTest::NewWindow() {
    m_window = std::make_unique<MainForm>(StartOptions{}, &m_dialogs);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void FilesTest::Click(const char* name) {
    auto* button = m_window->findChild<QPushButton*>(QLatin1String(name));
    // A simulated click on a disabled button does nothing, so without this check a later
    // comparison would fail for a misleading reason.
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Runs the tool in the row's folder and waits for it. Relative names in the arguments therefore
// resolve there, and the tool's messages are expected to carry the short names where the window's
// carry full paths.
CliRun FilesTest::Cli(const QStringList& arguments, const ChildLimits& limits) const {
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    // The ids were looked up when the test object was made. The child, between fork and exec,
    // should make only simple system calls, and a user database lookup is not one.
    const Nobody nobody = m_nobody;
    process.setChildProcessModifier([limits, nobody] {
        if (!Sanitized()) { // the sanitizers reserve terabytes of address space
            const rlimit memory{rlim_t(limits.Memory), rlim_t(limits.Memory)};
            setrlimit(RLIMIT_AS, &memory);
        }
        if (limits.NoFileBytes) {
            // Here the hard limit may go as well, because the child never needs it back. The
            // ignored SIGXFSZ is inherited through exec, so a write in the tool gives an error
            // instead of ending it. Its output still arrives, as the limit applies to files and
            // not to pipes.
            const rlimit none{0, 0};
            setrlimit(RLIMIT_FSIZE, &none);
        }
        if (limits.AsNobody)
            BecomeNobodyForGood(nobody);
    });
    process.start(m_cli, arguments);
    // After 60 seconds the default CliRun is returned, with exit code -1 and no output; destroying
    // the QProcess then kills the child.
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// The conditions stand in order of need: without mount points of its own the process must not
// mount anything, and the folder has to exist before something can be mounted on it. On false the
// caller falls back to the file size limit. Cleanup finds the mount through m_mounted.
bool FilesTest::MountTinyDisk(const QString& folder) {
    if (!m_ownMounts || !QDir().mkpath(folder) ||
        mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=8k") != 0)
        return false;
    m_mounted.append(folder);
    return true;
}

void FilesTest::GiveToNobody(const QStringList& keptByRoot) const {
    QStringList paths = {m_dir->path()};
    // QDir::System makes the walk include named pipes, which the other filters leave out.
    QDirIterator it(m_dir->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    for (const QString& path : paths) {
        // The names in keptByRoot are relative to the row's folder, as in the table. That folder
        // itself comes out as "." and so goes to nobody as well. lchown changes a symbolic link
        // itself, not what it points to.
        if (!keptByRoot.contains(QDir(m_dir->path()).relativeFilePath(path)))
            QCOMPARE(lchown(QFile::encodeName(path).constData(), m_nobody.Uid, m_nobody.Gid), 0);
    }
}

QStringList FilesTest::Paths(const QStringList& names) const {
    QStringList paths;
    for (const QString& name : names)
        paths.append(Path(name));
    return paths;
}

// --- Opening -------------------------------------------------------------------------------

void FilesTest::damagedCopyIsRefused_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArrayList>("contents");
    QTest::addColumn<qint64>("sparse"); // the first file is stretched to this size
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("reason");

    // Starts at 1 because an empty EEPROM file is deleted and not refused as damaged, and stops at
    // 36 because 37 bytes are the whole file.
    for (int length = 1; length < GoodEep.size(); ++length)
        QTest::addRow("eep cut to %d bytes", length)
            << QStringList{"cut.eep"} << QByteArrayList{GoodEep.left(length)} << qint64(0)
            << QStringList{"cut.eep"} << "cut.eep" << CutEepReason(length);

    const auto eep = [](const char* row, const QByteArray& content, const QString& reason) {
        QTest::newRow(row) << QStringList{"bad.eep"} << QByteArrayList{content} << qint64(0)
                           << QStringList{"bad.eep"} << "bad.eep" << reason;
    };
    // The one record ends at byte 21 (8 + 12 + 1), so record 2 of the promised 5 has no bytes at
    // all.
    eep("eep counts beyond the file", Int32Fields({5, 0}) + Int32Fields({52, 1, 0}) + "a",
        "block record 2 of 5 is cut short");
    // 30000 is a permitted block length, so the record passes the range check and fails on the 3
    // bytes that are there.
    eep("eep length beyond the file", Int32Fields({1, 0}) + Int32Fields({52, 30000, 0}) + "abc",
        "block record 1 of 1 promises 30000 data bytes, but only 3 remain");
    eep("eep negative length", Int32Fields({1, 0}) + Int32Fields({52, -1, 0}),
        "block record 1 of 1 has a negative length");
    // The sum of these counts is 1, which would look fine, so each count has to be checked by
    // itself.
    eep("eep negative count", Int32Fields({-1, 2}), "a block count is negative");
    // 2147483647 + 1 does not fit a signed 32-bit number; the expected reason shows the true sum,
    // so the counts must be added in a wider type.
    eep("eep counts claim 2^31", Int32Fields({0x7fffffff, 1}) + Int32Fields({52, 0, 0}),
        "the counts promise 2147483648 blocks, more than 32767");
    eep("eep number above 16 bits", Int32Fields({1, 0}) + Int32Fields({40000, 0, 0}),
        "block record 1 of 1 has the block number 40000, outside -32768 to 32767");
    eep("eep version 256", Int32Fields({1, 0}) + Int32Fields({52, 0, 256}),
        "block record 1 of 1 has the version 256, outside 0 to 255");
    eep("eep length above a block", Int32Fields({1, 0}) + Int32Fields({52, 40000, 0}),
        "block record 1 of 1 is longer than 32767 bytes");
    eep("eep bytes after the last record", GoodEep + "junk",
        "the file goes on after its last block record (4 more bytes)");

    QTest::newRow("eep huge and sparse")
        << QStringList{"huge.eep"} << QByteArrayList{Int32Fields({0, 0})} << HugeSize
        << QStringList{"huge.eep"} << "huge.eep"
        << "the EEPROM file is 3221225472 bytes long, more than its 0 block records can fill";
    // The reason expected is the negative count and not the size, so the counts are judged before
    // the length of the file.
    QTest::newRow("eep huge with counts out of range")
        << QStringList{"huge.eep"} << QByteArrayList{Int32Fields({-5, 0})} << HugeSize
        << QStringList{"huge.eep"} << "huge.eep"
        << "a block count is negative";
    QTest::newRow("txt huge and sparse")
        << QStringList{"huge.txt", "huge.tid"} << QByteArrayList{"0A ", GoodAdditional} << HugeSize
        << QStringList{"huge.txt"} << "huge.txt"
        << "the block data file is 3221225472 bytes long, more than any text copy file needs "
           "(4194304 bytes)";
    // The additional file stands first here so that it is the one stretched, though the row opens
    // huge.bin.
    QTest::newRow("bid huge and sparse")
        << QStringList{"huge.bid", "huge.bin"} << QByteArrayList{GoodAdditional, "data"} << HugeSize
        << QStringList{"huge.bin"} << "huge.bid"
        << "the additional file is 3221225472 bytes long, more than any text copy file needs "
           "(4194304 bytes)";
    QTest::newRow("bin huge and sparse")
        << QStringList{"huge.bin", "huge.bid"} << QByteArrayList{"data", GoodAdditional} << HugeSize
        << QStringList{"huge.bin"} << "huge.bin"
        << "the block data file is 3221225472 bytes long, more than a block holds (32767 bytes)";

    const auto block = [](const char* row, const QByteArray& additional, const QByteArray& data,
                          const QString& failing, const QString& reason) {
        QTest::newRow(row) << QStringList{"b.bid", "b.bin"} << QByteArrayList{additional, data}
                           << qint64(0) << QStringList{"b.bin"} << failing << reason;
    };
    block("bid with three lines", "EEPROM\r\nBlockId\r\n52\r\n", "data", "b.bid",
          "the additional file has 3 lines, 5 are needed");
    block("bid with one line, no line end", "EEPROM", "data", "b.bid",
          "the additional file has 1 lines, 5 are needed");
    block("bid line 4 missing its word", "EEPROM\r\nBlockId\r\n52\r\nversion\r\n1\r\n", "data",
          "b.bid", "line 4 does not contain BLOCKVER");
    block("bid number above 16 bits", "EEPROM\r\nBLOCKID\r\n 70000 \r\nBLOCKVER\r\n 1 \r\n", "data",
          "b.bid", "line 3 holds the block number 70000, outside -32768 to 32767");
    block("bid negative version", "EEPROM\r\nBLOCKID\r\n 52 \r\nBLOCKVER\r\n-1 \r\n", "data",
          "b.bid", "line 5 holds the version -1, outside 0 to 255");
    // 64 zero bytes are not an empty file: it is refused and stays on disk. The first line's
    // missing word is reported, not the number of lines.
    block("bid of NUL bytes", QByteArray(64, '\0'), "data", "b.bid",
          "line 1 does not contain EEPROM");
    block("bin longer than a block", GoodAdditional, QByteArray(40000, 'x'), "b.bin",
          "the block data file is 40000 bytes long, more than a block holds (32767 bytes)");
    block("bid empty", "", "data", "b.bid", "the additional file is empty and has been deleted");
    // An empty block data file is not deleted; the missing additional file is what gets reported,
    // and b.bin has to be there afterwards.
    QTest::newRow("bin empty without additional file")
        << QStringList{"b.bin"} << QByteArrayList{""} << qint64(0) << QStringList{"b.bin"}
        << "b.bid"
        << "the additional file does not exist";
    QTest::newRow("bin without additional file") << QStringList{"b.bin"} << QByteArrayList{"data"}
                                                 << qint64(0) << QStringList{"b.bin"} << "b.bid"
                                                 << "the additional file does not exist";
    QTest::newRow("bin missing") << QStringList{"b.bid"} << QByteArrayList{GoodAdditional}
                                 << qint64(0) << QStringList{"b.bin"} << "b.bin"
                                 << "the block data file does not exist";

    const auto hex = [](const char* row, const QByteArray& text, const QString& reason) {
        QTest::newRow(row) << QStringList{"h.tid", "h.txt"} << QByteArrayList{GoodAdditional, text}
                           << qint64(0) << QStringList{"h.txt"} << "h.txt" << reason;
    };
    hex("txt stray letter", "0A 1B\r\n2G\r\n",
        "line 2 holds a character that is not a hex digit, a space or a tab");
    // QByteArrayLiteral takes the length from the literal, so the text goes on after the NUL; a
    // plain conversion from a C string would end there.
    hex("txt NUL inside a line", QByteArrayLiteral("0A\0 1B\r\n"),
        "line 1 holds a character that is not a hex digit, a space or a tab");
    hex("txt odd digit count", "0A 1B 2\r\n", "line 1 holds an odd number of hex digits");
    hex("txt stray after LF lines", "0A\n1B\n\nzz\n",
        "line 4 holds a character that is not a hex digit, a space or a tab");
    // 65536 digits make 32768 bytes, one more than a block holds.
    hex("txt more than a block", QByteArray(32768 * 2, 'F'),
        "the hex text holds more than 32767 bytes");

    // Neither waited on nor deleted as empty, under every ending.
    for (const QByteArray& kind : {Pipe, Folder}) {
        const QString suffix = kind == Folder ? " (a folder)" : "";
        const QString what = kind == Folder ? "folder" : "pipe";
        QTest::addRow("%s named like an EEPROM file", qPrintable(what))
            << QStringList{"x.eep"} << QByteArrayList{kind} << qint64(0) << QStringList{"x.eep"}
            << "x.eep"
            << "the EEPROM file is not a regular file" + suffix;
        // The ending in capitals checks that the kind of file is recognised in either case.
        for (const QString& data : QStringList{"x.bin", "x.TXT"}) {
            const QString additional = AdditionalFileName(data);
            QTest::addRow("%s named like a block data file %s", qPrintable(what), qPrintable(data))
                << QStringList{additional, data} << QByteArrayList{GoodAdditional, kind}
                << qint64(0) << QStringList{data} << data
                << "the block data file is not a regular file" + suffix;
            QTest::addRow("%s named like an additional file %s", qPrintable(what),
                          qPrintable(additional))
                << QStringList{additional, data} << QByteArrayList{kind, "0A"} << qint64(0)
                << QStringList{data} << additional
                << "the additional file is not a regular file" + suffix;
        }
    }
    // The good first file must not reach the list when the second fails. never.eep does not exist,
    // yet one message about bad.eep is expected, so opening stops at the first failure. The cut at
    // 30 lies within the second record's numbers, which run from 23 to 35.
    QTest::newRow("second file damaged, first good")
        << QStringList{"good.eep", "bad.eep"} << QByteArrayList{GoodEep, GoodEep.left(30)}
        << qint64(0) << QStringList{"good.eep", "bad.eep", "never.eep"} << "bad.eep"
        << CutEepReason(30);

    const auto odd = [](const char* row, const QString& name) {
        QTest::newRow(row) << QStringList{name} << QByteArrayList{GoodEep.left(12)} << qint64(0)
                           << QStringList{name} << name << CutEepReason(12);
    };
    odd("name with spaces", "my phone copy .eep");
    odd("name in unicode", QString::fromUtf8("Кopия ✓ ü.EEP"));
    odd("name with a leading dash", "-o.eep");
    odd("name with quotes and a semicolon", "a'b\";c.eep");
}

void FilesTest::damagedCopyIsRefused() {
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, contents);
    QFETCH(qint64, sparse);
    QFETCH(QStringList, open);
    QFETCH(QString, failing);
    QFETCH(QString, reason);

    // Through the window: one message naming the file and the reason, the list as it was.
    WriteFixture(names, contents, sparse);
    const QMap<QString, QByteArray> before = Snapshot(m_dir->path());
    NewWindow();
    const QList<EepromBlock> shown = {{7, "seven", 1}, {5007, {}, 2}};
    m_window->UserList().Fill(shown);
    m_window->Editing().MarkSaved(m_window->UserList()); // as opened: the open asks nothing
    m_dialogs.OpenAnswers = {Paths(open)};
    Click("LoadUsersButton");
    QCOMPARE(Messages().size(), 1);
    const QString expected = Path(failing) + QStringLiteral(": ") + reason;
    QVERIFY2(Messages().first().contains(expected), qPrintable(Messages().first()));
    // Both the stored blocks and the rows of the model are compared, so a view that was cleared or
    // extended while the store stayed whole is caught as well.
    QCOMPARE(m_window->UserList().Store().Blocks(), shown);
    QCOMPARE(m_window->UserList().Model().rowCount(), shown.size());
    m_window.reset();

    // Only an empty EEPROM or additional file goes (it is deleted); everything else stays.
    QMap<QString, QByteArray> kept = before;
    // In the row "bid empty" the expected snapshot loses b.bid, while the empty b.bin of the row
    // without an additional file stays in it.
    kept.removeIf([](const auto& entry) {
        const CopyFormat format = CopyFormatOf(entry.key());
        return entry.value().isEmpty() && (format == CopyFormat::Eeprom || !IsBlockFormat(format));
    });
    QCOMPARE(Snapshot(m_dir->path()), kept);

    // Through dravemot-cli list: exit 2, the file and the reason on standard error only.
    WriteFixture(names, contents, sparse);
    // The "--" ends the options, so that "-o.eep" is taken as a file name. The fixture was written
    // again just before, since the window may have deleted an empty file.
    const CliRun run = Cli(QStringList{"list", "--"} + open);
    QCOMPARE(run.ExitCode, 2);
    QCOMPARE(run.Out, QByteArray());
    QVERIFY2(run.Err.contains((failing + QStringLiteral(": ") + reason).toUtf8()),
             run.Err.constData());
    QCOMPARE(Snapshot(m_dir->path()), kept);
}

// --- Saving --------------------------------------------------------------------------------

void FilesTest::failedSaveKeepsTheOldFiles_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArrayList>("contents");
    QTest::addColumn<QStringList>("modes"); // "name=octal" set after the fixture is written
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("selected"); // "": "Use selected" unchecked; "52" or "all"
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("unprivileged");      // rests on permissions: run as nobody when root
    QTest::addColumn<QStringList>("keptByRoot"); // needs a second owner: only root sets it up
    QTest::addColumn<bool>("fullDisk");          // folder "full" has no room left

    const QString missing = QStringLiteral("cannot be written: No such file or directory");
    const QString isFolder =
        QStringLiteral("cannot be written: it is not a regular file (a folder)");
    const QStringList none;
    // Fills in the columns that the plain rows do not use: no modes, no change of user, no full
    // disk.
    const auto row = [&](const char* name, const QStringList& names, const QByteArrayList& contents,
                         const QString& target, const QString& selected, const QString& failing,
                         const QString& reason) {
        QTest::newRow(name) << names << contents << none << target << selected << failing << reason
                            << false << none << false;
    };
    row("folder that does not exist", {}, {}, "nowhere/new.eep", "", "nowhere/new.eep", missing);
    row("name that is a folder", {"old.eep"}, {Folder}, "old.eep", "", "old.eep", isFolder);
    row("name that is a named pipe", {"old.eep"}, {Pipe}, "old.eep", "", "old.eep",
        "cannot be written: it is not a regular file");
    row("a file used as a folder", {"plain.eep"}, {GoodEep}, "plain.eep/new.eep", "",
        "plain.eep/new.eep", "cannot be written: Not a directory");
    row("additional file name is a folder", {"one.txt", "one.tid"}, {"0A 0B \r\n", Folder},
        "one.txt", "", "one.tid", isFolder);
    row("per-block additional file is a folder", {"copy_52.bin", "copy_52.bid"},
        {"old data", Folder}, "copy.bin", "52", "copy_52.bid", isFolder);
    // The first block's pair could be written, but a save is all or nothing.
    row("second block's additional file is a folder",
        {"copy_52.bin", "copy_52.bid", "copy_5120.bin", "copy_5120.bid"},
        {"old 52", GoodAdditional, "old 5120", Folder}, "copy.bin", "all", "copy_5120.bid",
        isFolder);

    // Saving both blocks needs 42 bytes: 8 for the counts, 12 + 9 for "fifty-two" and 12 + 1 for
    // "x".
    QTest::newRow("full disk") << QStringList{"full", "full/old.eep"}
                               << QByteArrayList{Folder, GoodEep} << none << "full/old.eep"
                               << ""
                               << "full/old.eep"
                               << "only 0 of 42 bytes could be written (is the disk full?)" << false
                               << none << true;

    // Mode 500 lets the folder be listed and entered, but no file can be created in it. Root
    // ignores such modes, hence the change of user.
    QTest::newRow("read-only folder")
        << QStringList{"ro", "ro/old.eep"} << QByteArrayList{Folder, GoodEep}
        << QStringList{"ro=500"} << "ro/old.eep"
        << ""
        << "ro/old.eep"
        << "cannot be written: Permission denied" << true << none << false;
    // Replacing a file by a rename needs write permission on the folder only, which is there, so
    // the read-only mode of the old file has to be looked at separately.
    QTest::newRow("read-only file")
        << QStringList{"old.eep"} << QByteArrayList{GoodEep} << QStringList{"old.eep=444"}
        << "old.eep"
        << ""
        << "old.eep"
        << "cannot be written: it is read-only" << true << none << false;
    // In a shared folder with the sticky bit, another user's file cannot be replaced, though it
    // may be written: only its rename fails, after the files before it were renamed.
    QTest::newRow("second block's additional file another user's, in a sticky folder")
        << QStringList{"shared", "shared/copy_52.bin", "shared/copy_52.bid", "shared/copy_5120.bin",
                       "shared/copy_5120.bid"}
        << QByteArrayList{Folder, "old 52", GoodAdditional, "old 5120", GoodAdditional}
        << QStringList{"shared=1777", "shared/copy_5120.bid=666"} << "shared/copy.bin"
        << "all"
        << "shared/copy_5120.bid"
        << "cannot be written: Operation not permitted" << true
        << QStringList{"shared", "shared/copy_5120.bid"} << false;
}

void FilesTest::failedSaveKeepsTheOldFiles() {
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, contents);
    QFETCH(QStringList, modes);
    QFETCH(QString, target);
    QFETCH(QString, selected);
    QFETCH(QString, failing);
    QFETCH(QString, reason);
    QFETCH(bool, unprivileged);
    QFETCH(QStringList, keptByRoot);
    QFETCH(bool, fullDisk);
    const bool asRoot = geteuid() == 0;
    // The sticky folder row leaves both the folder and one file in it to root, because the owner
    // of either may replace that file.
    if (!keptByRoot.isEmpty() && !asRoot)
        QSKIP("only root can give a file to another user");

    const QList<EepromBlock> blocks = {{52, "fifty-two", 1}, {5120, "x", 9}};
    // The mount has to come before the fixture; mounted later, it would hide old.eep and leave the
    // save an empty disk.
    const bool tinyDisk = fullDisk && MountTinyDisk(Path("full"));
    WriteFixture(names, contents, 0);
    if (tinyDisk) // whatever room is left goes to a filler
        WriteTestFile(Path("full/filler"), QByteArray(8192, 'f'));
    const bool asNobody = unprivileged && asRoot;
    if (asNobody)
        GiveToNobody(keptByRoot);
    for (const QString& mode : modes) {
        // The mode is read as octal and set with chmod, because "1777" carries the sticky bit, for
        // which QFile::Permissions has no flag.
        const QStringList parts = mode.split('=');
        QCOMPARE(
            chmod(QFile::encodeName(Path(parts.at(0))).constData(), parts.at(1).toUInt(nullptr, 8)),
            0);
    }
    const QMap<QString, QByteArray> before = Snapshot(m_dir->path());

    // Through the window; Fill selects the first row, block 52.
    NewWindow();
    m_window->UserList().Fill(blocks);
    if (!selected.isEmpty())
        QTest::mouseClick(m_window->findChild<QCheckBox*>("Check2"), Qt::LeftButton);
    if (selected == "all")
        Click("SelectAllUsersButton");
    m_dialogs.SaveAnswers = {Path(target)};
    {
        // The change of user and the size limit last for the click alone. The window is built and
        // the folders are compared afterwards with the test's own rights. If both were set, the
        // limit would be lifted first and root brought back second.
        std::optional<ActingAsNobody> nobody;
        if (asNobody) {
            nobody.emplace(m_nobody);
            QVERIFY(nobody->Acting());
        }
        std::optional<NoFileBytes> noRoom;
        if (fullDisk && !tinyDisk)
            noRoom.emplace();
        Click("SaveUsersButton");
    }
    QCOMPARE(Messages().size(), 1);
    QVERIFY2(Messages().first().contains(Path(failing) + QStringLiteral(": ") + reason),
             qPrintable(Messages().first()));
    QCOMPARE(m_window->UserList().Store().Blocks(), blocks);
    m_window.reset();
    QCOMPARE(Snapshot(m_dir->path()), before); // nothing replaced, no new file left

    // Through dravemot-cli convert, from a copy outside the folders of the table.
    QTemporaryDir sources(m_shared->filePath(QStringLiteral("sources-XXXXXX")));
    const QString source = sources.filePath("source.eep");
    QVERIFY(WriteEepromFile(source, blocks).Ok());
    // Mode 0705 lets nobody enter the source folder and read from it. It lies beside the row's
    // folder, not in it, so the snapshots do not see it.
    QVERIFY(QFile::setPermissions(sources.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
    QStringList arguments = {"convert", source, "-o", target};
    if (!selected.isEmpty())
        arguments << "--blocks" << (selected == "all" ? "52,5120" : selected);
    ChildLimits limits;
    // With a tiny disk mounted no limit is needed: the child sees the same mounts and meets the
    // full disk itself.
    limits.NoFileBytes = fullDisk && !tinyDisk;
    limits.AsNobody = asNobody;
    const CliRun run = Cli(arguments, limits);
    QCOMPARE(run.ExitCode, 2);
    QCOMPARE(run.Out, QByteArray());
    QVERIFY2(run.Err.contains((failing + QStringLiteral(": ") + reason).toUtf8()),
             run.Err.constData());
    QCOMPARE(Snapshot(m_dir->path()), before);
}

// --- Memory --------------------------------------------------------------------------------

// The largest EEPROM file there can be: 32,767 blocks of 32,767 bytes, made sparse.
void FilesTest::largestCopyOpensInBoundedMemory_data() {
    QTest::addColumn<qint64>("memory"); // beyond what the tool needs for itself
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");
    // The product is 1073676289 and would fit an int, but times 3 it would not, so the arithmetic
    // is done in 64 bits from the start.
    const qint64 blockBytes = qint64(MaxRecords) * MaxBlockLength;
    // 1610514433 bytes and the 256 MiB allowance together are less than two full sets of blocks,
    // so a tool that held every block twice would fail here.
    QTest::newRow("room for half as much again as the blocks")
        << blockBytes * 3 / 2 << 0 << QByteArray();
    QTest::newRow("room for a quarter of the blocks")
        << blockBytes / 4 << 2
        << QByteArray("dravemot-cli: big.eep: there is not enough memory to open it\n");
}

void FilesTest::largestCopyOpensInBoundedMemory() {
    QFETCH(qint64, memory);
    if (Sanitized())
        QSKIP("the sanitizers' address space cannot be bounded");
    constexpr qint64 RecordBytes = 12 + MaxBlockLength;
    {
        // The inner scope closes the file, so everything is written out before the tool opens it.
        QFile file(Path("big.eep"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The counts are 5000 and 27767, which add up to the 32767 records written below.
        QVERIFY(file.write(Int32Fields({5000, MaxRecords - 5000})) == 8);
        for (int id = 1; id <= MaxRecords; ++id) {
            // A record takes 12 + 32767 = 32779 bytes, so record 1 starts at 8 and record 2 at
            // 32787. Only the three numbers are written; the data between them stays a hole that
            // reads as zeros.
            QVERIFY(file.seek(8 + (id - 1) * RecordBytes));
            QVERIFY(file.write(Int32Fields({id, MaxBlockLength, 0})) == 12);
        }
        // Without this the file would end after the last record's numbers and that record would be
        // cut short.
        QVERIFY(file.resize(8 + MaxRecords * RecordBytes));
    }
    ChildLimits limits;
    limits.Memory = (qint64(256) << 20) + memory; // the tool itself, Qt and its libraries
    const CliRun run = Cli({"list", "big.eep"}, limits);
    QTEST(run.ExitCode, "exitCode");
    QTEST(run.Err, "err");
    if (run.ExitCode == 0) {
        QCOMPARE(run.Out.count('\n'), MaxRecords);
        QVERIFY(run.Out.endsWith("32767\tEEfull\t0\t32767\t\n"));
    }
}

// --- eeprom.dsc ----------------------------------------------------------------------------

void FilesTest::brokenDescriptionsStillStart_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("sparse");
    QTest::addColumn<QString>("description52"); // what block 52 is labelled with

    // An entry takes three lines. The one for 60 lacks its third, and the complete one before it
    // must still count. The 0ll gives the value the qint64 type of its column; Qt Test does not
    // accept a plain int there.
    QTest::newRow("incomplete last entry")
        << QByteArray("52\r\nGood\r\n4\r\n60\r\nCut") << 0ll << "Good";
    // 99999 is the third line of the first entry, so that entry is dropped, and the second one for
    // 52 supplies the text.
    QTest::newRow("number outside 16 bits")
        << QByteArray("52\r\nFirst\r\n99999\r\n52\r\nSecond\r\n4\r\n") << 0ll << "Second";
    // The junk fills three lines, the length of one entry, so the good entry starts where the next
    // is expected.
    QTest::newRow("NUL bytes and junk")
        << QByteArrayLiteral("\0\0\xff\r\n\x01\r\n\r\n52\r\nAfter junk\r\n2\r\n") << 0ll
        << "After junk";
    QTest::newRow("only line ends") << QByteArray("\r\r\n\n\r") << 0ll << "";
    QTest::newRow("one long line") << QByteArray(100000, '5') << 0ll << "";
    // The first lines would make a good entry, but the expected text is empty: a file of this size
    // is not used at all.
    QTest::newRow("huge and sparse") << QByteArray("52\r\nSparse\r\n4\r\n") << HugeSize << "";
    QTest::newRow("a folder") << Folder << 0ll << "";
    QTest::newRow("a named pipe") << Pipe << 0ll << "";
}

void FilesTest::brokenDescriptionsStillStart() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, sparse);
    QFETCH(QString, description52);

    WriteFixture({DescriptionFileName}, {content}, sparse);
    QVERIFY(WriteEepromFile(Path("c.eep"), {{52, "ab", 1}}).Ok());

    NewWindow();
    m_dialogs.OpenAnswers = {{Path("c.eep")}};
    Click("LoadUsersButton");
    // A broken description file costs the descriptions only: it brings no message, and the copy
    // still opens.
    QVERIFY(Messages().isEmpty());
    auto* list = m_window->findChild<QTableView*>("UserEEPList");
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 4).data().toString(), description52);
    m_window.reset();

    const CliRun run = Cli({"list", "c.eep"});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Out, ("52\tEElite\t1\t2\t" + description52 + "\n").toUtf8());
    QVERIFY(QFileInfo::exists(Path(DescriptionFileName))); // only an empty one is deleted
}

QTEST_MAIN(FilesTest)
#include "tst_files.moc"
