// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliOutput.h"
#include "CopyFiles.h"
#include "RowTimeLimit.h"
#include "VirtualPhone.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

// dravemot-cli's phone commands against the virtual phone on a pseudo-terminal.
namespace {

struct CliRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

QList<EepromBlock> Sorted(QList<EepromBlock> blocks) {
    SortByBlockId(blocks);
    return blocks;
}

QList<EepromBlock> EepromBlocks(const QString& fileName) {
    const CopyRead read = ReadEepromFile(fileName);
    return read.Ok() ? Sorted(read.Blocks) : QList<EepromBlock>{};
}

QByteArray FileContent(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Request lines of the virtual phone's log: what reached the phone.
int RequestCount(const VirtualPhone& phone) {
    return int(phone.Log().count(QStringLiteral(" -> ")));
}

// The names of the requests that reached the phone, in order ("HH:mm:ss.zzz -> HEX  Name").
QStringList RequestNames(const VirtualPhone& phone) {
    QStringList names;
    for (const QString& line : phone.Log().split(u'\n')) {
        if (line.contains(QStringLiteral(" -> ")))
            names.append(line.section(QStringLiteral("  "), -1));
    }
    return names;
}

// The sample image with three blocks changed: a byte, a version, a length.
QList<EepromBlock> ThreeChanged(QList<EepromBlock> blocks) {
    blocks[10].Data[0] = char(blocks[10].Data[0] ^ 0x5A);
    blocks[150].BlockVer = quint8(blocks[150].BlockVer + 1);
    blocks[290].Data.chop(1);
    return blocks;
}

const QByteArray OldContent = "an earlier backup";

} // namespace

class CliEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void InfoPrintsTheIdentity_data();
    void InfoPrintsTheIdentity();
    void FullReadGivesTheImage();
    void ListedReadLeavesOutMissingNumbers();
    void FullWriteReplacesTheImage();
    void ListedWriteChangesOnlyTheseBlocks();
    void FileErrorsSendNothing_data();
    void FileErrorsSendNothing();
    void PhoneFailures_data();
    void PhoneFailures();
    void TraceHasOneLinePerFrame();
    void LateReplyIsDroppedAndTraced();
    void DiffAgainstThePhone();
    void InterruptionSavesNothing_data();
    void InterruptionSavesNothing();
    void WriteTakesTheShortestSafeWay_data();
    void WriteTakesTheShortestSafeWay();
    void VerifyCatchesAPhoneThatLies_data();
    void VerifyCatchesAPhoneThatLies();
    void BackupThatCannotBeSavedWritesNothing();
    void WriteFailingAfterTheEraseIsFinishedByTheNext();
    void InterruptedWriteLeavesServiceMode();

private:
    bool StartPhone(const QStringList& options);
    CliRun Cli(const QStringList& arguments) const;
    void StartCli(QProcess& process, const QStringList& arguments) const;
    // The backups of this test's runs.
    QStringList Backups() const;
    QStringList OnPort(const QString& command) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    void WriteFile(const QString& name, const QByteArray& content) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VirtualPhone> m_phone;
};

void CliEndToEndTest::init() {
    RowTimeLimit::Start();
    m_dir = std::make_unique<QTemporaryDir>();
    m_phone = std::make_unique<VirtualPhone>();
}

void CliEndToEndTest::cleanup() {
    m_phone.reset();
    RowTimeLimit::Stop();
}

bool CliEndToEndTest::StartPhone(const QStringList& options) {
    return m_phone->Start(options);
}

void CliEndToEndTest::StartCli(QProcess& process, const QStringList& arguments) const {
    process.setWorkingDirectory(m_dir->path());
    // Backups go into the test's folder, never into the real home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(DRAVEMOT_CLI), arguments);
}

QStringList CliEndToEndTest::Backups() const {
    const QDir folder(Path("data/dravemot/backups"));
    QStringList paths;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        paths.append(folder.filePath(name));
    return paths;
}

