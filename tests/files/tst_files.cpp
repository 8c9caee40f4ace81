// Damaged and hostile copy files, opened and saved through the window and through
// dravemot-cli: each gives a clear failure naming the file and the reason, the user's list
// and every file on disk stay as they were.
#include "CopyFiles.h"
#include "FakeDialogs.h"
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

#include <sys/resource.h>
#include <unistd.h>

#include <memory>

namespace {

// Stands for a folder in the fixture tables.
const QByteArray Folder = QByteArrayLiteral("<folder>");
// Far beyond anything a copy file can hold; made sparse, so it costs no disk.
constexpr qint64 HugeSize = qint64(3) << 30;

// Two records: 52 with "abc", 5120 with "xy"; 37 bytes.
const QByteArray GoodEep =
    Int32Fields({1, 1}) + Int32Fields({52, 3, 1}) + "abc" + Int32Fields({5120, 2, 7}) + "xy";
const QByteArray GoodAdditional = "Binary EEPROM block additional file.\r\nEEPROM BlockId:\r\n 52 "
                                  "\r\nEEPROM BlockVer:\r\n 3 \r\n";

// What the reader says about GoodEep cut to its first length bytes.
QString CutEepReason(int length) {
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

struct CliRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// Every file and folder under dir with its content (sparse giants by their size only).
QMap<QString, QByteArray> Snapshot(const QString& dir) {
    QMap<QString, QByteArray> entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QByteArray content = Folder;
        if (info.isFile() && info.size() > MaxTextFileSize)
            content = "size " + QByteArray::number(info.size());
        else if (info.isFile()) {
            QFile file(info.filePath());
            content = file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable";
        }
        entries.insert(info.filePath(), content);
    }
    return entries;
}

} // namespace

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
    void brokenDescriptionsStillStart_data();
    void brokenDescriptionsStillStart();

private:
    void WriteFixture(const QStringList& names, const QByteArrayList& contents, qint64 sparse);
    void NewWindow();
    void Click(const char* name);
    CliRun Cli(const QStringList& arguments) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    QStringList Paths(const QStringList& names) const;
    QStringList Messages() const { return m_dialogs.AskedOf(QStringLiteral("message")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    FakeDialogs m_dialogs;
    std::unique_ptr<MainForm> m_window;
};

void FilesTest::initTestCase() {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void FilesTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path())); // the window reads eeprom.dsc from here
    m_dialogs = FakeDialogs();
}

