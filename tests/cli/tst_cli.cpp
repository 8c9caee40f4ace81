#include "CopyFiles.h"
#include "VirtualPhone.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

struct CliRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file and folder under dir, by its path below dir, with its content.
QMap<QString, QByteArray> Snapshot(const QString& dir) {
    QMap<QString, QByteArray> entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QByteArray content = info.isDir() ? "<folder>" : "<not a regular file>";
        if (info.isFile()) {
            QFile file(info.filePath());
            content = file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable";
        }
        entries.insert(QDir(dir).relativeFilePath(info.filePath()), content);
    }
    return entries;
}

// The phone's image in the read tests: two EElite blocks and one EEfull block.
const QList<EepromBlock> PhoneImage = {{10, "ten", 1}, {17, "seventeen", 2}, {5003, "x", 3}};

} // namespace

class CliTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void ToolHelpAndVersion();
    void CommandHelp_data();
    void CommandHelp();
    void ListPrintsOneLinePerBlock();
    void ListPrintsTheData();
    void FailuresExitWith2_data();
    void FailuresExitWith2();
    void ConvertWritesEveryBlock();
    void ConvertWritesListedBlocks();
    void DiffPrintsEveryNumber();
    void DiffOfIdenticalSetsExitsWith0_data();
    void DiffOfIdenticalSetsExitsWith0();
    void DiffFailures_data();
    void DiffFailures();
    void TextFromFilesIsPrintedEscaped();
    void ReadSavesAsConvertDoes_data();
    void ReadSavesAsConvertDoes();
    void ReadRefusesBeforeThePhone_data();
    void ReadRefusesBeforeThePhone();
    void ReadOfNoListedBlockKeepsOut_data();
    void ReadOfNoListedBlockKeepsOut();

private:
    CliRun Cli(const QStringList& arguments) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    // Starts the virtual phone with PhoneImage; the port's options for a read.
    QStringList PhoneWithImage();
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_phoneDir; // the image, outside the folder looked at
    std::unique_ptr<VirtualPhone> m_phone;
};

CliRun CliTest::Cli(const QStringList& arguments) const {
    QProcess process;
    process.setWorkingDirectory(m_dir->path()); // eeprom.dsc is read from there
    process.start(QStringLiteral(DRAVEMOT_CLI), arguments);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QStringList CliTest::PhoneWithImage() {
    m_phoneDir = std::make_unique<QTemporaryDir>();
    const QString image = m_phoneDir->filePath("image.eep");
    if (!WriteEepromFile(image, PhoneImage).Ok())
        return {};
    m_phone = std::make_unique<VirtualPhone>();
    if (!m_phone->Start({"--image", image}))
        return {};
    return {"--port", m_phone->PortPath()};
}

void CliTest::init() {
    m_phone.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(
        WriteEepromFile(Path("a.eep"), {{5120, "\x0a\xff", 3}, {52, {}, 1}, {-3, "x", 0}}).Ok());
    QVERIFY(WriteBlockFile(Path("b.txt"), {52, "\x01\x02", 9}).Ok());
    WriteFile(Path("eeprom.dsc"), "52\r\nLanguage \r\n2\r\n5120\r\nPhone name\r\n20\r\n");
}

void CliTest::ToolHelpAndVersion() {
    const CliRun help = Cli({"--help"});
    QCOMPARE(help.ExitCode, 0);
    QVERIFY(help.Out.startsWith("Usage: dravemot-cli"));
    QVERIFY(help.Out.contains("\n  list ") && help.Out.contains("\n  convert "));
    QVERIFY(help.Out.contains("\n  diff "));
    const CliRun version = Cli({"--version"});
    QCOMPARE(version.ExitCode, 0);
    QCOMPARE(version.Out, QByteArray("dravemot-cli 1.0.0\n"));
}

void CliTest::CommandHelp_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("list") << "list";
    QTest::newRow("convert") << "convert";
}