CliRun CliEndToEndTest::Cli(const QStringList& arguments) const {
    QProcess process;
    StartCli(process, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QStringList CliEndToEndTest::OnPort(const QString& command) const {
    return {command, "--port", m_phone->PortPath()};
}

void CliEndToEndTest::WriteFile(const QString& name, const QByteArray& content) const {
    QFile file(Path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void CliEndToEndTest::InfoPrintsTheIdentity_data() {
    QTest::addColumn<QStringList>("phoneOptions");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("summary");
    QTest::newRow("all values")
        << QStringList{"--name",     "TestPhone", "--sw-version", "52",
                       "--language", "NORD",      "--chipset",    "0x9234"}
        << "Mobile phone: TestPhone\nMobile SW ver: 52\nLanguage group: NORD\n"
           "Mobile HW ver: 37428\n"
        << "identified TestPhone in T s";
    QTest::newRow("versions of 0 are not shown")
        << QStringList{"--sw-version", "0", "--chipset", "0"}
        << "Mobile phone: VirtualPhone\nMobile SW ver:\nLanguage group: EU-1\nMobile HW ver:\n"
        << "identified VirtualPhone in T s";
    QTest::newRow("queries passed over")
        << QStringList{"--fault", "silent:NameQuery:1", "--fault", "silent:SWQuery:1"}
        << "Mobile phone:\nMobile SW ver:\nLanguage group: EU-1\nMobile HW ver: 4660\n"
        << "identified the phone in T s";
}

void CliEndToEndTest::InfoPrintsTheIdentity() {
    QFETCH(QStringList, phoneOptions);
    QFETCH(QString, expected);
    QFETCH(QString, summary);
    QVERIFY(StartPhone(phoneOptions));
    const CliRun run = Cli(OnPort("info"));
    QCOMPARE(Notes(run.Err), "dravemot-cli: " + summary + '\n');
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Out, expected);
    // The tool may end before the phone has logged its last request.
    QTRY_VERIFY(m_phone->Log().contains("0E 01 0F 04  ExitQuery"));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::FullReadGivesTheImage() {
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage()}));
    const CliRun run = Cli(OnPort("read") + QStringList{"-o", Path("backup.eep")});
    QCOMPARE(Notes(run.Err),
             "dravemot-cli: read 300 blocks in T s, saved to " + Path("backup.eep") + '\n');
    QCOMPARE(run.ExitCode, 0);
    const QList<EepromBlock> read = EepromBlocks(Path("backup.eep"));
    QCOMPARE(read.size(), 300);
    QVERIFY(read == EepromBlocks(VirtualPhone::SampleImage()));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::ListedReadLeavesOutMissingNumbers() {
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage()}));
    const QList<EepromBlock> image = EepromBlocks(VirtualPhone::SampleImage());
    const EepromBlock& elite = image.at(3);
    const EepromBlock& full = image.last();
    const QString listed = QStringLiteral("%1,4999,%2").arg(full.BlockId).arg(elite.BlockId);
    const CliRun run =
        Cli(OnPort("read") + QStringList{"-o", Path("some.eep"), "--blocks", listed});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(Notes(run.Err), "dravemot-cli: block 4999 is not in the phone; left out\n"
                             "dravemot-cli: read 2 blocks in T s, saved to " +
                                 Path("some.eep") + '\n');
    QCOMPARE(EepromBlocks(Path("some.eep")), (QList<EepromBlock>{elite, full}));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::FullWriteReplacesTheImage() {
    // The phone starts with other blocks: the erase must remove them.
    const QList<EepromBlock> old{{7, "old", 1}, {5500, "older", 2}};
    QVERIFY(WriteEepromFile(Path("old.eep"), old).Ok());
    QVERIFY(
        StartPhone({"--image", Path("old.eep"), "--save", Path("phone.eep"), "--name", "VP-1"}));
    const CliRun run = Cli(OnPort("write") + QStringList{VirtualPhone::SampleImage()});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(Backups().size(), 1);
    const QRegularExpression name(R"(/VP-1_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.eep$)");
    QVERIFY2(name.match(Backups().first()).hasMatch(), qPrintable(Backups().first()));
    QCOMPARE(Notes(run.Err), "dravemot-cli: backup of the phone's 2 blocks: " + Backups().first() +
                                 "\ndravemot-cli: wrote 300 blocks after an erase; verified 300 "
                                 "of 300; took T s\n");
    QCOMPARE(EepromBlocks(Backups().first()), old);
    QCOMPARE(m_phone->Stop(), 0);
    QVERIFY(m_phone->Log().contains("EraseEEPQuery"));
    QVERIFY(EepromBlocks(Path("phone.eep")) == EepromBlocks(VirtualPhone::SampleImage()));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::ListedWriteChangesOnlyTheseBlocks() {
    QList<EepromBlock> image = EepromBlocks(VirtualPhone::SampleImage());
    const EepromBlock changed{image.at(5).BlockId, QByteArray(45, '\x5a'), 7};
    const EepromBlock added{4321, "new block", 3};
    QVERIFY(WriteEepromFile(Path("mine.eep"), {changed, added, {9999, "not listed", 0}}).Ok());
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage(), "--save", Path("phone.eep")}));
    const QString listed = QStringLiteral("4321,%1").arg(changed.BlockId);
    const CliRun run = Cli(OnPort("write") + QStringList{Path("mine.eep"), "--blocks", listed,
                                                         "--backup", Path("before.eep")});
    QCOMPARE(Notes(run.Err), "dravemot-cli: backup of the phone's 1 blocks: " + Path("before.eep") +
                                 "\ndravemot-cli: wrote 2 blocks, no erase; verified 2 of 2; took "
                                 "T s\n");
    QCOMPARE(run.ExitCode, 0);
    // The backup holds what the write replaced: the one listed block the phone had.
    QCOMPARE(EepromBlocks(Path("before.eep")), QList<EepromBlock>{image.at(5)});
    QCOMPARE(m_phone->Stop(), 0);
    QVERIFY(!m_phone->Log().contains("EraseEEPQuery"));
    QVERIFY(m_phone->Log().contains("CollectEEFULLGarbageQuery"));
    image[5] = changed;
    image.append(added);
    QCOMPARE(EepromBlocks(Path("phone.eep")), Sorted(image));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::FileErrorsSendNothing_data() {
    QTest::addColumn<QStringList>("arguments"); // after the command and --port
    QTest::addColumn<QString>("error");
    QTest::newRow("missing copy file") << QStringList{"write", "absent.eep"} << "absent.eep";
    QTest::newRow("listed number not in the files")
        << QStringList{"write", "mine.eep", "--blocks", "52,77"}
        << "block 77 is not in the opened copies";
    QTest::newRow("copy file without blocks")
        << QStringList{"write", "empty.eep"} << "hold no blocks";
    QTest::newRow("backup and no backup")
        << QStringList{"write", "mine.eep", "--backup", "b.eep", "--no-backup"}
        << "--backup and --no-backup exclude each other";
    QTest::newRow("erase of listed blocks")
        << QStringList{"write", "mine.eep", "--blocks", "52", "--erase"} << "--blocks never erases";
    QTest::newRow("bad block list")
        << QStringList{"read", "-o", "x.eep", "--blocks", "52,x"} << "--blocks takes block numbers";
    QTest::newRow("bad output name") << QStringList{"read", "-o", "x.doc"} << "x.doc";
    QTest::newRow("no output") << QStringList{"read"} << "no output file";
    QTest::newRow("bad wait") << QStringList{"info", "--wait", "soon"} << "--wait";
    QTest::newRow("trace file unwritable")
        << QStringList{"info", "--trace", "no/such/folder/trace.txt"} << "trace.txt";
}

