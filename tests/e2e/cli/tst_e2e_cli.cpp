#include "CopyFiles.h"
#include "VirtualPhone.h"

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
    std::stable_sort(blocks.begin(), blocks.end(), [](const EepromBlock& a, const EepromBlock& b) {
        return a.BlockId < b.BlockId;
    });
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

const QByteArray OldContent = "an earlier backup";

} // namespace

class CliEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void init();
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
    void TraceHasEveryByte();
    void DiffAgainstThePhone();
    void InterruptionSavesNothing_data();
    void InterruptionSavesNothing();

private:
    bool StartPhone(const QStringList& options);
    CliRun Cli(const QStringList& arguments) const;
    QStringList OnPort(const QString& command) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    void WriteFile(const QString& name, const QByteArray& content) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VirtualPhone> m_phone;
};

void CliEndToEndTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_phone = std::make_unique<VirtualPhone>();
}

bool CliEndToEndTest::StartPhone(const QStringList& options) {
    return m_phone->Start(options);
}

CliRun CliEndToEndTest::Cli(const QStringList& arguments) const {
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.start(QStringLiteral(DRAVEMOT_CLI), arguments);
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
    QTest::newRow("all values")
        << QStringList{"--name",     "TestPhone", "--sw-version", "52",
                       "--language", "NORD",      "--chipset",    "0x9234"}
        << "Mobile phone: TestPhone\nMobile SW ver: 52\nLanguage group: NORD\n"
           "Mobile HW ver: 37428\n";
    QTest::newRow("versions of 0 are not shown")
        << QStringList{"--sw-version", "0", "--chipset", "0"}
        << "Mobile phone: VirtualPhone\nMobile SW ver:\nLanguage group: EU-1\nMobile HW ver:\n";
    QTest::newRow("queries passed over")
        << QStringList{"--fault", "silent:NameQuery:1", "--fault", "silent:SWQuery:1"}
        << "Mobile phone:\nMobile SW ver:\nLanguage group: EU-1\nMobile HW ver: 4660\n";
}