void CliTest::CommandHelp() {
    QFETCH(QString, command);
    const CliRun run = Cli({command, "--help"});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(run.Out.startsWith("Usage: dravemot-cli " + command.toLatin1() + " [options] FILE..."));
    QVERIFY(run.Err.isEmpty());
}

void CliTest::ListPrintsOneLinePerBlock() {
    const CliRun run = Cli({"list", Path("a.eep"), Path("b.txt")});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Out, QByteArray("-3\tEElite\t0\t1\t\n"
                                 "52\tEElite\t9\t2\tLanguage \n"
                                 "5120\tEEfull\t3\t2\tPhone name\n"));
    QVERIFY(run.Err.isEmpty());
}

void CliTest::ListPrintsTheData() {
    const CliRun run = Cli({"list", "--data", Path("a.eep")});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Out, QByteArray("-3\tEElite\t0\t1\t\t78\n"
                                 "52\tEElite\t1\t0\tLanguage \t\n"
                                 "5120\tEEfull\t3\t2\tPhone name\t0AFF\n"));
}

void CliTest::FailuresExitWith2_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"lst"} << "unknown command 'lst'";
    QTest::newRow("unknown option") << QStringList{"list", "--dat", "a.eep"} << "Unknown option";
    QTest::newRow("list without files") << QStringList{"list"} << "no copy file given";
    QTest::newRow("missing file") << QStringList{"list", "gone.eep"}
                                  << "gone.eep: the EEPROM file does not exist";
    QTest::newRow("damaged file") << QStringList{"list", "a.eep", "bad.eep"}
                                  << "bad.eep: block record 1 of 1 promises 9 data bytes";
    QTest::newRow("bad hex text") << QStringList{"list", "h.txt"}
                                  << "h.txt: line 2 holds a character";
    QTest::newRow("convert without -o") << QStringList{"convert", "a.eep"} << "no output file";
    QTest::newRow("bad block list")
        << QStringList{"convert", "a.eep", "-o", "o.bin", "--blocks", "52,x"}
        << "--blocks takes block numbers";
    QTest::newRow("number beyond 16 bits")
        << QStringList{"convert", "a.eep", "-o", "o.bin", "--blocks", "40000"} << "--blocks takes";
    QTest::newRow("block not opened")
        << QStringList{"convert", "a.eep", "-o", "o.bin", "--blocks", "52,7"}
        << "block 7 is not in the opened copies";
    QTest::newRow("other ending") << QStringList{"convert", "a.eep", "-o", "o.dat"}
                                  << "o.dat: the name must end in .eep, .bin or .txt";
    QTest::newRow("no blocks") << QStringList{"convert", "zero.eep", "-o", "o.eep"}
                               << "hold no blocks";
    QTest::newRow("several blocks to one .bin")
        << QStringList{"convert", "a.eep", "-o", "o.bin"}
        << "o.bin: 3 blocks to save, but a .bin or .txt file holds one block: list the blocks "
           "with --blocks (each is saved to a file of its own, such as o_52.bin)";
    QTest::newRow("several blocks to one .txt, from two files")
        << QStringList{"convert", "b.txt", "a.eep", "-o", "o.TXT"} << "o.TXT: 3 blocks to save";
    QTest::newRow("name of another ending") << QStringList{"list", "a.eep", "a.bak"}
                                            << "a.bak: not a copy file name (.eep, .bin or .txt)";
    QTest::newRow("name of another ending to convert")
        << QStringList{"convert", "b.tid", "-o", "o.eep"} << "b.tid: not a copy file name";
    QTest::newRow("cannot write") << QStringList{"convert", "a.eep", "-o", "no/dir/o.eep"}
                                  << "no/dir/o.eep: cannot be written";
}

