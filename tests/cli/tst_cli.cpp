// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliOutput.h"
#include "CopyFiles.h"
#include "VirtualPhone.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// What one finished run of a program left behind. ExitCode stays at -1 when the run did not end
// normally. The tests expect statuses from 0 up, so such a run fails their comparison instead of
// passing by chance.
struct CliRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// QVERIFY returns from the function it stands in, so it needs a void function here. When the file
// cannot be opened the test is marked as failed, but the caller still goes on after this call.
// WriteOnly cuts an existing file to nothing first, which lets a test replace the eeprom.dsc that
// init() wrote.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file and folder under dir, by its path below dir, with its content.
QMap<QString, QByteArray> Snapshot(const QString& dir) {
    // A QMap keeps its keys sorted, so two snapshots compare equal whatever order the file system
    // lists the entries in.
    QMap<QString, QByteArray> entries;
    // Hidden and System are named because QDir leaves such entries out otherwise. On Unix, System
    // covers named pipes and broken links, so a stray one shows up in the comparison too.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // What is neither a folder nor a regular file gets a fixed text and is not opened.
        // ReadRefusesBeforeThePhone takes snapshots of a folder with a named pipe in it, and
        // opening a pipe that has no writer would block the test.
        QByteArray content = info.isDir() ? "<folder>" : "<not a regular file>";
        if (info.isFile()) {
            QFile file(info.filePath());
            content = file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable";
        }
        // Keys are relative to dir, so the same files under two different folders give equal maps.
        // ReadSavesAsConvertDoes compares read/ with convert/ this way.
        entries.insert(QDir(dir).relativeFilePath(info.filePath()), content);
    }
    return entries;
}

// The document printed, or a null one (and a warning) when it is no JSON.
QJsonDocument Json(const QByteArray& text) {
    // The tables of expected values go through this function as well, so both sides of a
    // comparison are parsed documents, and spacing and the order of keys do not count.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s\n%s", qPrintable(error.errorString()), text.constData());
    return document;
}

// Names with a dot are files of the test's folder.
QStringList InFolder(QStringList arguments, const QTemporaryDir& dir) {
    // The list is taken by value, so changing it here leaves the caller's row as it was. "a.eep"
    // becomes its full path in dir, while "list" and "--json" stay. A name without a dot is not
    // recognised as a file.
    for (QString& argument : arguments) {
        if (argument.contains('.') && !argument.startsWith('-'))
            argument = dir.filePath(argument);
    }
    return arguments;
}

// The phone's image in the read tests: two EElite blocks and one EEfull block.
const QList<EepromBlock> PhoneImage = {{10, "ten", 1}, {17, "seventeen", 2}, {5003, "x", 3}};

} // namespace

// Qt Test calls the private slots as tests, and one whose name ends in _data fills the table of
// rows for the test of the same name. init() runs before each row and renews the folder, so rows
// do not see each other's files. The tests start the built programs as processes of their own and
// judge them by exit status, output, error text and the files left behind.
class CliTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void HelpIsTheToolsOwn_data();
    void HelpIsTheToolsOwn();
    void Versions_data();
    void Versions();
    void BadUsageEndsWithTwo_data();
    void BadUsageEndsWithTwo();
    void WindowHelpIsItsOwn();
    void CopyCommandsPrintTextAndJson_data();
    void CopyCommandsPrintTextAndJson();
    void FailuresExitWith2_data();
    void FailuresExitWith2();
    void ConvertWritesEveryBlock();
    void ConvertWritesListedBlocks();
    void ConvertTakesRangesAndAll_data();
    void ConvertTakesRangesAndAll();
    void ExitStatusesAreDocumentedAlike();
    void WriteResultsAreDocumentedAlike();
    void CompletionOffersWhatFits_data();
    void CompletionOffersWhatFits();
    void DoctorOfAMissingPortProbesNothing();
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
    void TraceIsDecoded();
    void TraceRefusesWhatIsNoTrace_data();
    void TraceRefusesWhatIsNoTrace();
    void PortsListsTheNamedDevice();
    void PortAutoRefusesWithoutAnAdapter_data();
    void PortAutoRefusesWithoutAnAdapter();
    void WindowRefusesATraceItCannotWrite();
    void BackupsAreListedNewestFirst();

private:
    // environment: NAME=VALUE to set, NAME alone to unset.
    CliRun Run(const QString& program, const QStringList& arguments,
               const QStringList& environment = {}) const;
    // DRAVEMOT_CLI is a string literal with the path of the tool under test. Tests that also start
    // the window or the virtual phone call Run() with that program's path instead.
    CliRun Cli(const QStringList& arguments, const QStringList& environment = {}) const {
        return Run(QStringLiteral(DRAVEMOT_CLI), arguments, environment);
    }
    // Gives the full path in the current row's folder. A plain name works as a program's argument
    // as well, because Run() starts the program in that folder.
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    // Starts the virtual phone with PhoneImage; the port's options for a read.
    QStringList PhoneWithImage();
    // Replaced by init() for each row, and removed from disk with everything in it when the object
    // goes.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_phoneDir; // the image, outside the folder looked at
    // Declared last, so it is destroyed first, while the folder with its image is still there.
    std::unique_ptr<VirtualPhone> m_phone;
};