void CliEndToEndTest::FileErrorsSendNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QVERIFY(WriteEepromFile(Path("mine.eep"), {{52, "x", 1}}).Ok());
    QVERIFY(WriteEepromFile(Path("empty.eep"), {}).Ok());
    QVERIFY(StartPhone({}));
    const CliRun run = Cli(OnPort(arguments.takeFirst()) + arguments);
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.contains(error), qPrintable(run.Err));
    QCOMPARE(RequestCount(*m_phone), 0);
    QVERIFY(Backups().isEmpty());
    QVERIFY(!QFile::exists(Path("x.eep")));
}

void CliEndToEndTest::PhoneFailures_data() {
    QTest::addColumn<QStringList>("phoneOptions");
    QTest::addColumn<QStringList>("arguments"); // after the command and --port
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("outBefore"); // an earlier out.eep that must stay as it was
    const QStringList read = {"read", "-o", "out.eep"};
    const QStringList write = {"write", "mine.eep"};
    QTest::newRow("no boot loader answer")
        << QStringList{"--answer-probe", "1000000"} << QStringList{"info", "--wait", "1"} << 3
        << "no answer from the phone's boot loader within 1 s" << false;
    QTest::newRow("no service mode") << QStringList{"--fault", "endab:LinkQuery:*"} << read << 3
                                     << "five LinkQuery tries" << false;
    // The image was taken, but the acknowledgement says otherwise: without retries the
    // failure stands (with them, a LinkQuery finds the phone in service mode all the same).
    QTest::newRow("wrong acknowledgement")
        << QStringList{"--fault", "ack:Boot:1"} << read + QStringList{"--retries", "0"} << 1
        << "Error №2 (&HA5)..." << false;
    // Faults on every try: the failure stands once the retries have run out.
    QTest::newRow("wrong frame check")
        << QStringList{"--fault", "check:BlockInfoQuery:2+"} << read << 1
        << "dravemot-cli: Error №5 (BlockInfoQuery)...\ndravemot-cli: frame check wrong, 5 tries\n"
           "dravemot-cli: the phone is still in service mode"
        << false;
    QTest::newRow("phone hangs up") << QStringList{"--fault", "hangup:BlockDataQuery:40"} << read
                                    << 1 << "The connection to the phone was lost" << false;
    QTest::newRow("write refused") << QStringList{"--fault", "subcode:WBlockInfoQuery:*"} << write
                                   << 1 << "unexpected command or sub-code, 5 tries" << false;
    QTest::newRow("no such port") << QStringList{} << QStringList{"info", "--port", "/dev/none"}
                                  << 1 << "/dev/none" << false;
    QTest::newRow("wrong frame check, earlier backup")
        << QStringList{"--fault", "check:BlockDataQuery:7+"} << read << 1
        << "Error №6 (BlockDataQuery)..." << true;
    QTest::newRow("wrong frame check, without retries")
        << QStringList{"--fault", "check:BlockInfoQuery:2"}
        << QStringList{"read", "-o", "out.eep", "--retries", "0"} << 1
        << "dravemot-cli: Error №5 (BlockInfoQuery)...\ndravemot-cli: frame check wrong\n"
        << false;
}