void CliTest::FailuresExitWith2() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    WriteFile(Path("bad.eep"), QByteArray("\x01\0\0\0\0\0\0\0\x01\0\0\0\x09\0\0\0\0\0\0\0ab", 22));
    WriteFile(Path("h.txt"), "0A\r\nZZ\r\n");
    WriteFile(Path("h.tid"), "EEPROM\r\nBLOCKID\r\n1\r\nBLOCKVER\r\n2\r\n");
    QVERIFY(WriteEepromFile(Path("zero.eep"), {}).Ok());
    const QStringList before = QDir(m_dir->path()).entryList(QDir::Files);

    const CliRun run = Cli(arguments);
    QCOMPARE(run.ExitCode, 2);
    QVERIFY(run.Out.isEmpty());
    QVERIFY2(run.Err.startsWith("dravemot-cli: "), run.Err.constData());
    QVERIFY2(run.Err.contains(message.toUtf8()), run.Err.constData());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), before);
}

void CliTest::ConvertWritesEveryBlock() {
    QCOMPARE(Cli({"convert", Path("b.txt"), Path("a.eep"), "-o", Path("all.eep")}).ExitCode, 0);
    const CopyRead read = ReadEepromFile(Path("all.eep"));
    QVERIFY(read.Ok());
    QCOMPARE(read.Blocks, (QList<EepromBlock>{{-3, "x", 0}, {52, {}, 1}, {5120, "\x0a\xff", 3}}));

    QCOMPARE(Cli({"convert", Path("b.txt"), "-o", Path("one.bin")}).ExitCode, 0);
    QCOMPARE(ReadBlockFile(Path("one.bin")).Blocks, (QList<EepromBlock>{{52, "\x01\x02", 9}}));
}

void CliTest::ConvertWritesListedBlocks() {
    const CliRun run =
        Cli({"convert", Path("a.eep"), "-o", Path("one.TXT"), "--blocks", "5120,-3"});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(run.Out.isEmpty() && run.Err.isEmpty());
    QVERIFY(!QFile::exists(Path("one.TXT")));
    QCOMPARE(ReadBlockFile(Path("one_5120.TXT")).Blocks,
             (QList<EepromBlock>{{5120, "\x0a\xff", 3}}));
    QCOMPARE(ReadBlockFile(Path("one_-3.TXT")).Blocks, (QList<EepromBlock>{{-3, "x", 0}}));
    QVERIFY(QFile::exists(Path("one_-3.Tid")));
}

void CliTest::DiffPrintsEveryNumber() {
    // a.eep: 5120 (0A FF, v3), 52 (empty, v1), -3 ("x", v0).
    QVERIFY(WriteEepromFile(Path("b.eep"),
                            {{52, {}, 1}, {5120, "\x0b\xff\x01", 4}, {7, "z", 2}, {-3, "y", 0}})
                .Ok());
    const CliRun run = Cli({"diff", Path("a.eep"), Path("b.eep")});
    QCOMPARE(run.ExitCode, 1);
    QCOMPARE(run.Out, QByteArray("-3\tdifferent\t1 byte differs\tversion 0 in A, 0 in B\n"
                                 "7\tonly in B\n"
                                 "52\tidentical\n"
                                 "5120\tdifferent\t2 bytes differ\tversion 3 in A, 4 in B"
                                 "\tlength 2 in A, 3 in B\n"));
    QVERIFY(run.Err.isEmpty());

    const CliRun sets = Cli({"diff", Path("b.txt"), "--against", Path("a.eep")});
    QCOMPARE(sets.ExitCode, 1);
    QCOMPARE(sets.Out, QByteArray("-3\tonly in B\n"
                                  "52\tdifferent\t2 bytes differ\tversion 9 in A, 1 in B"
                                  "\tlength 2 in A, 0 in B\n"
                                  "5120\tonly in B\n"));
}

void CliTest::DiffOfIdenticalSetsExitsWith0_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a file with itself") << QStringList{"diff", "a.eep", "a.eep"};
    // The block files together hold what the EEPROM file holds.
    QTest::newRow("a set of block files")
        << QStringList{"diff", "s.eep", "--against", "s_52.bin", "--against", "s_-3.txt"};
}

