#include "CopyFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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

private:
    CliRun Cli(const QStringList& arguments) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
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

void CliTest::init() {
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

    QCOMPARE(Cli({"convert", Path("a.eep"), "-o", Path("first.bin")}).ExitCode, 0);
    QCOMPARE(ReadBlockFile(Path("first.bin")).Blocks, (QList<EepromBlock>{{-3, "x", 0}}));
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

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