// Starts a program, waits for its end and collects what it wrote. Nothing is checked here: each
// way a run can go wrong ends up as ExitCode -1, for the caller's comparison to report.
CliRun CliTest::Run(const QString& program, const QStringList& arguments,
                    const QStringList& changes) const {
    QProcess process;
    process.setWorkingDirectory(m_dir->path()); // eeprom.dsc is read from there
    process.setProcessEnvironment(ChangedEnvironment(changes));
    process.start(program, arguments);
    // False means that the program did not start or was still running after 60 seconds. The
    // default result has ExitCode -1, and the destructor of QProcess kills a process that is still
    // running.
    if (!process.waitForFinished(60000))
        return {};
    // After a crash exitCode() holds no valid status, so -1 takes its place. Otherwise a crash
    // could pass for an expected number.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// An empty list stands for failure, since QVERIFY cannot be used in a function that returns a
// value. Callers must check the list before use: without the port's options the run would test
// something else.
QStringList CliTest::PhoneWithImage() {
    m_phoneDir = std::make_unique<QTemporaryDir>();
    const QString image = m_phoneDir->filePath("image.eep");
    if (!WriteEepromFile(image, PhoneImage).Ok())
        return {};
    // init() has already dropped the phone of the row before, so no earlier phone is still using
    // the image folder replaced above.
    m_phone = std::make_unique<VirtualPhone>();
    if (!m_phone->Start({"--image", image}))
        return {};
    return {"--port", m_phone->PortPath()};
}

// Builds the same starting point for each row: a.eep with three blocks, b.txt with one, and
// eeprom.dsc with two descriptions. Changing any of them shifts the expected texts, counts and
// file lists of many tests below.
void CliTest::init() {
    // The phone goes before the folder, because PortsListsTheNamedDevice has it put its link into
    // that folder.
    m_phone.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    // The fields are block number, data and version. The blocks are out of order on purpose, one
    // is empty and one has a negative number, so the tests of list and convert also show sorting,
    // zero length and the sign.
    QVERIFY(
        WriteEepromFile(Path("a.eep"), {{5120, "\x0a\xff", 3}, {52, {}, 1}, {-3, "x", 0}}).Ok());
    // Block 52 is in a.eep as well, with other data and another version, which shows which file
    // wins when both are opened. Writing b.txt also puts b.tid beside it, and the completion test
    // counts on that file.
    QVERIFY(WriteBlockFile(Path("b.txt"), {52, "\x01\x02", 9}).Ok());
    // The blank after "Language" is kept on purpose: list must print the description with it.
    // Block -3 has no entry, so its description comes out empty.
    WriteFile(Path("eeprom.dsc"), "52\r\nLanguage \r\n2\r\n5120\r\nPhone name\r\n20\r\n");
}

// The tool's own words: the usage line with its name, no options of the library, examples last.
void CliTest::HelpIsTheToolsOwn_data() {
    // An empty command stands for the help of the tool itself.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("options"); // that the help must name
    // Options shared by the commands that talk to a phone. They are kept in one list, so a change
    // of wording is made once for info, read, write and diff.
    const QStringList phone = {"--port <DEV>", "--retries <N>", "-q, --quiet", "-v, --verbose",
                               "--json"};
    QTest::newRow("the tool") << "" << QStringList{"-V, --version"};
    QTest::newRow("list") << "list" << QStringList{"--data", "--json"};
    QTest::newRow("convert") << "convert" << QStringList{"--blocks <LIST>"};
    QTest::newRow("info") << "info" << phone;
    QTest::newRow("read") << "read" << phone + QStringList{"--confirm"};
    QTest::newRow("write") << "write" << phone;
    QTest::newRow("diff") << "diff" << phone + QStringList{"--all"};
    QTest::newRow("ports") << "ports" << QStringList{"--json"};
    QTest::newRow("trace") << "trace" << QStringList{"--hex"};
    QTest::newRow("doctor") << "doctor"
                            << QStringList{"--port <DEV>", "--wait <SECONDS>", "--json"};
    QTest::newRow("exit") << "exit" << QStringList{"--port <DEV>", "--trace <FILE>", "--json"};
    QTest::newRow("backups") << "backups" << QStringList{"--json"};
}

void CliTest::HelpIsTheToolsOwn() {
    QFETCH(QString, command);
    QFETCH(QStringList, options);
    // The tool is asked with --help and its commands with -h, so both spellings are covered
    // without doubling the rows.
    const CliRun run = Cli(command.isEmpty() ? QStringList{"--help"} : QStringList{command, "-h"});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(run.Err.isEmpty());
    const QString out = QString::fromUtf8(run.Out);
    const QString name = command.isEmpty() ? "dravemot-cli" : "dravemot-cli " + command;
    QVERIFY2(out.startsWith("Usage: " + name + " [options]"), qPrintable(out));
    // "--help-all" and "Displays" come from the help that QCommandLineParser writes by itself. The
    // program's path is in the list because the usage line must show the plain name and not where
    // the program was started from.
    for (const char* boilerplate : {"--help-all", "Displays", "Qt", DRAVEMOT_CLI})
        QVERIFY2(!out.contains(QLatin1String(boilerplate)), boilerplate);
    QVERIFY(out.contains("  -h, --help "));
    // The two blanks in front look for the option where a row of the option list begins, so a
    // mention in running text after a single blank does not count.
    for (const QString& option : options)
        QVERIFY2(out.contains("  " + option), qPrintable(option));
    // The one table of exit statuses, before the examples.
    QVERIFY2(out.contains("\nExit status (every command):\n  0    success;"), qPrintable(out));
    // Without an examples heading indexOf gives -1, and this fails too.
    QVERIFY(out.indexOf("Exit status") < out.indexOf("\nExamples:\n"));
    // exit does not wait for a boot loader.
    const QStringList noBoot = {"", "list", "convert", "ports", "trace", "exit", "backups"};
    // Checked both ways: a command in the list must not offer --wait, and the others must, though
    // their rows do not name it.
    QCOMPARE(out.contains("  --wait <SECONDS>"), !noBoot.contains(command));
    // Takes all that follows the first such heading. The result is empty when the heading is
    // missing, which the next check reports.
    const QString examples = out.section("\nExamples:\n", 1);
    QVERIFY2(!examples.isEmpty(), "no examples at the end");
    // As the rest of the text is examples, each line that is not empty must be a call of the tool.
    // A section added after the examples would fail here.
    for (const QString& line : examples.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith("  dravemot-cli "), qPrintable(line));
}

void CliTest::Versions_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    // The expected bytes are wrapped in QByteArray in each row, because Qt Test stores a plain
    // literal as a QString, which does not fit a column of this type.
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("--version") << DRAVEMOT_CLI << "--version" << QByteArray("dravemot-cli 1.0.0\n");
    QTest::newRow("-V") << DRAVEMOT_CLI << "-V" << QByteArray("dravemot-cli 1.0.0\n");
    QTest::newRow("the virtual phone")
        << VirtualPhone::ProgramPath() << "--version" << QByteArray("dravemot-phonesim 1.0.0\n");
    // -v used to be the window's version while the tool's -v is verbose: all three share -V.
    QTest::newRow("the virtual phone, -V")
        << VirtualPhone::ProgramPath() << "-V" << QByteArray("dravemot-phonesim 1.0.0\n");
    QTest::newRow("the window, --version")
        << DRAVEMOT_WINDOW << "--version" << QByteArray("dravemot 1.0.0\n");
    QTest::newRow("the window, -V") << DRAVEMOT_WINDOW << "-V" << QByteArray("dravemot 1.0.0\n");
}

void CliTest::BadUsageEndsWithTwo_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said"); // the first line on standard error begins so
    const QString window = DRAVEMOT_WINDOW;
    const QString phone = VirtualPhone::ProgramPath();
    // The window ended with Qt's status 1 on an unknown option; the tool with 2.
    QTest::newRow("the window, an unknown option")
        << window << QStringList{"--bogus"} << "dravemot: Unknown option 'bogus'.";
    // The window has -V for its version and no -v, so the lower-case letter must be refused like
    // any unknown option.
    QTest::newRow("the window, -v") << window << QStringList{"-v"} << "dravemot: Unknown option";
    QTest::newRow("the window, a missing value")
        << window << QStringList{"--port"} << "dravemot: Missing value after '--port'.";
    QTest::newRow("the window, --port twice")
        << window << QStringList{"--port", "a", "--port", "b"} << "dravemot: --port given";
    QTest::newRow("the tool, an unknown option")
        << QString(DRAVEMOT_CLI) << QStringList{"--bogus"} << "dravemot-cli: Unknown option";
    QTest::newRow("the tool, no command")
        << QString(DRAVEMOT_CLI) << QStringList{} << "dravemot-cli: no command given";
    // The second port is the word "all", which counts as another port: two values of --port are
    // enough for -o to mean a folder.
    QTest::newRow("read on several ports into one file")
        << QString(DRAVEMOT_CLI)
        << QStringList{"read", "--port", "/dev/null", "--port", "all", "-o", "out.eep"}
        << "dravemot-cli: with several ports -o names a folder";
    // x.eep does not exist in the test's folder, yet the message expected first is about the
    // backup name. The options are therefore judged before the file is reported missing.
    QTest::newRow("write on several ports to one backup file")
        << QString(DRAVEMOT_CLI)
        << QStringList{"write", "--port", "a", "--port", "b", "--backup", "b.eep", "x.eep"}
        << "dravemot-cli: with several ports each phone's backup";
    QTest::newRow("the virtual phone, an unknown option")
        << phone << QStringList{"--bogus"} << "dravemot-phonesim: Unknown option";
}

void CliTest::BadUsageEndsWithTwo() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    // Calls Run() and not Cli(), as the row says which of the three programs to start.
    const CliRun run = Run(program, arguments);
    QCOMPARE(run.ExitCode, 2);
    // The complaint belongs on standard error alone, so that a script reading the output does not
    // take it for data.
    QVERIFY(run.Out.isEmpty());
    QVERIFY2(QString::fromUtf8(run.Err).startsWith(said), run.Err.constData());
}

// The window's help in its own words: its options, the files it reads, no Qt boilerplate;
// printed without a display.
void CliTest::WindowHelpIsItsOwn() {
    // QString elements keep the loop variable usable as an argument of Run(), and both spellings
    // must print the same full help.
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const CliRun run = Run(QStringLiteral(DRAVEMOT_WINDOW), {option});
        QCOMPARE(run.ExitCode, 0);
        QVERIFY(run.Err.isEmpty());
        const QString out = QString::fromUtf8(run.Out);
        QVERIFY2(out.startsWith("Usage: dravemot [--port PATH] [--trace FILE] [FILE...]\n"),
                 qPrintable(out));
        // The options are looked for with their leading blanks, as rows of the list. The last two
        // names make sure that the help says which description file is read and from which system
        // folder.
        for (const char* named : {"  --port PATH", "  --trace FILE", "  -h, --help",
                                  "  -V, --version", "eeprom.dsc", "/usr/share/dravemot/"})
            QVERIFY2(out.contains(QLatin1String(named)), named);
        // "-v," would be a row for the lower-case option, which the window does not have.
        for (const char* boilerplate : {"--help-all", "Displays", "Qt", "-v,"})
            QVERIFY2(!out.contains(QLatin1String(boilerplate)), boilerplate);
    }
}