void CliTest::DiffOfIdenticalSetsExitsWith0() {
    QFETCH(QStringList, arguments);
    QVERIFY(WriteEepromFile(Path("s.eep"), {{52, "ab", 1}, {-3, "cd", 7}}).Ok());
    QVERIFY(WriteBlockFile(Path("s_52.bin"), {52, "ab", 1}).Ok());
    QVERIFY(WriteBlockFile(Path("s_-3.txt"), {-3, "cd", 7}).Ok());
    for (QString& argument : arguments) {
        if (argument.contains('.'))
            argument = Path(argument);
    }
    const CliRun run = Cli(arguments);
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(!run.Out.isEmpty());
    QVERIFY(!run.Out.contains("different") && !run.Out.contains("only"));
}

void CliTest::DiffFailures_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("one file") << QStringList{"diff", "a.eep"} << "give two copy files";
    QTest::newRow("three files") << QStringList{"diff", "a.eep", "a.eep", "a.eep"}
                                 << "give two copy files";
    QTest::newRow("no A") << QStringList{"diff", "--against", "a.eep"} << "no copy file given";
    QTest::newRow("missing B") << QStringList{"diff", "a.eep", "gone.eep"}
                               << "gone.eep: the EEPROM file does not exist";
    QTest::newRow("missing A") << QStringList{"diff", "gone.eep", "a.eep"}
                               << "gone.eep: the EEPROM file does not exist";
}

void CliTest::DiffFailures() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    for (QString& argument : arguments) {
        if (argument.contains('.'))
            argument = Path(argument);
    }
    const CliRun run = Cli(arguments);
    QCOMPARE(run.ExitCode, 2);
    QVERIFY(run.Out.isEmpty());
    QVERIFY2(run.Err.contains(message.toUtf8()), run.Err.constData());
}

// A tab or an escape sequence in a description or a file name must not reach the terminal.
void CliTest::TextFromFilesIsPrintedEscaped() {
    WriteFile(Path("eeprom.dsc"), "52\r\nTab\there \x1B[2J\x9B\x7F end\r\n2\r\n");
    const CliRun list = Cli({"list", Path("b.txt")});
    QCOMPARE(list.ExitCode, 0);
    QCOMPARE(list.Out, QByteArray("52\tEElite\t9\t2\tTab\\there \\x1B[2J\\x9B\\x7F end\n"));

    const CliRun missing = Cli({"list", Path("new\nline \x1B[2J.eep")});
    QCOMPARE(missing.ExitCode, 2);
    QVERIFY2(missing.Err.contains("new\\nline \\x1B[2J.eep: the EEPROM file does not exist\n"),
             missing.Err.constData());
    QVERIFY(!missing.Err.contains('\x1B'));
}

// read saves the blocks it read exactly as convert saves the same blocks from a copy.
void CliTest::ReadSavesAsConvertDoes_data() {
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("readOptions");
    QTest::addColumn<QStringList>("convertOptions");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("every block to .eep")
        << "all.eep" << QStringList{} << QStringList{} << QByteArray();
    QTest::newRow("listed blocks to .eep") << "some.eep" << QStringList{"--blocks", "5003,10"}
                                           << QStringList{"--blocks", "5003,10"} << QByteArray();
    QTest::newRow("listed blocks to .txt, a file each")
        << "rb.txt" << QStringList{"--blocks", "10,17"} << QStringList{"--blocks", "10,17"}
        << QByteArray();
    QTest::newRow("a listed block the phone lacks")
        << "rb.BIN" << QStringList{"--blocks", "17,99,17"} << QStringList{"--blocks", "17"}
        << QByteArray("dravemot-cli: block 99 is not in the phone; left out\n");
}