void CliEndToEndTest::PhoneFailures() {
    QFETCH(QStringList, phoneOptions);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(bool, outBefore);
    QVERIFY(WriteEepromFile(Path("mine.eep"), {{52, "x", 1}}).Ok());
    if (outBefore)
        WriteFile("out.eep", OldContent);
    QVERIFY(StartPhone(QStringList{"--image", VirtualPhone::SampleImage()} + phoneOptions));
    const CliRun run = Cli(OnPort(arguments.takeFirst()) + arguments);
    QCOMPARE(run.ExitCode, exitCode);
    QVERIFY2(run.Err.contains(error), qPrintable(run.Err));
    QCOMPARE(run.Out, QString());
    if (outBefore)
        QCOMPARE(FileContent(Path("out.eep")), OldContent);
    else
        QVERIFY(!QFile::exists(Path("out.eep")));
    QVERIFY(!m_phone->Log().contains("ExitQuery"));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::DiffAgainstThePhone() {
    QList<EepromBlock> copy = EepromBlocks(VirtualPhone::SampleImage());
    const EepromBlock first = copy.takeFirst();
    const quint8 phoneVersion = copy[0].BlockVer;
    copy[0].BlockVer = quint8(phoneVersion + 1);
    QVERIFY(WriteEepromFile(Path("copy.eep"), copy).Ok());
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage()}));

    const CliRun run = Cli({"diff", Path("copy.eep"), "--port", m_phone->PortPath()});
    QCOMPARE(run.ExitCode, 1);
    QCOMPARE(run.Out, QStringLiteral("%1\tonly in B\n"
                                     "%2\tdifferent\t0 bytes differ\tversion %3 in A, %4 in B\n"
                                     "1 differs, 1 only in B, 298 identical\n")
                          .arg(first.BlockId)
                          .arg(copy[0].BlockId)
                          .arg(copy[0].BlockVer)
                          .arg(phoneVersion));
    QCOMPARE(Notes(run.Err),
             QStringLiteral("dravemot-cli: read 300 blocks from the phone in T s\n"));
    QCOMPARE(m_phone->Violations(), QStringList());
}