void CliTest::Versions() {
    QFETCH(QString, program);
    QFETCH(QString, option);
    const CliRun run = Run(program, {option});
    QCOMPARE(run.ExitCode, 0);
    // QTEST compares with the column "out" of the current row, so the value needs no QFETCH of its
    // own.
    QTEST(run.Out, "out");
    QVERIFY(run.Err.isEmpty());
}

// Every command on fixed copies: the exact text, and the same facts as one JSON document.
void CliTest::CopyCommandsPrintTextAndJson_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json");
    // a.eep: 5120 (0A FF, v3), 52 (empty, v1), -3 ("x", v0); b.txt: 52 (01 02, v9);
    // b.eep: 52 (empty, v1), 5120 (0B FF 01, v4), 7 ("z", v2), -3 ("y", v0).
    const QByteArray listed = R"({"blocks":[
        {"block_id":-3,"type":"EElite","version":0,"length":1,"description":"","data":"78"},
        {"block_id":52,"type":"EElite","version":9,"length":2,"description":"Language ",
         "data":"0102"},
        {"block_id":5120,"type":"EEfull","version":3,"length":2,"description":"Phone name",
         "data":"0AFF"}]})";
    // Block 52 is in both files, and the one opened later wins: the row shows version 9 and length
    // 2 from b.txt, not version 1 and length 0 from a.eep. The rows come in the order of the block
    // numbers, -3 first, though a.eep stores 5120 first.
    QTest::newRow("list") << QStringList{"list", "a.eep", "b.txt"} << 0
                          << QByteArray("-3\tEElite\t0\t1\t\n"
                                        "52\tEElite\t9\t2\tLanguage \n"
                                        "5120\tEEfull\t3\t2\tPhone name\n")
                          << listed;
    // The same JSON is expected as without --data. The option adds a column to the text, while the
    // document carries the data either way.
    QTest::newRow("list --data") << QStringList{"list", "--data", "a.eep", "b.txt"} << 0
                                 << QByteArray("-3\tEElite\t0\t1\t\t78\n"
                                               "52\tEElite\t9\t2\tLanguage \t0102\n"
                                               "5120\tEEfull\t3\t2\tPhone name\t0AFF\n")
                                 << listed;
    // A piece of the document shared by two rows; the comma at its end lets another block follow.
    // Block 7 is missing in a.eep, so it has fields for B alone and no count of differing bytes.
    const QByteArray differing = R"(
        {"block_id":-3,"state":"different","version_a":0,"length_a":1,"version_b":0,
         "length_b":1,"differing_bytes":1},
        {"block_id":7,"state":"only_in_b","version_b":2,"length_b":1},)";
    // Bytes past the end of the shorter block count as differing: 0A FF against 0B FF 01 differs
    // in the first byte and in the third, which A does not have, so 2. This piece also closes the
    // array and adds the totals.
    const QByteArray longer = R"(
        {"block_id":5120,"state":"different","version_a":3,"length_a":2,"version_b":4,
         "length_b":3,"differing_bytes":2}],
        "differ":2,"only_in_a":0,"only_in_b":1,"identical":1})";
    // Status 1 says that the copies differ and is no failure. Block 52 is the same in both, so it
    // is left out of the list but still counted in the last line.
    QTest::newRow("diff: what differs, then the count")
        << QStringList{"diff", "a.eep", "b.eep"} << 1
        << QByteArray("-3\tdifferent\t1 byte differs\tversion 0 in A, 0 in B\n"
                      "7\tonly in B\n"
                      "5120\tdifferent\t2 bytes differ\tversion 3 in A, 4 in B"
                      "\tlength 2 in A, 3 in B\n"
                      "2 differ, 1 only in B, 1 identical\n")
        << R"({"blocks":[)" + differing + longer;
    // --all adds the line and the object for block 52 between 7 and 5120. The totals stay the same
    // as without it.
    QTest::newRow("diff --all: every number")
        << QStringList{"diff", "--all", "a.eep", "b.eep"} << 1
        << QByteArray("-3\tdifferent\t1 byte differs\tversion 0 in A, 0 in B\n"
                      "7\tonly in B\n"
                      "52\tidentical\n"
                      "5120\tdifferent\t2 bytes differ\tversion 3 in A, 4 in B"
                      "\tlength 2 in A, 3 in B\n"
                      "2 differ, 1 only in B, 1 identical\n")
        << R"({"blocks":[)" + differing +
               R"({"block_id":52,"state":"identical","version_a":1,"length_a":0,"version_b":1,
                 "length_b":0},)" +
               longer;
    // The plain argument is A and --against names B. Both bytes of block 52 count as differing, as
    // B's block is empty. With a count of one the last line reads "1 differs", not "1 differ".
    QTest::newRow("diff of sets") << QStringList{"diff", "b.txt", "--against", "a.eep"} << 1
                                  << QByteArray(
                                         "-3\tonly in B\n"
                                         "52\tdifferent\t2 bytes differ\tversion 9 in A, 1 in B"
                                         "\tlength 2 in A, 0 in B\n"
                                         "5120\tonly in B\n"
                                         "1 differs, 2 only in B, 0 identical\n")
                                  << QByteArray(R"({"blocks":[
            {"block_id":-3,"state":"only_in_b","version_b":0,"length_b":1},
            {"block_id":52,"state":"different","version_a":9,"length_a":2,"version_b":1,
             "length_b":0,"differing_bytes":2},
            {"block_id":5120,"state":"only_in_b","version_b":3,"length_b":2}],
            "differ":1,"only_in_a":0,"only_in_b":2,"identical":0})");
    // A copy without blocks is a valid file to list, so the status is 0 and the text is empty.
    // convert refuses the same file, as FailuresExitWith2 shows.
    QTest::newRow("list of a copy without blocks")
        << QStringList{"list", "zero.eep"} << 0 << QByteArray() << QByteArray(R"({"blocks":[]})");
    // With nothing that differs the status is 0, and the last line drops the parts whose count is
    // zero, while the JSON keeps each of them with a 0.
    QTest::newRow("diff of the same sets")
        << QStringList{"diff", "a.eep", "a.eep"} << 0 << QByteArray("3 identical\n")
        << QByteArray(R"({"blocks":[],"differ":0,"only_in_a":0,"only_in_b":0,"identical":3})");
}