void CliEndToEndTest::InfoPrintsTheIdentity() {
    QFETCH(QStringList, phoneOptions);
    QFETCH(QString, expected);
    QVERIFY(StartPhone(phoneOptions));
    const CliRun run = Cli(OnPort("info"));
    QCOMPARE(run.Err, QString());
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Out, expected);
    // The tool may end before the phone has logged its last request.
    QTRY_VERIFY(m_phone->Log().contains("0E 01 0F 04  ExitQuery"));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::FullReadGivesTheImage() {
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage()}));
    const CliRun run = Cli(OnPort("read") + QStringList{"-o", Path("backup.eep")});
    QCOMPARE(run.Err, QString());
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
    QCOMPARE(run.Err, QString("dravemot-cli: block 4999 is not in the phone; left out\n"));
    QCOMPARE(EepromBlocks(Path("some.eep")), (QList<EepromBlock>{elite, full}));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::FullWriteReplacesTheImage() {
    // The phone starts with other blocks: the erase must remove them.
    QVERIFY(WriteEepromFile(Path("old.eep"), {{7, "old", 1}, {5500, "older", 2}}).Ok());
    QVERIFY(StartPhone({"--image", Path("old.eep"), "--save", Path("phone.eep")}));
    const CliRun run = Cli(OnPort("write") + QStringList{VirtualPhone::SampleImage()});
    QCOMPARE(run.Err, QString());
    QCOMPARE(run.ExitCode, 0);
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
    const CliRun run = Cli(OnPort("write") + QStringList{Path("mine.eep"), "--blocks", listed});
    QCOMPARE(run.Err, QString());
    QCOMPARE(run.ExitCode, 0);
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
    QTest::newRow("wrong acknowledgement")
        << QStringList{"--fault", "ack:Boot:1"} << read << 1 << "Error №2 (&HA5)..." << false;
    QTest::newRow("wrong frame check")
        << QStringList{"--fault", "check:BlockInfoQuery:2"} << read << 1
        << "dravemot-cli: Error №5 (BlockInfoQuery)...\ndravemot-cli: frame check wrong\n"
        << false;
    QTest::newRow("phone hangs up")
        << QStringList{"--fault", "hangup:BlockDataQuery:40"} << read << 1 << "port lost" << false;
    QTest::newRow("write refused") << QStringList{"--fault", "subcode:WBlockInfoQuery:1"} << write
                                   << 1 << "unexpected command or sub-code" << false;
    QTest::newRow("no such port") << QStringList{} << QStringList{"info", "--port", "/dev/none"}
                                  << 1 << "/dev/none" << false;
    QTest::newRow("wrong frame check, earlier backup")
        << QStringList{"--fault", "check:BlockDataQuery:7"} << read << 1
        << "Error №6 (BlockDataQuery)..." << true;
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
    copy[0].BlockVer = quint8(copy[0].BlockVer + 1);
    QVERIFY(WriteEepromFile(Path("copy.eep"), copy).Ok());
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage()}));

    const CliRun run = Cli({"diff", Path("copy.eep"), "--port", m_phone->PortPath()});
    QCOMPARE(run.ExitCode, 1);
    const QStringList lines = run.Out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 300);
    QCOMPARE(lines.at(0), QStringLiteral("%1\tonly in B").arg(first.BlockId));
    QVERIFY(lines.at(1).startsWith(
        QStringLiteral("%1\tdifferent\t0 bytes differ").arg(copy[0].BlockId)));
    QCOMPARE(lines.filter("\tidentical").size(), 298);
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::TraceHasEveryByte() {
    QVERIFY(StartPhone({"--answer-probe", "3"}));
    const CliRun run = Cli(OnPort("info") + QStringList{"--trace", Path("trace.txt")});
    QCOMPARE(run.ExitCode, 0);
    const QStringList lines = QString::fromLatin1(FileContent(Path("trace.txt"))).split('\n');
    const QRegularExpression line(R"(^ *\d+\.\d{3} (->|<-) [0-9A-F]{2}( [0-9A-F]{2})*$)");
    for (const QString& text : lines.mid(0, lines.size() - 1))
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
    QCOMPARE(lines.last(), QString());
    QCOMPARE(lines.filter(QRegularExpression("-> 55$")).size(), 3);
    QVERIFY(lines.filter(QRegularExpression("<- A0$")).size() == 1);
    QVERIFY(lines.at(lines.size() - 2).endsWith("-> 0E 01 0F 04"));
    QVERIFY(lines.filter("<- 02 02 00 14 AA").size() == 1);
}

void CliEndToEndTest::InterruptionSavesNothing_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("phoneOptions");
    QTest::addColumn<QString>("reached"); // in the phone's log when the signal is sent
    QTest::newRow("SIGINT while probing")
        << int(SIGINT) << QStringList{"--answer-probe", "1000000"} << "probe 3";
    QTest::newRow("SIGTERM while a reply is awaited")
        << int(SIGTERM) << QStringList{"--fault", "silent:BlockInfoQuery:50"}
        << "fault silent on BlockInfoQuery";
}

void CliEndToEndTest::InterruptionSavesNothing() {
    QFETCH(int, signal);
    QFETCH(QStringList, phoneOptions);
    QFETCH(QString, reached);
    WriteFile("out.eep", OldContent);
    QVERIFY(StartPhone(QStringList{"--image", VirtualPhone::SampleImage()} + phoneOptions));
    QProcess cli;
    cli.setWorkingDirectory(m_dir->path());
    cli.start(QStringLiteral(DRAVEMOT_CLI), OnPort("read") + QStringList{"-o", "out.eep"});
    QVERIFY(cli.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_phone->Log().contains(reached), 20000);
    ::kill(pid_t(cli.processId()), signal);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 128 + signal);
    QVERIFY(cli.readAllStandardError().contains("interrupted"));
    QCOMPARE(FileContent(Path("out.eep")), OldContent);
    QCOMPARE(m_phone->Violations(), QStringList());
}

QTEST_GUILESS_MAIN(CliEndToEndTest)
#include "tst_e2e_cli.moc"