// One line per frame: the times, the direction, the name, the bytes and for replies the verdict,
// under a header naming the program, the port and the line settings.
void CliEndToEndTest::TraceHasOneLinePerFrame() {
    QVERIFY(StartPhone({"--answer-probe", "3"}));
    const CliRun run = Cli(OnPort("info") + QStringList{"--trace", Path("trace.txt")});
    QCOMPARE(run.ExitCode, 0);
    const QStringList lines = QString::fromLatin1(FileContent(Path("trace.txt"))).split('\n');
    QCOMPARE(lines.first(), QStringLiteral("# dravemot-cli 1.0.0 trace, port %1, 57600,N,8,1, "
                                           "opened ")
                                    .arg(m_phone->PortPath()) +
                                lines.first().right(19));
    const QRegularExpression line(R"(^ *\d+\.\d{3}  +\+\d+\.\d{3}  (->|<-)  (\S+) +)"
                                  R"(((?:[0-9A-F]{2} )*[0-9A-F]{2}|-)(  .+)?$)");
    QStringList shown; // direction, name, bytes and verdict
    for (const QString& text : lines.mid(1, lines.size() - 2)) {
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        shown.append(QStringList{match.captured(1), match.captured(2), match.captured(3),
                                 match.captured(4).trimmed()}
                         .join(u' ')
                         .trimmed());
    }
    QCOMPARE(lines.last(), QString());
    QCOMPARE(shown.mid(0, 5), (QStringList{"-> BootProbe 55", "-> BootProbe 55", "-> BootProbe 55",
                                           "<- BootProbe A0", shown.at(4)}));
    QVERIFY(shown.at(4).startsWith("-> ServiceBoot 68 A5 5A"));
    QCOMPARE(
        shown.mid(5),
        (QStringList{"-> ServiceBoot FE", "<- ServiceBoot A5", "-> LinkQuery 02 01 03 14",
                     "<- LinkQuery 02 02 00 14 AA ok", "-> ChipsetQuery 05 01 04 21",
                     "<- ChipsetQuery 05 04 01 21 34 12 07 ok", "-> NameQuery 0E 01 0F 07",
                     "<- NameQuery 0E 0F 01 07 56 69 72 74 75 61 6C 50 68 6F 6E "
                     "65 00 1A ok",
                     "-> SWQuery 0E 01 0F 03", "<- SWQuery 0E 02 0C 03 45 ok",
                     "-> NameQuery 0E 01 0F 09", "<- NameQuery 0E 07 09 09 45 55 2D 31 00 05 ok",
                     "-> ExitQuery 0E 01 0F 04"}));
}

// The name comes some 600 ms after its request, after its time-out and during the SWQuery's
// wait, then the SWQuery's own reply: the name is passed over, the version is taken.
void CliEndToEndTest::LateReplyIsDroppedAndTraced() {
    QVERIFY(StartPhone({"--fault", "late:NameQuery:1"}));
    const CliRun run = Cli(OnPort("info") + QStringList{"--trace", Path("trace.txt")});
    QCOMPARE(Notes(run.Err), QString("dravemot-cli: identified the phone in T s\n"));
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(
        run.Out,
        QString("Mobile phone:\nMobile SW ver: 45\nLanguage group: EU-1\nMobile HW ver: 4660\n"));
    const QStringList lines = QString::fromLatin1(FileContent(Path("trace.txt"))).split('\n');
    const QStringList dropped = lines.filter("late reply, dropped");
    QCOMPARE(dropped.size(), 1);
    QVERIFY2(QRegularExpression(R"(^ *\d+\.\d{3}  +\+\d+\.\d{3}  <-  NameQuery +0E 0F 01 07)"
                                R"(( [0-9A-F]{2})+  late reply, dropped$)")
                 .match(dropped.first())
                 .hasMatch(),
             qPrintable(dropped.first()));
    QCOMPARE(lines.filter("no reply within 500 ms").size(), 1);
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::InterruptionSavesNothing_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("times");
    QTest::addColumn<QStringList>("phoneOptions");
    QTest::addColumn<QString>("reached"); // in the phone's log when the signal is sent
    QTest::addColumn<QString>("state");   // how the message ends
    QTest::addColumn<bool>("exitQuery");
    QTest::newRow("SIGINT while probing")
        << int(SIGINT) << 1 << QStringList{"--answer-probe", "1000000"} << "probe 3"
        << "the phone was not brought into service mode" << false;
    QTest::newRow("SIGTERM during a read: stops after the block")
        << int(SIGTERM) << 1 << QStringList{"--fault", "delay:BlockInfoQuery:50:2000"}
        << "fault delay on BlockInfoQuery"
        << "stopped after the current step; the phone has left service mode" << true;
    QTest::newRow("two SIGTERMs while a reply is awaited: at once")
        << int(SIGTERM) << 2 << QStringList{"--fault", "silent:BlockInfoQuery:50+"}
        << "fault silent on BlockInfoQuery"
        << "the phone is still in service mode: the next command finds it there after a few "
           "seconds of probing, or switch it off and on first"
        << false;
}