void CliTest::CopyCommandsPrintTextAndJson() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, json);
    // Set against a.eep, this copy has one block that is equal (52), two that differ (-3 and 5120)
    // and one that a.eep lacks (7). They are stored out of order, as the output must be sorted by
    // number.
    QVERIFY(WriteEepromFile(Path("b.eep"),
                            {{52, {}, 1}, {5120, "\x0b\xff\x01", 4}, {7, "z", 2}, {-3, "y", 0}})
                .Ok());
    QVERIFY(WriteEepromFile(Path("zero.eep"), {}).Ok());
    const CliRun text = Cli(InFolder(arguments, *m_dir));
    QCOMPARE(text.ExitCode, exitCode);
    QTEST(text.Out, "text");
    QVERIFY(text.Err.isEmpty());
    // The command is run a second time with --json behind the file names, which must give the same
    // status as the text.
    const CliRun document = Cli(InFolder(arguments, *m_dir) + QStringList{"--json"});
    QCOMPARE(document.ExitCode, exitCode);
    QCOMPARE(Json(document.Out), Json(json));
    QVERIFY(document.Err.isEmpty());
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
    // a.eep is good and comes first, yet nothing of it may be printed: one bad file fails the
    // whole list.
    QTest::newRow("damaged file") << QStringList{"list", "a.eep", "bad.eep"}
                                  << "bad.eep: block record 1 of 1 promises 9 data bytes";
    QTest::newRow("bad hex text") << QStringList{"list", "h.txt"}
                                  << "h.txt: line 2 holds a character";
    QTest::newRow("convert without -o") << QStringList{"convert", "a.eep"} << "no output file";
    QTest::newRow("bad block list")
        << QStringList{"convert", "a.eep", "-o", "o.bin", "--blocks", "52,x"}
        << "--blocks takes block numbers";
    // Block numbers are signed 16-bit values up to 32767, so 40000 does not fit and must be
    // refused, not wrapped round to a negative number.
    QTest::newRow("number beyond 16 bits")
        << QStringList{"convert", "a.eep", "-o", "o.bin", "--blocks", "40000"} << "--blocks takes";
    QTest::newRow("a range the wrong way round")
        << QStringList{"convert", "a.eep", "-o", "o.bin", "--blocks", "60-50"} << "--blocks takes";
    // The range is well formed, but the blocks of a.eep are -3, 52 and 5120, and none lies from
    // 100 to 200. Saving nothing counts as a failure here.
    QTest::newRow("a range with no block in it")
        << QStringList{"convert", "a.eep", "-o", "o.bin", "--blocks", "100-200"}
        << "none of the blocks of --blocks is in the opened copies";
    // One missing number stops the whole convert, though 52 is there. read differs: it leaves a
    // missing block out with a note and saves the rest.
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
    // Four blocks are stored in the two files, but 52 is in both and counts once, so the message
    // says 3. The upper-case ending is recognised as .txt.
    QTest::newRow("several blocks to one .txt, from two files")
        << QStringList{"convert", "b.txt", "a.eep", "-o", "o.TXT"} << "o.TXT: 3 blocks to save";
    QTest::newRow("name of another ending") << QStringList{"list", "a.eep", "a.bak"}
                                            << "a.bak: not a copy file name (.eep, .bin or .txt)";
    // b.tid does exist, written together with b.txt, but it is refused by its ending: the file to
    // name is b.txt.
    QTest::newRow("name of another ending to convert")
        << QStringList{"convert", "b.tid", "-o", "o.eep"} << "b.tid: not a copy file name";
    QTest::newRow("cannot write") << QStringList{"convert", "a.eep", "-o", "no/dir/o.eep"}
                                  << "no/dir/o.eep: cannot be written";
    // 20 is the highest number allowed, so 21 is the first one to be refused.
    QTest::newRow("retries above 20")
        << QStringList{"info", "--port", "/dev/null", "--retries", "21"}
        << "--retries takes a number from 0 to 20, not \"21\"";
    QTest::newRow("retries not a number")
        << QStringList{"read", "-o", "o.eep", "--port", "/dev/null", "--retries", "many"}
        << "--retries takes a number from 0 to 20";
}

void CliTest::FailuresExitWith2() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // The length is given because the literal holds zero bytes, and a QByteArray made from a plain
    // C string would end at the first of them. This is the file for the row "damaged file", with
    // the two bytes "ab" as its end where the message speaks of 9 data bytes.
    WriteFile(Path("bad.eep"), QByteArray("\x01\0\0\0\0\0\0\0\x01\0\0\0\x09\0\0\0\0\0\0\0ab", 22));
    WriteFile(Path("h.txt"), "0A\r\nZZ\r\n");
    // h.txt gets its additional file too, as a real block file has one, which leaves the hex text
    // as the part the row is about.
    WriteFile(Path("h.tid"), "EEPROM\r\nBLOCKID\r\n1\r\nBLOCKVER\r\n2\r\n");
    QVERIFY(WriteEepromFile(Path("zero.eep"), {}).Ok());
    // Taken after the files above are written, so that any name appearing later comes from the
    // tool.
    const QStringList before = QDir(m_dir->path()).entryList(QDir::Files);

    // The names go to the tool as they are in the table and are found because it runs in the
    // test's folder.
    const CliRun run = Cli(arguments);
    QCOMPARE(run.ExitCode, 2);
    QVERIFY(run.Out.isEmpty());
    QVERIFY2(run.Err.startsWith("dravemot-cli: "), run.Err.constData());
    QVERIFY2(run.Err.contains(message.toUtf8()), run.Err.constData());
    // A refused command must leave no output file behind, not even an empty one. This compares the
    // names and not the content.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), before);
}

// The files are given in the other order than in the test of list. Now a.eep comes last, so its
// empty block 52 of version 1 wins over the one in b.txt, and the copy comes out sorted by number.
void CliTest::ConvertWritesEveryBlock() {
    QCOMPARE(Cli({"convert", Path("b.txt"), Path("a.eep"), "-o", Path("all.eep")}).ExitCode, 0);
    const CopyRead read = ReadEepromFile(Path("all.eep"));
    QVERIFY(read.Ok());
    QCOMPARE(read.Blocks, (QList<EepromBlock>{{-3, "x", 0}, {52, {}, 1}, {5120, "\x0a\xff", 3}}));

    // With a single block opened, a .bin file needs no --blocks, and the name is used as given,
    // without a number added.
    QCOMPARE(Cli({"convert", Path("b.txt"), "-o", Path("one.bin")}).ExitCode, 0);
    QCOMPARE(ReadBlockFile(Path("one.bin")).Blocks, (QList<EepromBlock>{{52, "\x01\x02", 9}}));
}

void CliTest::ConvertWritesListedBlocks() {
    const CliRun run =
        Cli({"convert", Path("a.eep"), "-o", Path("one.TXT"), "--blocks", "5120,-3"});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(run.Out.isEmpty() && run.Err.isEmpty());
    // With --blocks the given name is a pattern: one.TXT leads to one_5120.TXT and one_-3.TXT, and
    // no file of the plain name is written.
    QVERIFY(!QFile::exists(Path("one.TXT")));
    QCOMPARE(ReadBlockFile(Path("one_5120.TXT")).Blocks,
             (QList<EepromBlock>{{5120, "\x0a\xff", 3}}));
    QCOMPARE(ReadBlockFile(Path("one_-3.TXT")).Blocks, (QList<EepromBlock>{{-3, "x", 0}}));
    // The additional file of a .TXT is written as .Tid, with this mix of capitals. The exact name
    // matters where the file system tells capitals apart.
    QVERIFY(QFile::exists(Path("one_-3.Tid")));
}

// A range takes the blocks there are in it, all takes every block: a file for each.
void CliTest::ConvertTakesRangesAndAll_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QList<qint16>>("saved");
    // Both ends may be numbers that no block has. From 50 to 6000 the copy holds 52 and 5120, and
    // -3 lies outside.
    QTest::newRow("a range") << "50-6000" << QList<qint16>{52, 5120};
    // The dash is both sign and range mark: "-10--1" is the range from -10 to -1, which holds
    // block -3, and 5120 follows as a number of its own. The value starts with a dash and must
    // still be taken as the value of --blocks.
    QTest::newRow("a range of negative numbers and a number")
        << "-10--1,5120" << QList<qint16>{-3, 5120};
    QTest::newRow("all") << "all" << QList<qint16>{-3, 52, 5120};
}

void CliTest::ConvertTakesRangesAndAll() {
    QFETCH(QString, list);
    QFETCH(QList<qint16>, saved);
    const CliRun run = Cli({"convert", Path("a.eep"), "-o", Path("one.bin"), "--blocks", list});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(run.Out.isEmpty() && run.Err.isEmpty());
    QStringList expected;
    // Each saved block gives two files, the .bin with its data and a .bid beside it. For block 52
    // these are one_52.bid and one_52.bin.
    for (const qint16 number : saved)
        expected << QStringLiteral("one_%1.bid").arg(number)
                 << QStringLiteral("one_%1.bin").arg(number);
    expected.sort();
    // The pattern also matches one.bin, so the comparison fails if a file of the plain name is
    // written besides the numbered ones.
    QStringList written = QDir(m_dir->path()).entryList({"one*"}, QDir::Files, QDir::Name);
    QCOMPARE(written, expected);
    // Block 5120 is in the list of each row, so its content can be checked whatever the row is.
    QCOMPARE(ReadBlockFile(Path("one_5120.bin")).Blocks,
             (QList<EepromBlock>{{5120, "\x0a\xff", 3}}));
}