void CliTest::ReadSavesAsConvertDoes() {
    QFETCH(QString, out);
    QFETCH(QStringList, readOptions);
    QFETCH(QStringList, convertOptions);
    QVERIFY(QDir().mkpath(Path("read")));
    QVERIFY(QDir().mkpath(Path("convert")));
    const QStringList port = PhoneWithImage();
    QVERIFY(!port.isEmpty());

    const CliRun read =
        Cli(QStringList{"read"} + port + QStringList{"-o", "read/" + out} + readOptions);
    QTEST(read.Err, "err");
    QCOMPARE(read.ExitCode, 0);
    QCOMPARE(m_phone->Violations(), QStringList());
    const CliRun convert =
        Cli(QStringList{"convert", m_phoneDir->filePath("image.eep"), "-o", "convert/" + out} +
            convertOptions);
    QCOMPARE(convert.ExitCode, 0);
    QVERIFY(!Snapshot(Path("read")).isEmpty());
    QCOMPARE(Snapshot(Path("read")), Snapshot(Path("convert")));
}

// An OUT that cannot be written is refused before the first byte goes to the phone.
void CliTest::ReadRefusesBeforeThePhone_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder that does not exist")
        << QStringList{"-o", "nofolder/x.eep"}
        << "nofolder/x.eep: cannot be written: No such file or directory";
    QTest::newRow("OUT a folder")
        << QStringList{"-o", "dir.eep"}
        << "dir.eep: cannot be written: it is not a regular file (a folder)";
    QTest::newRow("OUT a named pipe") << QStringList{"-o", "pipe.eep"}
                                      << "pipe.eep: cannot be written: it is not a regular file\n";
    QTest::newRow("one-block file without a list")
        << QStringList{"-o", "x.txt"} << "x.txt: a .bin or .txt file holds one block";
    QTest::newRow("a listed block's additional file a folder")
        << QStringList{"-o", "rb.txt", "--blocks", "10,17"}
        << "rb_17.tid: cannot be written: it is not a regular file (a folder)";
}

void CliTest::ReadRefusesBeforeThePhone() {
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    QVERIFY(QDir().mkpath(Path("dir.eep")));
    QVERIFY(QDir().mkpath(Path("rb_17.tid")));
    QCOMPARE(mkfifo(QFile::encodeName(Path("pipe.eep")).constData(), 0600), 0);
    const QMap<QString, QByteArray> before = Snapshot(m_dir->path());
    const QStringList port = PhoneWithImage();
    QVERIFY(!port.isEmpty());

    const CliRun run = Cli(QStringList{"read"} + port + options);
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.contains(message.toUtf8()), run.Err.constData());
    QCOMPARE(Snapshot(m_dir->path()), before);
    QVERIFY2(!m_phone->Log().contains(" -> "), qPrintable(m_phone->Log()));
}

// When none of the listed blocks is in the phone, every file under OUT's names stays.
void CliTest::ReadOfNoListedBlockKeepsOut_data() {
    QTest::addColumn<QString>("out");
    QTest::newRow("eep") << "old.eep";
    QTest::newRow("bin") << "old.bin";
    QTest::newRow("txt") << "old.txt";
}

void CliTest::ReadOfNoListedBlockKeepsOut() {
    QFETCH(QString, out);
    QVERIFY(WriteEepromFile(Path("old.eep"), {{77, "old", 1}}).Ok());
    QVERIFY(WriteBlockFile(Path("old_77.bin"), {77, "old", 1}).Ok());
    QVERIFY(WriteBlockFile(Path("old_77.txt"), {77, "old", 1}).Ok());
    const QMap<QString, QByteArray> before = Snapshot(m_dir->path());
    const QStringList port = PhoneWithImage();
    QVERIFY(!port.isEmpty());

    const CliRun run =
        Cli(QStringList{"read"} + port + QStringList{"-o", out, "--blocks", "77,78"});
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.endsWith(
                 (out + ": none of the listed blocks is in the phone, so nothing was written\n")
                     .toUtf8()),
             run.Err.constData());
    QCOMPARE(Snapshot(m_dir->path()), before);
    QTRY_VERIFY_WITH_TIMEOUT(m_phone->Log().contains("ExitQuery"), 10000);
}

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