void CliEndToEndTest::InterruptionSavesNothing() {
    QFETCH(int, signal);
    QFETCH(int, times);
    QFETCH(QStringList, phoneOptions);
    QFETCH(QString, reached);
    QFETCH(QString, state);
    QFETCH(bool, exitQuery);
    WriteFile("out.eep", OldContent);
    QVERIFY(StartPhone(QStringList{"--image", VirtualPhone::SampleImage()} + phoneOptions));
    QProcess cli;
    StartCli(cli, OnPort("read") + QStringList{"-o", "out.eep"});
    QVERIFY(cli.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_phone->Log().contains(reached), 20000);
    for (int k = 0; k < times; ++k)
        ::kill(pid_t(cli.processId()), signal);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 128 + signal);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.endsWith(QStringLiteral("dravemot-cli: interrupted by %1; %2\n")
                              .arg(signal == SIGINT ? "SIGINT" : "SIGTERM", state)),
             qPrintable(err));
    QCOMPARE(FileContent(Path("out.eep")), OldContent);
    if (exitQuery)
        QTRY_VERIFY(m_phone->Log().contains("ExitQuery"));
    QCOMPARE(m_phone->Stop(), 0);
    QCOMPARE(m_phone->Log().contains("ExitQuery"), exitQuery);
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::WriteTakesTheShortestSafeWay_data() {
    QTest::addColumn<QString>("phone"); // what the phone holds before: "3 changed", ...
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("erases");
    QTest::addColumn<int>("writes"); // WBlockInfoQuery requests
    QTest::addColumn<bool>("readFirst");
    QTest::addColumn<QString>("summary");
    const QString changedOnly = "wrote 3 blocks, 297 already as in the file, no erase; "
                                "verified 3 of 3";
    QTest::newRow("three blocks differ: only those")
        << "3 changed" << QStringList{} << 0 << 3 << true << changedOnly;
    QTest::newRow("a phone block not in the list: the erase")
        << "one more" << QStringList{} << 1 << 300 << true
        << "wrote 300 blocks after an erase; verified 300 of 300";
    QTest::newRow("nothing changed") << "the same" << QStringList{} << 0 << 0 << true
                                     << "wrote 0 blocks, 300 already as in the file, no erase; "
                                        "nothing to verify";
    QTest::newRow("--erase") << "3 changed" << QStringList{"--erase"} << 1 << 300 << true
                             << "wrote 300 blocks after an erase; verified 300 of 300";
    QTest::newRow("--no-backup still reads the phone")
        << "3 changed" << QStringList{"--no-backup"} << 0 << 3 << true << changedOnly;
    QTest::newRow("--no-backup --erase --no-verify: the literal full write")
        << "3 changed" << QStringList{"--no-backup", "--erase", "--no-verify"} << 1 << 300 << false
        << "wrote 300 blocks after an erase; not verified";
}