// One table of exit statuses: the help, the README and the manual page say the same.
void CliTest::ExitStatusesAreDocumentedAlike() {
    const QString help = QString::fromUtf8(Cli({"--help"}).Out);
    // The table ends at the first empty line.
    const QString table = help.section("Exit status (every command):\n", 1).section("\n\n", 0, 0);
    QStringList statuses;
    QMap<QString, QString> meanings;
    // The layout is fixed: two blanks, the status in the next five columns, the meaning from
    // column 7 on. In "  0    success;" the 0 is at index 2 and the s at index 7. A line with a
    // blank at index 2 continues the meaning above it.
    for (const QString& line : table.split('\n')) {
        if (line.at(2) != ' ')
            statuses.append(line.mid(2, 5).trimmed());
        QString& meaning = meanings[statuses.last()];
        // Wrapped lines are joined with one blank, so the width at which the help breaks its lines
        // does not matter for the comparison.
        meaning += (meaning.isEmpty() ? "" : " ") + line.mid(7);
    }
    QCOMPARE(statuses, (QStringList{"0", "1", "2", "3", "4", "5", "130", "143"}));

    // A file that cannot be opened gives an empty text, which the checks below then report as a
    // missing row.
    const auto text = [](const QString& name) {
        QFile file(QStringLiteral(DRAVEMOT_SOURCE_DIR "/") + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString readme = text("README.md");
    // The section is cut out of the manual's source, where a hyphen is written as \-, so it is
    // turned back before comparing.
    const QString manual = text("packaging/dravemot-cli.1")
                               .section(".SH EXIT STATUS\n", 1)
                               .section("\n.PP\n", 0, 0)
                               .replace("\\-", "-");
    // The first piece is what stands before the first entry, so it is dropped and each piece left
    // is one status with its meaning.
    QStringList manualRows = manual.split(".TP\n.B ").mid(1);
    // Must come before the loop, which reads manualRows by the index of statuses.
    QCOMPARE(manualRows.size(), statuses.size());
    for (int row = 0; row < statuses.size(); ++row) {
        const QString& status = statuses.at(row);
        QVERIFY2(readme.contains("\n| " + status + " | " + meanings[status] + " |\n"),
                 qPrintable(status + ": " + meanings[status]));
        // In the source the status and its meaning are on lines of their own. With the line breaks
        // turned into blanks an entry reads "0 success; ...", the form compared below.
        const QString fromManual = manualRows.at(row).trimmed().replace('\n', ' ');
        QCOMPARE(fromManual, status + ' ' + meanings[status]);
    }
}

// The results of write --json: its help and the manual page list the same words, meaning the
// same.
void CliTest::WriteResultsAreDocumentedAlike() {
    const QString help = QString::fromUtf8(Cli({"write", "--help"}).Out);
    const QString table =
        help.section("With --json, \"result\" is one of:\n", 1).section("\n\n", 0, 0);
    QStringList fromHelp;
    // A row begins where index 2 is not blank, and other lines continue the last row. simplified()
    // shrinks the column gap to one blank, so a row becomes the word, a blank and its meaning.
    for (const QString& line : table.split('\n')) {
        if (line.at(2) != ' ')
            fromHelp.append(line.mid(2).simplified());
        else
            fromHelp.last() += ' ' + line.simplified();
    }
    QFile file(QStringLiteral(DRAVEMOT_SOURCE_DIR "/packaging/dravemot-cli.1"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(file.readAll())
                               .section(".B result\nis one of:\n.RS\n", 1)
                               .section("\n.RE\n", 0, 0)
                               .replace("\\-", "-");
    QStringList fromManual;
    // An entry may begin with .TP alone or with .TP and the width 17. What stands before the first
    // one is dropped, and the .B of the result word is removed so that the entry has the same form
    // as in the help.
    for (const QString& item : manual.split(QRegularExpression("\\.TP( 17)?\n")).mid(1))
        fromManual.append(QString(item).remove(QRegularExpression("^\\.B ")).simplified());
    QCOMPARE(fromManual, fromHelp);
    // Equal lists could both be too short, or empty when a heading is not found. The fixed count
    // catches that, and must be raised when a result is added.
    QCOMPARE(fromHelp.size(), 10);
}

// The completion installed with the package, run as bash runs it.
void CliTest::CompletionOffersWhatFits_data() {
    QTest::addColumn<QStringList>("words"); // after the tool's name, the last one being typed
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("commands") << QStringList{"d"} << QStringList{"diff", "doctor"};
    QTest::newRow("a command's options") << QStringList{"read", "--b"} << QStringList{"--blocks"};
    QTest::newRow("exit waits for no boot loader")
        << QStringList{"exit", "--"} << QStringList{"--help",    "--json",  "--port",   "--quiet",
                                                    "--retries", "--trace", "--verbose"};
    // b.tid, eeprom.dsc and notes.doc are in the folder too but are not offered. B.TXT is, so the
    // ending counts in either case.
    QTest::newRow("copy files by their ending, and folders")
        << QStringList{"list", ""} << QStringList{"B.TXT", "a.eep", "b.txt", "sub"};
    QTest::newRow("the output") << QStringList{"read", "-o", "b"} << QStringList{"b.txt"};
    QTest::newRow("any file for a trace")
        << QStringList{"trace", ""}
        << QStringList{"B.TXT", "a.eep", "b.tid", "b.txt", "eeprom.dsc", "notes.doc", "sub"};
    // "all" begins with an a as well, but it is offered to commands that take several ports, as
    // the next row shows, and not to info.
    QTest::newRow("ports") << QStringList{"info", "--port", "a"} << QStringList{"auto"};
    QTest::newRow("every adapter for read and write")
        << QStringList{"write", "--port", "a"} << QStringList{"all", "auto"};
    QTest::newRow("the built-in ports")
        << QStringList{"info", "--port", "COM"} << QStringList{"COM1", "COM2", "COM3", "COM4"};
    QTest::newRow("all blocks") << QStringList{"convert", "a.eep", "--blocks", ""}
                                << QStringList{"all"};
}

void CliTest::CompletionOffersWhatFits() {
    QFETCH(QStringList, words);
    // notes.doc is a file that list must not be offered, and B.TXT one with an upper-case ending.
    // Together with the files of init() they make up the lists the rows expect.
    WriteFile(Path("notes.doc"), "not a copy");
    WriteFile(Path("B.TXT"), "");
    QVERIFY(QDir(m_dir->path()).mkdir("sub"));
    QProcess bash;
    bash.setWorkingDirectory(m_dir->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The folder of the built tool goes first in PATH, so that dravemot-cli called by name is this
    // build and not an installed one.
    environment.insert("PATH", QFileInfo(DRAVEMOT_CLI).path() + ':' + environment.value("PATH"));
    bash.setProcessEnvironment(environment);
    // The word after the script becomes $0 and the path of the completion $1. shift drops that
    // path, so "$@" is the command line being typed. For "list" and an empty word COMP_WORDS has
    // three entries and COMP_CWORD is 2, the index of the empty one, as bash sets them when Tab is
    // pressed.
    bash.start("bash",
               QStringList{"--norc", "--noprofile", "-c",
                           R"(source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
                                      _dravemot_cli; printf '%s\n' "${COMPREPLY[@]}")",
                           "bash", DRAVEMOT_SOURCE_DIR "/packaging/dravemot-cli.bash-completion",
                           "dravemot-cli"} +
                   words);
    QVERIFY(bash.waitForFinished(20000));
    QCOMPARE(bash.exitCode(), 0);
    // printf prints one empty line even when nothing is offered, so empty parts are skipped.
    QStringList offered =
        QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The order of the offers is not part of the test. The sort is by character code, so in the
    // table upper-case names come before lower-case ones.
    offered.sort();
    QTEST(offered, "offered");
}

// A port that is not there is not probed: its line says why.
void CliTest::DoctorOfAMissingPortProbesNothing() {
    const CliRun run = Cli({"doctor", "--port", Path("ttyUSB9"), "--system-root", m_dir->path()});
    QCOMPARE(run.ExitCode, 1);
    // Only the ends of the report are fixed here: the first line, the boot loader's line just
    // before the count, and the count. Other checks in between may add lines.
    const QStringList lines = QString::fromUtf8(run.Out).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.first().startsWith("PROBLEM  access         " + Path("ttyUSB9") +
                                      ": there is no such device  Fix: "),
             run.Out.constData());
    QCOMPARE(lines.at(lines.size() - 2), "skipped  boot loader    " + Path("ttyUSB9") +
                                             ": not probed: the port cannot be opened (see above)");
    QCOMPARE(lines.last(), QString("1 problem found"));
}

void CliTest::DiffOfIdenticalSetsExitsWith0_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a file with itself") << QStringList{"diff", "a.eep", "a.eep"};
    // The block files together hold what the EEPROM file holds.
    QTest::newRow("a set of block files")
        << QStringList{"diff", "s.eep", "--against", "s_52.bin", "--against", "s_-3.txt"};
}

// Number, data and version are the same on both sides, as a difference in any of them would show
// in the report.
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
    // Silence is not enough: the output must say something, and that without a word of a
    // difference.
    QVERIFY(!run.Out.isEmpty());
    QVERIFY(!run.Out.contains("different") && !run.Out.contains("only"));
}

void CliTest::DiffFailures_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("one file") << QStringList{"diff", "a.eep"} << "give two copy files";
    QTest::newRow("three files") << QStringList{"diff", "a.eep", "a.eep", "a.eep"}
                                 << "give two copy files";
    // --against fills side B, so side A is missing though a file was given.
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
    // Replaces the description of block 52 by one with a tab, an escape sequence and the single
    // bytes 9B and 7F, both control characters. Each must come out as readable text, or a file
    // could move the cursor, clear the screen or add a column to the tab-separated line.
    WriteFile(Path("eeprom.dsc"), "52\r\nTab\there \x1B[2J\x9B\x7F end\r\n2\r\n");
    const CliRun list = Cli({"list", Path("b.txt")});
    QCOMPARE(list.ExitCode, 0);
    QCOMPARE(list.Out, QByteArray("52\tEElite\t9\t2\tTab\\there \\x1B[2J\\x9B\\x7F end\n"));

    // The name belongs to no file, so it turns up in the error message. A raw line break there
    // would split the message in two.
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
    QTest::addColumn<QString>("err");
    QTest::newRow("every block to .eep")
        << "all.eep" << QStringList{} << QStringList{}
        << "dravemot-cli: read 3 blocks in T s, saved to read/all.eep\n";
    // The numbers are listed out of order. convert gets the same list, and both must write the
    // same bytes.
    QTest::newRow("listed blocks to .eep")
        << "some.eep" << QStringList{"--blocks", "5003,10"} << QStringList{"--blocks", "5003,10"}
        << "dravemot-cli: read 2 blocks in T s, saved to read/some.eep\n";
    QTest::newRow("listed blocks to .txt, a file each")
        << "rb.txt" << QStringList{"--blocks", "10,17"} << QStringList{"--blocks", "10,17"}
        << "dravemot-cli: read 2 blocks in T s, saved to read/rb_10.txt, read/rb_17.txt\n";
    // 17 is listed twice but read and saved once. 99 is not in the phone and is left out with a
    // note, while convert would refuse the whole list for it, so it is given 17 alone. T stands in
    // the expected text for the seconds, which change from run to run.
    QTest::newRow("a listed block the phone lacks")
        << "rb.BIN" << QStringList{"--blocks", "17,99,17"} << QStringList{"--blocks", "17"}
        << "dravemot-cli: block 99 is not in the phone; left out\n"
           "dravemot-cli: read 1 block in T s, saved to read/rb_17.BIN\n";
}