void FilesTest::cleanup() {
    m_window.reset();
    QCOMPARE(m_dialogs.Unscripted, 0);
    QVERIFY(!QApplication::overrideCursor());
    // A read-only folder of a row must not keep the temporary folder from going.
    QDirIterator it(m_dir->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void FilesTest::WriteFixture(const QStringList& names, const QByteArrayList& contents,
                             qint64 sparse) {
    QCOMPARE(names.size(), contents.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = Path(names.at(i));
        if (contents.at(i) == Folder) {
            QVERIFY(QDir().mkpath(path));
            continue;
        }
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
        QCOMPARE(file.write(contents.at(i)), contents.at(i).size());
        if (i == 0 && sparse > 0)
            QVERIFY(file.resize(sparse));
    }
}

void FilesTest::NewWindow() {
    m_window = std::make_unique<MainForm>(StartOptions{}, &m_dialogs);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void FilesTest::Click(const char* name) {
    auto* button = m_window->findChild<QPushButton*>(QLatin1String(name));
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

CliRun FilesTest::Cli(const QStringList& arguments) const {
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    if (!Sanitized()) {
        // Reading a huge file whole would need far more than this.
        process.setChildProcessModifier([] {
            const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
            setrlimit(RLIMIT_AS, &limit);
        });
    }
    process.start(QStringLiteral(DRAVEMOT_CLI), arguments);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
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

    for (int length = 1; length < GoodEep.size(); ++length)
        QTest::addRow("eep cut to %d bytes", length)
            << QStringList{"cut.eep"} << QByteArrayList{GoodEep.left(length)} << qint64(0)
            << QStringList{"cut.eep"} << "cut.eep" << CutEepReason(length);

    const auto eep = [](const char* row, const QByteArray& content, const QString& reason) {
        QTest::newRow(row) << QStringList{"bad.eep"} << QByteArrayList{content} << qint64(0)
                           << QStringList{"bad.eep"} << "bad.eep" << reason;
    };
    eep("eep counts beyond the file", Int32Fields({5, 0}) + Int32Fields({52, 1, 0}) + "a",
        "block record 2 of 5 is cut short");
    eep("eep length beyond the file", Int32Fields({1, 0}) + Int32Fields({52, 30000, 0}) + "abc",
        "block record 1 of 1 promises 30000 data bytes, but only 3 remain");
    eep("eep negative length", Int32Fields({1, 0}) + Int32Fields({52, -1, 0}),
        "block record 1 of 1 has a negative length");
    eep("eep negative count", Int32Fields({-1, 2}), "a block count is negative");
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
    QTest::newRow("eep huge with counts out of range")
        << QStringList{"huge.eep"} << QByteArrayList{Int32Fields({-5, 0})} << HugeSize
        << QStringList{"huge.eep"} << "huge.eep"
        << "the EEPROM file is 3221225472 bytes long, more than any EEPROM file can be";
    QTest::newRow("txt huge and sparse")
        << QStringList{"huge.txt", "huge.tid"} << QByteArrayList{"0A ", GoodAdditional} << HugeSize
        << QStringList{"huge.txt"} << "huge.txt"
        << "the block data file is 3221225472 bytes long, more than any text copy file needs "
           "(4194304 bytes)";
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
    block("bid of NUL bytes", QByteArray(64, '\0'), "data", "b.bid",
          "line 1 does not contain EEPROM");
    block("bin longer than a block", GoodAdditional, QByteArray(40000, 'x'), "b.bin",
          "the block data file is 40000 bytes long, more than a block holds (32767 bytes)");
    block("bin empty", GoodAdditional, "", "b.bin",
          "the block data file is empty and has been deleted");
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
    hex("txt NUL inside a line", QByteArrayLiteral("0A\0 1B\r\n"),
        "line 1 holds a character that is not a hex digit, a space or a tab");
    hex("txt odd digit count", "0A 1B 2\r\n", "line 1 holds an odd number of hex digits");
    hex("txt stray after LF lines", "0A\n1B\n\nzz\n",
        "line 4 holds a character that is not a hex digit, a space or a tab");
    hex("txt more than a block", QByteArray(32768 * 2, 'F'),
        "the hex text holds more than 32767 bytes");

    QTest::newRow("folder named like a copy") << QStringList{"dir.eep"} << QByteArrayList{Folder}
                                              << qint64(0) << QStringList{"dir.eep"} << "dir.eep"
                                              << "the EEPROM file is a folder";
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
    m_dialogs.OpenAnswers = {Paths(open)};
    Click("LoadUsersButton");
    QCOMPARE(Messages().size(), 1);
    const QString expected = Path(failing) + QStringLiteral(": ") + reason;
    QVERIFY2(Messages().first().contains(expected), qPrintable(Messages().first()));
    QCOMPARE(m_window->UserList().Store().Blocks(), shown);
    QCOMPARE(m_window->UserList().Model().rowCount(), shown.size());
    m_window.reset();

    // Only an empty copy goes (it is deleted); everything else stays as it was.
    QMap<QString, QByteArray> kept = before;
    kept.removeIf([](const auto& entry) { return entry.value().isEmpty(); });
    QCOMPARE(Snapshot(m_dir->path()), kept);

    // Through dravemot-cli list: exit 2, the file and the reason on standard error only.
    WriteFixture(names, contents, sparse);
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
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("useSelected"); // only block 52 selected
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("permissions"); // rests on file permissions, which root ignores

    const QString missing = QStringLiteral("cannot be written: No such file or directory");
    const QString isFolder = QStringLiteral("cannot be written: Filename refers to a directory");
    QTest::newRow("folder that does not exist")
        << QStringList{} << QByteArrayList{} << "nowhere/new.eep" << false << "nowhere/new.eep"
        << missing << false;
    QTest::newRow("name that is a folder") << QStringList{"old.eep"} << QByteArrayList{Folder}
                                           << "old.eep" << false << "old.eep" << isFolder << false;
    QTest::newRow("a file used as a folder") << QStringList{"plain.eep"} << QByteArrayList{GoodEep}
                                             << "plain.eep/new.eep" << false << "plain.eep/new.eep"
                                             << "cannot be written: Not a directory" << false;
    QTest::newRow("additional file name is a folder")
        << QStringList{"one.txt", "one.tid"} << QByteArrayList{"0A 0B \r\n", Folder} << "one.txt"
        << false << "one.tid" << isFolder << false;
    QTest::newRow("per-block additional file is a folder")
        << QStringList{"copy_52.bin", "copy_52.bid"} << QByteArrayList{"old data", Folder}
        << "copy.bin" << true << "copy_52.bid" << isFolder << false;
    QTest::newRow("read-only folder")
        << QStringList{"ro", "ro/old.eep"} << QByteArrayList{Folder, GoodEep} << "ro/old.eep"
        << false << "ro/old.eep"
        << "cannot be written: " << true;
}

void FilesTest::failedSaveKeepsTheOldFiles() {
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, contents);
    QFETCH(QString, target);
    QFETCH(bool, useSelected);
    QFETCH(QString, failing);
    QFETCH(QString, reason);
    QFETCH(bool, permissions);
    if (permissions && geteuid() == 0)
        QSKIP("root writes into read-only folders");

    const QList<EepromBlock> blocks = {{52, "fifty-two", 1}, {5120, "x", 9}};
    WriteFixture(names, contents, 0);
    if (permissions)
        QVERIFY(QFile::setPermissions(Path(names.first()), QFile::ReadOwner | QFile::ExeOwner));
    const QMap<QString, QByteArray> before = Snapshot(m_dir->path());

    // Through the window; Fill selects the first row, block 52.
    NewWindow();
    m_window->UserList().Fill(blocks);
    if (useSelected)
        QTest::mouseClick(m_window->findChild<QCheckBox*>("Check2"), Qt::LeftButton);
    m_dialogs.SaveAnswers = {Path(target)};
    Click("SaveUsersButton");
    QCOMPARE(Messages().size(), 1);
    QVERIFY2(Messages().first().contains(Path(failing) + QStringLiteral(": ") + reason),
             qPrintable(Messages().first()));
    QCOMPARE(m_window->UserList().Store().Blocks(), blocks);
    m_window.reset();
    QCOMPARE(Snapshot(m_dir->path()), before); // nothing replaced, no temporary file left

    // Through dravemot-cli convert, from a copy outside the folders of the table.
    QTemporaryDir sources;
    const QString source = sources.filePath("source.eep");
    QVERIFY(WriteEepromFile(source, blocks).Ok());
    QStringList arguments = {"convert", source, "-o", target};
    if (useSelected)
        arguments << "--blocks"
                  << "52";
    const CliRun run = Cli(arguments);
    QCOMPARE(run.ExitCode, 2);
    QCOMPARE(run.Out, QByteArray());
    QVERIFY2(run.Err.contains((failing + QStringLiteral(": ") + reason).toUtf8()),
             run.Err.constData());
    QCOMPARE(Snapshot(m_dir->path()), before);
}

// --- eeprom.dsc ----------------------------------------------------------------------------

void FilesTest::brokenDescriptionsStillStart_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("sparse");
    QTest::addColumn<QString>("description52"); // what block 52 is labelled with

    QTest::newRow("incomplete last entry")
        << QByteArray("52\r\nGood\r\n4\r\n60\r\nCut") << 0ll << "Good";
    QTest::newRow("number outside 16 bits")
        << QByteArray("52\r\nFirst\r\n99999\r\n52\r\nSecond\r\n4\r\n") << 0ll << "Second";
    QTest::newRow("NUL bytes and junk")
        << QByteArrayLiteral("\0\0\xff\r\n\x01\r\n\r\n52\r\nAfter junk\r\n2\r\n") << 0ll
        << "After junk";
    QTest::newRow("only line ends") << QByteArray("\r\r\n\n\r") << 0ll << "";
    QTest::newRow("one long line") << QByteArray(100000, '5') << 0ll << "";
    QTest::newRow("huge and sparse") << QByteArray("52\r\nSparse\r\n4\r\n") << HugeSize << "";
    QTest::newRow("a folder") << Folder << 0ll << "";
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
    QVERIFY(Messages().isEmpty());
    auto* list = m_window->findChild<QTableView*>("UserEEPList");
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 4).data().toString(), description52);
    m_window.reset();

    const CliRun run = Cli({"list", "c.eep"});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Out, ("52\tEElite\t1\t2\t" + description52 + "\n").toUtf8());
}

QTEST_MAIN(FilesTest)
#include "tst_files.moc"