void CliEndToEndTest::WriteTakesTheShortestSafeWay() {
    QFETCH(QString, phone);
    QFETCH(QStringList, options);
    QFETCH(int, erases);
    QFETCH(int, writes);
    QFETCH(bool, readFirst);
    QFETCH(QString, summary);
    const QList<EepromBlock> sample = EepromBlocks(VirtualPhone::SampleImage());
    QList<EepromBlock> before = sample;
    if (phone == "3 changed")
        before = ThreeChanged(sample);
    else if (phone == "one more")
        before = Sorted(sample + QList<EepromBlock>{{4321, "not in the list", 1}});
    QVERIFY(WriteEepromFile(Path("before.eep"), before).Ok());
    QVERIFY(StartPhone({"--image", Path("before.eep"), "--save", Path("phone.eep")}));
    const CliRun run = Cli(OnPort("write") + QStringList{VirtualPhone::SampleImage()} + options);
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(Notes(run.Err).endsWith("dravemot-cli: " + summary + "; took T s\n"),
             qPrintable(run.Err));
    QCOMPARE(m_phone->Stop(), 0);

    const QStringList requests = RequestNames(*m_phone);
    QCOMPARE(requests.count("EraseEEPQuery"), erases);
    QCOMPARE(requests.count("WBlockInfoQuery"), writes);
    const qsizetype firstWrite = requests.indexOf("CollectEEFULLGarbageQuery");
    const QStringList beforeTheWrite = firstWrite < 0 ? requests : requests.mid(0, firstWrite);
    QCOMPARE(beforeTheWrite.contains("BlockInfoQuery"), readFirst);
    if (writes > 0)
        QVERIFY(EepromBlocks(Path("phone.eep")) == sample);
    else
        QVERIFY(!requests.contains("CollectEEFULLGarbageQuery"));
    // Only the changed blocks went out: the image equals the list all the same.
    const bool backup = writes > 0 && !options.contains("--no-backup");
    QCOMPARE(Backups().size(), backup ? 1 : 0);
    if (backup)
        QVERIFY(EepromBlocks(Backups().first()) == before);
    QCOMPARE(m_phone->Violations(), QStringList());
}

// A block that does not read back as written is written once more; a phone that stores it
// wrong again is named.
void CliEndToEndTest::VerifyCatchesAPhoneThatLies_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lines"); // the end of standard error
    QTest::newRow("a wrong byte") << QStringList{"wrongbyte:WBlockOKQuery:2+:5"} << QStringList{}
                                  << 1
                                  << "wrote 2 blocks after an erase; 1 of 2 not as written\n"
                                     "dravemot-cli: Verify failed: 1 of 2 blocks read back are "
                                     "not as written:\n"
                                     "dravemot-cli: Block 5001: first differing byte at offset 5\n";
    QTest::newRow("a dropped block")
        << QStringList{"drop:WBlockOKQuery:1", "drop:WBlockOKQuery:3"} << QStringList{} << 1
        << "wrote 2 blocks after an erase; 1 of 2 not as written\n"
           "dravemot-cli: Verify failed: 1 of 2 blocks read back "
           "are not as written:\n"
           "dravemot-cli: Block 20: missing in the phone\n";
    QTest::newRow("a block dropped once: written again")
        << QStringList{"drop:WBlockOKQuery:1"} << QStringList{} << 0
        << "wrote 2 blocks after an erase; verified 2 of 2; took T s, 1 request repeated after "
           "line errors\n";
    QTest::newRow("without retries: not written again")
        << QStringList{"drop:WBlockOKQuery:1"} << QStringList{"--retries", "0"} << 1
        << "wrote 2 blocks after an erase; 1 of 2 not as written\n"
           "dravemot-cli: Verify failed: 1 of 2 blocks read back "
           "are not as written:\n"
           "dravemot-cli: Block 20: missing in the phone\n";
    QTest::newRow("unchecked") << QStringList{"drop:WBlockOKQuery:1"} << QStringList{"--no-verify"}
                               << 0 << "wrote 2 blocks after an erase; not verified; took T s\n";
}