void CliTest::ReadSavesAsConvertDoes() {
    QFETCH(QString, out);
    QFETCH(QStringList, readOptions);
    QFETCH(QStringList, convertOptions);
    // Each command writes into a folder of its own, so that the two results can be compared file
    // by file under equal names.
    QVERIFY(QDir().mkpath(Path("read")));
    QVERIFY(QDir().mkpath(Path("convert")));
    const QStringList port = PhoneWithImage();
    QVERIFY(!port.isEmpty());

    // The output name is relative, so the expected message can say read/all.eep and need not
    // contain the temporary folder.
    const CliRun read =
        Cli(QStringList{"read"} + port + QStringList{"-o", "read/" + out} + readOptions);
    // Checked before the exit status, so that a failed read shows its message in the test's report
    // and not just a number.
    QTEST(Notes(QString::fromUtf8(read.Err)), "err");
    QCOMPARE(read.ExitCode, 0);
    // Right files are not enough: the virtual phone must have no complaint about the way it was
    // spoken to.
    QCOMPARE(m_phone->Violations(), QStringList());
    const CliRun convert =
        Cli(QStringList{"convert", m_phoneDir->filePath("image.eep"), "-o", "convert/" + out} +
            convertOptions);
    QCOMPARE(convert.ExitCode, 0);
    // Two empty folders would be equal as well, so there must be something to compare.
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
    // The phone holds three blocks, but the refusal rests on the name and the missing --blocks,
    // before anything is read.
    QTest::newRow("one-block file without a list")
        << QStringList{"-o", "x.txt"} << "x.txt: a .bin or .txt file holds one block";
    // rb_17.tid is the second file of the second block. The name of each file to be written has to
    // be checked up front, not only the first or the name given with -o.
    QTest::newRow("a listed block's additional file a folder")
        << QStringList{"-o", "rb.txt", "--blocks", "10,17"}
        << "rb_17.tid: cannot be written: it is not a regular file (a folder)";
}

void CliTest::ReadRefusesBeforeThePhone() {
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    // These obstacles are made for each row, and a row runs into the one it names. They are in
    // place before the snapshot, so they belong to the state that must not change.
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
    // An exchange would leave a line with this arrow in the phone's log.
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
    // These are the names that the three rows would write for block 77, so a read that opened its
    // output too early would empty or remove one of them.
    QVERIFY(WriteEepromFile(Path("old.eep"), {{77, "old", 1}}).Ok());
    QVERIFY(WriteBlockFile(Path("old_77.bin"), {77, "old", 1}).Ok());
    QVERIFY(WriteBlockFile(Path("old_77.txt"), {77, "old", 1}).Ok());
    const QMap<QString, QByteArray> before = Snapshot(m_dir->path());
    const QStringList port = PhoneWithImage();
    QVERIFY(!port.isEmpty());

    // The phone holds 10, 17 and 5003, so neither 77 nor 78 is found. That comes out only by
    // asking the phone, unlike the refusals in the test before.
    const CliRun run =
        Cli(QStringList{"read"} + port + QStringList{"-o", out, "--blocks", "77,78"});
    QCOMPARE(run.ExitCode, 2);
    // Checks the end of the text alone, as notes on the single blocks may come before.
    QVERIFY2(run.Err.endsWith(
                 (out + ": none of the listed blocks is in the phone, so nothing was written\n")
                     .toUtf8()),
             run.Err.constData());
    QCOMPARE(Snapshot(m_dir->path()), before);
    // Even a read that saves nothing must end the session with the phone. The log is looked at
    // again for up to 10 seconds, since the entry may arrive after the tool has ended.
    QTRY_VERIFY_WITH_TIMEOUT(m_phone->Log().contains("ExitQuery"), 10000);
}

namespace {

// A line of a trace, or of its decoding: the times, the direction, the name, the rest.
QString TraceRow(int ms, int gapMs, const char* direction, const char* name, const QString& rest) {
    const auto seconds = [](int value) { return QString::number(value / 1000.0, 'f', 3); };
    return QStringLiteral("%1  %2  %3  %4  %5")
        .arg(seconds(ms), 9)
        .arg('+' + seconds(gapMs), 8)
        .arg(QLatin1String(direction))
        .arg(QLatin1String(name), -25)
        .arg(rest);
}

const QString TraceHeader = "# dravemot-cli 1.0.0 trace, port /dev/ttyUSB0, 57600,N,8,1, "
                            "opened 2026-12-22 14:05:09";

} // namespace

// Two openings of the port, as the window writes them after two presses of "Init".
void CliTest::TraceIsDecoded() {
    // A first byte and 104 more after it, written as hex. The decoding says "image, 104 bytes", so
    // the first byte is not counted as part of the image.
    const QString image =
        QString::fromLatin1(("\x68" + QByteArray(104, '\x11')).toHex(' ').toUpper());
    // Block 42 is written 2A 00 and the count 30 is 1E 00, low byte first. In the frames about
    // blocks the last byte is the XOR of those before it: 14 05 11 04 AA BB CC gives D9, so the
    // reply ending in D8 is the wrong one and is asked for again. The times start at 0 again with
    // the second header.
    const QStringList trace = {
        TraceHeader,
        TraceRow(0, 0, "->", "BootProbe", "55"),
        TraceRow(100, 100, "<-", "BootProbe", "A0"),
        TraceRow(101, 1, "->", "ServiceBoot", image),
        TraceRow(102, 1, "->", "ServiceBoot", "FE"),
        TraceRow(202, 100, "<-", "ServiceBoot", "A5"),
        TraceRow(203, 1, "->", "LinkQuery", "02 01 03 14"),
        TraceRow(204, 1, "<-", "LinkQuery", "02 02 00 14 AA  ok"),
        TraceRow(205, 1, "->", "NameQuery", "0E 01 0F 07"),
        TraceRow(705, 500, "<-", "NameQuery", "-  no reply within 500 ms"),
        TraceRow(706, 1, "->", "BlockInfoQuery", "14 04 10 05 2A 00 2F"),
        TraceRow(710, 4, "<-", "BlockInfoQuery", "14 05 11 05 1E 00 01 1A  ok"),
        TraceRow(711, 1, "->", "BlockDataQuery", "14 08 1C 04 2A 00 00 00 1E 00 30"),
        TraceRow(720, 9, "<-", "BlockDataQuery", "14 05 11 04 AA BB CC D8  wrong frame check"),
        TraceRow(770, 50, "--", "BlockDataQuery", "-  retry 1 of 4: frame check wrong"),
        TraceRow(771, 1, "->", "BlockDataQuery", "14 08 1C 04 2A 00 00 00 1E 00 30"),
        TraceRow(780, 9, "<-", "BlockDataQuery", "14 05 11 04 AA BB CC D9  ok"),
        "# dravemot 1.0.0 trace, port COM1, 57600,N,8,1, opened 2026-12-22 14:06:00",
        TraceRow(0, 0, "->", "BootProbe", "55"),
    };
    WriteFile(Path("t.trace"), (trace.join('\n') + '\n').toUtf8());
    const CliRun run = Cli({"trace", Path("t.trace")});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(run.Err.isEmpty());
    // The totals cover both openings. Sent: 1 + 105 + 1 + 4 + 4 + 7 + 11 + 11 + 1 = 145 bytes.
    // Received: 1 + 1 + 5 + 8 + 8 + 8 = 31, with the damaged reply counted. The link frames and
    // the damaged one stay as hex, and a missing reply keeps its text.
    const QStringList decoded = {
        "port /dev/ttyUSB0, 57600,N,8,1, opened 2026-12-22 14:05:09 by dravemot-cli 1.0.0",
        TraceRow(0, 0, "->", "BootProbe", "probe"),
        TraceRow(100, 100, "<-", "BootProbe", "the boot loader's answer"),
        TraceRow(101, 1, "->", "ServiceBoot", "image, 104 bytes"),
        TraceRow(102, 1, "->", "ServiceBoot", "image check"),
        TraceRow(202, 100, "<-", "ServiceBoot", "the image was taken"),
        TraceRow(203, 1, "->", "LinkQuery", "02 01 03 14"),
        TraceRow(204, 1, "<-", "LinkQuery", "02 02 00 14 AA  ok"),
        TraceRow(205, 1, "->", "NameQuery", "name"),
        TraceRow(705, 500, "<-", "NameQuery", "-  no reply within 500 ms"),
        TraceRow(706, 1, "->", "BlockInfoQuery", "block 42"),
        TraceRow(710, 4, "<-", "BlockInfoQuery", "30 bytes, version 1  ok"),
        TraceRow(711, 1, "->", "BlockDataQuery", "block 42, offset 0, count 30"),
        TraceRow(720, 9, "<-", "BlockDataQuery", "14 05 11 04 AA BB CC D8  wrong frame check"),
        TraceRow(770, 50, "--", "BlockDataQuery", "retry 1 of 4: frame check wrong"),
        TraceRow(771, 1, "->", "BlockDataQuery", "block 42, offset 0, count 30"),
        TraceRow(780, 9, "<-", "BlockDataQuery", "3 data bytes  ok"),
        "port COM1, 57600,N,8,1, opened 2026-12-22 14:06:00 by dravemot 1.0.0",
        TraceRow(0, 0, "->", "BootProbe", "probe"),
        "5 exchanges (1 repeated), 2 probes; 145 bytes sent, 31 received; 0.0 s on the wire in "
        "0.8 s",
    };
    // The output ends with a line break, which gives one empty string at the end of the split.
    QCOMPARE(QString::fromUtf8(run.Out).split('\n'), decoded + QStringList{""});
}