void CliEndToEndTest::VerifyCatchesAPhoneThatLies() {
    QFETCH(QStringList, faults);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, lines);
    QVERIFY(WriteEepromFile(Path("mine.eep"),
                            {{20, QByteArray(25, 'a'), 1}, {5001, QByteArray(25, 'b'), 2}})
                .Ok());
    QStringList phone{"--image", VirtualPhone::SampleImage()};
    for (const QString& fault : faults)
        phone << "--fault" << fault;
    QVERIFY(StartPhone(phone));
    const CliRun run = Cli(OnPort("write") + QStringList{Path("mine.eep")} + options);
    QCOMPARE(run.ExitCode, exitCode);
    QVERIFY2(Notes(run.Err).endsWith("dravemot-cli: " + lines), qPrintable(run.Err));
    QTRY_VERIFY(m_phone->Log().contains("ExitQuery")); // a mismatch is no link failure
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::BackupThatCannotBeSavedWritesNothing() {
    WriteFile("file", "a file, not a folder");
    QVERIFY(WriteEepromFile(Path("mine.eep"), {{52, "x", 1}}).Ok());
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage(), "--save", Path("phone.eep")}));
    const CliRun run =
        Cli(OnPort("write") + QStringList{Path("mine.eep"), "--backup", Path("file/backup.eep")});
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.contains("dravemot-cli: The backup of the phone's blocks cannot be saved, so "
                              "nothing was written: " +
                              Path("file/backup.eep")),
             qPrintable(run.Err));
    QTRY_VERIFY(m_phone->Log().contains("ExitQuery"));
    QCOMPARE(m_phone->Stop(), 0);
    const QStringList requests = RequestNames(*m_phone);
    for (const char* write : {"CollectEEFULLGarbageQuery", "EraseEEPQuery", "WBlockInfoQuery"})
        QVERIFY(!requests.contains(write));
    QVERIFY(!QFile::exists(Path("phone.eep")));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::WriteFailingAfterTheEraseIsFinishedByTheNext() {
    const QList<EepromBlock> sample = EepromBlocks(VirtualPhone::SampleImage());
    const QList<EepromBlock> old{{7, "old", 1}, {5500, "older", 2}};
    QVERIFY(WriteEepromFile(Path("phone.eep"), old).Ok());
    QVERIFY(StartPhone({"--image", Path("phone.eep"), "--save", Path("phone.eep"), "--fault",
                        "subcode:WBlockInfoQuery:88+"}));
    const CliRun failed = Cli(OnPort("write") + QStringList{VirtualPhone::SampleImage()});
    QCOMPARE(failed.ExitCode, 1);
    QCOMPARE(Backups().size(), 1);
    QVERIFY2(failed.Err.endsWith(
                 "dravemot-cli: The phone was erased and 87 of 300 blocks were written. The "
                 "phone's list still holds all 300 blocks: press \"Init\", then the phone "
                 "side's \"Save\" to finish. A backup of the phone's earlier blocks is in " +
                 Backups().first() + ".\n"),
             qPrintable(failed.Err));
    QCOMPARE(EepromBlocks(Backups().first()), old);
    QCOMPARE(m_phone->Stop(), 0);
    QCOMPARE(EepromBlocks(Path("phone.eep")), sample.mid(0, 87));

    // The phone, switched off and on, holds only blocks of the list: the rest goes on top.
    m_phone = std::make_unique<VirtualPhone>();
    QVERIFY(StartPhone({"--image", Path("phone.eep"), "--save", Path("phone.eep")}));
    const CliRun next = Cli(OnPort("write") + QStringList{VirtualPhone::SampleImage()});
    QCOMPARE(next.ExitCode, 0);
    QVERIFY2(Notes(next.Err).endsWith("dravemot-cli: wrote 213 blocks, 87 already as in the "
                                      "file, no erase; verified 213 of 213; took T s\n"),
             qPrintable(next.Err));
    QCOMPARE(m_phone->Stop(), 0);
    QVERIFY(EepromBlocks(Path("phone.eep")) == sample);
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::InterruptedWriteLeavesServiceMode() {
    QVERIFY(WriteEepromFile(Path("old.eep"), {{7, "old", 1}}).Ok());
    QVERIFY(StartPhone({"--image", Path("old.eep"), "--save", Path("phone.eep"), "--fault",
                        "delay:WBlockOKQuery:3:4000"}));
    QProcess cli;
    StartCli(cli, OnPort("write") + QStringList{VirtualPhone::SampleImage(), "--no-backup"});
    QVERIFY(cli.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_phone->Log().contains("fault delay on WBlockOKQuery"), 20000);
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 130);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.endsWith("dravemot-cli: The phone was erased and 3 of 300 blocks were written. "
                          "The phone's list still holds all 300 blocks: press \"Init\", then the "
                          "phone side's \"Save\" to finish.\n"
                          "dravemot-cli: interrupted by SIGINT; stopped after the current step; "
                          "the phone has left service mode\n"),
             qPrintable(err));
    QTRY_VERIFY(m_phone->Log().contains("ExitQuery"));
    QCOMPARE(m_phone->Stop(), 0);
    const QStringList requests = RequestNames(*m_phone);
    // The third, late, is asked once more before its reply comes.
    QCOMPARE(requests.count("WBlockOKQuery"), 4);
    QCOMPARE(requests.last(), "ExitQuery");
    QCOMPARE(EepromBlocks(Path("phone.eep")).size(), 3);
    QCOMPARE(m_phone->Violations(), QStringList());
}

QTEST_GUILESS_MAIN(CliEndToEndTest)
#include "tst_e2e_cli.moc"