void CliTest::TraceRefusesWhatIsNoTrace_data() {
    QTest::addColumn<QByteArray>("content"); // "none": no file at all
    QTest::addColumn<QString>("why");
    QByteArray copy;
    {
        QVERIFY(WriteEepromFile(m_dir->filePath("copy.eep"), {{52, "ab", 1}}).Ok());
        QFile file(m_dir->filePath("copy.eep"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        copy = file.readAll();
    }
    // The word is a mark for the test function, which then writes no file. An empty QByteArray
    // cannot serve for that, as the next row needs a file that exists and is empty.
    QTest::newRow("no file") << QByteArray("none") << "cannot be read: No such file or directory";
    QTest::newRow("empty") << QByteArray() << "not a trace of Dravemot: it is empty";
    QTest::newRow("a copy file") << copy
                                 << "not a trace of Dravemot: its first line is not a trace header";
    QTest::newRow("the old form, a line per read")
        << QByteArray("     0.201 -> 02 01 03 14\n     0.210 <- 02 02 00 14 AA\n")
        << "not a trace of Dravemot: its first line is not a trace header";
    QTest::newRow("a damaged line")
        << (TraceHeader + '\n' + TraceRow(203, 203, "->", "LinkQuery", "02 01 03 14") + '\n' +
            TraceRow(204, 1, "<-", "LinkQuery", "02 02 0") + '\n')
               .toUtf8()
        << "not a trace of Dravemot: line 3 is not a trace line";
}

void CliTest::TraceRefusesWhatIsNoTrace() {
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    if (content != "none")
        WriteFile(Path("t.trace"), content);
    const CliRun run = Cli({"trace", Path("t.trace")});
    QCOMPARE(run.ExitCode, 2);
    QVERIFY(run.Out.isEmpty());
    // The whole error text is compared, so there may be no second message.
    QCOMPARE(QString::fromUtf8(run.Err), "dravemot-cli: " + Path("t.trace") + ": " + why + '\n');
}

// The system never reports pseudo-terminals; --port names one to list as well: here the
// virtual phone's link to its pseudo-terminal.
void CliTest::PortsListsTheNamedDevice() {
    m_phone = std::make_unique<VirtualPhone>();
    const QString pty = m_dir->filePath("phone");
    QVERIFY(m_phone->Start({"--link", pty}));
    const CliRun text = Cli({"ports", "--port", pty});
    QCOMPARE(text.ExitCode, 0);
    const QStringList lines = QString::fromUtf8(text.Out).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // The machine running the test may have serial ports of its own, so their number is open. The
    // named device comes after them, and the next check makes sure that it is listed once.
    QCOMPARE(lines.last(), pty);
    QCOMPARE(lines.filter(pty).size(), 1);

    const CliRun json = Cli({"ports", "--port", pty, "--json"});
    QCOMPARE(json.ExitCode, 0);
    const QJsonArray ports = Json(json.Out).object().value("ports").toArray();
    QCOMPARE(ports.size(), lines.size());
    // In the text the path ends at the first two blanks in a row. Both forms must list the same
    // ports in the same order.
    for (int i = 0; i < ports.size(); ++i)
        QCOMPARE(ports.at(i).toObject().value("path").toString(), lines.at(i).section("  ", 0, 0));
    // QJsonValue() is null: what is not known about a port is there as null and not left out, so a
    // reader of the JSON finds the same keys for each port.
    const QJsonObject given{{"path", pty},
                            {"stable_name", QJsonValue()},
                            {"maker", QJsonValue()},
                            {"product", QJsonValue()},
                            {"vendor_id", QJsonValue()},
                            {"product_id", QJsonValue()},
                            {"serial_number", QJsonValue()}};
    QCOMPARE(ports.last().toObject(), given);

    const CliRun none = Cli({"ports", "--port", Path("no-such-device")});
    QCOMPARE(none.ExitCode, 2);
    QCOMPARE(QString::fromUtf8(none.Err),
             "dravemot-cli: " + Path("no-such-device") + ": there is no such device\n");
}

// On a machine with only pseudo-terminals --port auto has nothing to take: the port cannot be
// opened, which diff tells apart from blocks that differ.
void CliTest::PortAutoRefusesWithoutAnAdapter_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("info") << QStringList{"info", "--port", "auto"} << 1;
    // diff already uses 1 for blocks that differ, so a port that cannot be opened gets 4, while
    // info and doctor end with 1.
    QTest::newRow("diff") << QStringList{"diff", "a.eep", "--port", "auto"} << 4;
    QTest::newRow("doctor") << QStringList{"doctor", "--port", "auto"} << 1;
}

void CliTest::PortAutoRefusesWithoutAnAdapter() {
    QFETCH(QStringList, arguments);
    const CliRun ports = Cli({"ports", "--json"});
    // A port with a vendor_id is a real USB adapter, which --port auto would take. Then the
    // refusal cannot be tested, and the row is skipped, not failed.
    for (const QJsonValue& port : Json(ports.Out).object().value("ports").toArray()) {
        if (!port.toObject().value("vendor_id").isNull())
            QSKIP("a USB serial adapter is plugged in here");
    }
    const CliRun run = Cli(InFolder(arguments, *m_dir));
    QTEST(run.ExitCode, "exitCode");
    QVERIFY(run.Out.isEmpty());
    QVERIFY2(run.Err.startsWith("dravemot-cli: --port auto: no USB serial adapter is plugged in"),
             run.Err.constData());
}

void CliTest::WindowRefusesATraceItCannotWrite() {
    const CliRun run = Run(QStringLiteral(DRAVEMOT_WINDOW), {"--trace", Path("no/folder/t.trace")});
    QCOMPARE(run.ExitCode, 2);
    // Qt may say a word of its own before.
    const QStringList lines = QString::fromUtf8(run.Err).split('\n');
    // Searches among the lines instead of comparing the whole text. The path is escaped because
    // its dots, and whatever else the temporary folder's name holds, would count as pattern
    // characters.
    QVERIFY2(!lines
                  .filter(QRegularExpression(
                      "^dravemot: " + QRegularExpression::escape(Path("no/folder/t.trace")) + ": "))
                  .isEmpty(),
             run.Err.constData());
}

// What the backups folder holds, newest first, read without a change: not even an empty file,
// which opening a copy would delete, goes.
void CliTest::BackupsAreListedNewestFirst() {
    const QString folder = Path("data/dravemot/backups");
    // Moves the data folder of the tool into the test's folder, so that real backups of the user
    // are neither listed nor touched.
    const QStringList data{"XDG_DATA_HOME=" + Path("data")};
    // The folder does not exist yet. That is no failure: status 0, nothing on the output, and a
    // note on standard error.
    const CliRun none = Cli({"backups"}, data);
    QCOMPARE(none.ExitCode, 0);
    QVERIFY(none.Out.isEmpty());
    QCOMPARE(QString::fromUtf8(none.Err), "dravemot-cli: no backups in " + folder + '\n');

    QVERIFY(QDir().mkpath(folder));
    const QList<EepromBlock> three{{1, "a", 1}, {2, "bb", 1}, {5001, "ccc", 2}};
    QVERIFY(WriteEepromFile(folder + "/VP-1_2026-12-22_14-05-09.eep", three).Ok());
    // A second backup of the same phone in the same second, told apart by the 2 at the end. It
    // counts as the newer one and must be listed first.
    QVERIFY(WriteEepromFile(folder + "/VP-1_2026-12-22_14-05-09_2.eep", {{1, "a", 1}}).Ok());
    // This phone's name has an underscore in it, so the file name cannot simply be cut at the
    // first one: phone, time and the closing word have to be told apart from the right. mid(1)
    // leaves two of the three blocks.
    QVERIFY(
        WriteEepromFile(folder + "/VP_2_2026-12-23_08-00-00_unfinished.eep", three.mid(1)).Ok());
    // An empty file has no blocks to count, so it is listed with "?" and size 0, and it must still
    // be there afterwards.
    WriteFile(folder + "/VP-1_2026-12-01_00-00-00.eep", {});
    // Not named like a backup, so it must not turn up in the list.
    WriteFile(folder + "/notes.txt", "not a backup");
    const QMap<QString, QByteArray> before = Snapshot(folder);

    const CliRun text = Cli({"backups"}, data);
    QCOMPARE(text.ExitCode, 0);
    // The sizes are taken from the files themselves, so the expected lines do not depend on how
    // many bytes the format needs.
    const auto size = [&](const char* name) {
        return QString::number(QFileInfo(folder + '/' + name).size());
    };
    QCOMPARE(
        QString::fromUtf8(text.Out).split(u'\n'),
        (QStringList{
            "2026-12-23 08:00:00\tVP_2\t2\t" + size("VP_2_2026-12-23_08-00-00_unfinished.eep") +
                "\tunfinished\t" + folder + "/VP_2_2026-12-23_08-00-00_unfinished.eep",
            "2026-12-22 14:05:09\tVP-1\t1\t" + size("VP-1_2026-12-22_14-05-09_2.eep") +
                "\tbackup\t" + folder + "/VP-1_2026-12-22_14-05-09_2.eep",
            "2026-12-22 14:05:09\tVP-1\t3\t" + size("VP-1_2026-12-22_14-05-09.eep") + "\tbackup\t" +
                folder + "/VP-1_2026-12-22_14-05-09.eep",
            "2026-12-01 00:00:00\tVP-1\t?\t0\tbackup\t" + folder + "/VP-1_2026-12-01_00-00-00.eep",
            ""}));
    const CliRun json = Cli({"backups", "--json"}, data);
    QCOMPARE(json.ExitCode, 0);
    const QJsonObject document = Json(json.Out).object();
    QCOMPARE(document.value("folder").toString(), folder);
    const QJsonArray backups = document.value("backups").toArray();
    QCOMPARE(backups.size(), 4);
    // Numbers in JSON are doubles for Qt, so the size is turned into one for the comparison. The
    // time is in the ISO form with a T here, while the text has a blank.
    QCOMPARE(backups.at(0).toObject(),
             (QJsonObject{{"file", folder + "/VP_2_2026-12-23_08-00-00_unfinished.eep"},
                          {"phone", "VP_2"},
                          {"time", "2026-12-23T08:00:00"},
                          {"blocks", 2},
                          {"size", size("VP_2_2026-12-23_08-00-00_unfinished.eep").toDouble()},
                          {"unfinished", true}}));
    // The oldest entry is the empty file. value() gives Undefined for a missing key, which is not
    // equal to null, so "blocks" must be there with the value null.
    QCOMPARE(backups.at(3).toObject().value("blocks"), QJsonValue());
    // Taken after the text and the JSON listing, so neither of them changed a file.
    QCOMPARE(Snapshot(folder), before);

    // Names without a value are unset. With both gone there is no place to look in, and that is a
    // failure with status 2, unlike a folder that is merely missing.
    const CliRun homeless = Cli({"backups"}, {"HOME", "XDG_DATA_HOME"});
    QCOMPARE(homeless.ExitCode, 2);
    QCOMPARE(QString::fromUtf8(homeless.Err),
             QString("dravemot-cli: HOME is not set, so there is no data folder for backups\n"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included after the class, because a class with Q_OBJECT in a source file gets its meta-object
// code that way.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
