// SPDX-License-Identifier: GPL-3.0-or-later
// read and write on several ports: which ports, what each one-port run is given, how its lines
// are told, drawn and summed up, and the progress a one-port run sends its parent.
#include "CliSupport.h"
#include "Progress.h"
#include "SeveralPorts.h"

#include <QCommandLineParser>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// ChoosePorts takes a port with these two ids for a USB adapter, and its refusal for "auto" prints
// them as four hex digits each, 0403:6001.
SystemPort Adapter(const QString& path) {
    SystemPort port;
    port.Path = path;
    port.VendorId = 0x0403;
    port.ProductId = 0x6001;
    return port;
}

// The ids stay as SystemPort sets them by default. That keeps the port out of "all" and "auto",
// and a refusal lists it by its path alone.
SystemPort BuiltIn(const QString& path) {
    SystemPort port;
    port.Path = path;
    return port;
}

// The options of read and write that matter here, parsed as the commands parse them.
PortArguments Parsed(const QStringList& arguments) {
    QCommandLineParser parser;
    // An option with a value name takes a value; quiet and json are plain flags. The default of 4
    // for retries must not leak into a one-port run: rows of onePortArguments that don't give
    // --retries expect none.
    parser.addOptions({{"port", "", "DEV"},
                       {"trace", "", "FILE"},
                       {{"o", "output"}, "", "OUT"},
                       {{"q", "quiet"}, ""},
                       {"json", ""},
                       {"retries", "", "N", "4"}});
    // QCommandLineParser skips the first item as the program name, so "dravemot-cli read" does not
    // turn up among the files. parse() reports a bad option by returning false, where process()
    // would end the test program; the warning then explains the comparison that fails later.
    if (!parser.parse(QStringList{"dravemot-cli read"} + arguments))
        qWarning() << parser.errorText();
    return PortArgumentsOf(parser);
}

// A run that wrote these lines (marked as a one-port run marks them) and ended so.
PortRun RunOf(const QString& port, const QStringList& lines, std::optional<int> exitStatus,
              const QByteArray& output = {}) {
    PortRun run(port);
    for (const QString& line : lines) {
        // The mark at the head of a line decides its kind and is split off, so Take gets the bare
        // text. A line without a mark goes through the same call.
        const auto [kind, text] = ReadChildLine(line);
        run.Take(kind, text);
    }
    run.SetOutput(output);
    // An empty exitStatus stands for a run that crashed or was killed. The lines and the output
    // are handed over before the run is ended.
    run.End(exitStatus);
    return run;
}

// Kept as strings so that + joins them to text. They stand above ReadDone and LinkFailed because
// namespace-scope objects in one file are initialised from top to bottom, and both lists use them.
const QString State = QString(ParentMark::State);
const QString Summary = QString(ParentMark::Summary);

const QStringList ReadDone = {State + "Sending service boot...",
                              State + "Reading  300 blocks found, 900 of 900 block numbers asked",
                              Summary +
                                  "dravemot-cli: read 300 blocks in 1.2 s, saved to out/a.eep"};
// The expected detail is built from two of these messages, "Error №5 (BlockInfoQuery)..." and "no
// reply within 5 s, 5 tries". The warning about block 9 is followed by more progress, so it did
// not stop the run, and the closing note on service mode is left out too.
const QStringList LinkFailed = {
    State + "Reading  2 blocks found, 9 of 900 block numbers asked  1%",
    "dravemot-cli: block 9 is not in the phone; left out",
    State + "Reading  3 blocks found, 12 of 900 block numbers asked  1%",
    QString(ParentMark::Block) + "read block 11 (EElite, version 1, 30 bytes)",
    "dravemot-cli: Error №5 (BlockInfoQuery)...",
    "dravemot-cli: no reply within 5 s, 5 tries",
    "dravemot-cli: the phone is still in service mode"};

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once per row of
// its _data partner. Keep new tests above progressForParent, which changes how later reports
// behave.
class SeveralPortsTest : public QObject {
    Q_OBJECT
private slots:
    // The values of --port are judged before they are resolved. The same device given twice counts
    // as several although ChoosePorts would run it once, and "all" counts however many adapters
    // are plugged in, while a lone "auto" does not.
    void severalPorts() {
        QVERIFY(!SeveralPorts({"/dev/ttyUSB0"}));
        QVERIFY(!SeveralPorts({"auto"}));
        QVERIFY(SeveralPorts({"all"}));
        QVERIFY(SeveralPorts({"/dev/ttyUSB0", "/dev/ttyUSB0"}));
    }

    void choosePorts_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QList<SystemPort>>("system");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("status");
        const QList<SystemPort> bench = {BuiltIn("/dev/ttyS0"), Adapter("/dev/ttyUSB0"),
                                         Adapter("/dev/ttyUSB1")};
        // Neither port is in the bench list: a port named outright need not be known to the
        // system, and the order given is kept.
        QTest::newRow("as given") << QStringList{"/dev/pts/4", "/dev/pts/3"} << bench
                                  << QStringList{"/dev/pts/4", "/dev/pts/3"} << "" << 0;
        QTest::newRow("a port named twice runs once")
            << QStringList{"/dev/pts/4", "/dev/pts/3", "/dev/pts/4"} << bench
            << QStringList{"/dev/pts/4", "/dev/pts/3"} << "" << 0;
        QTest::newRow("all: every USB adapter, not the built-in port")
            << QStringList{"all"} << bench << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"} << ""
            << 0;
        // "all" is expanded where it stands, less what is already named. ttyUSB1 is taken first,
        // "all" then adds just ttyUSB0, and pts/3 follows.
        QTest::newRow("all and one of them")
            << QStringList{"/dev/ttyUSB1", "all", "/dev/pts/3"} << bench
            << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/pts/3"} << "" << 0;
        // One value that can't be resolved refuses the whole request, so the port list is empty
        // even though /dev/pts/3 was named outright.
        QTest::newRow("all without an adapter")
            << QStringList{"all", "/dev/pts/3"} << QList<SystemPort>{BuiltIn("/dev/ttyS0")}
            << QStringList{}
            << "--port all: no USB serial adapter is plugged in; the serial ports on this "
               "computer:\n  /dev/ttyS0"
            << 1;
        // The refusal lists the two adapters to choose from and leaves out ttyS0. Its status is 2,
        // against 1 when no adapter is found.
        QTest::newRow("auto among several adapters")
            << QStringList{"auto", "/dev/pts/3"} << bench << QStringList{}
            << "--port auto: 2 USB serial adapters are plugged in; name one with --port:\n"
               "  /dev/ttyUSB0  0403:6001\n  /dev/ttyUSB1  0403:6001"
            << 2;
        QTest::newRow("auto: the one adapter")
            << QStringList{"/dev/pts/3", "auto"}
            << QList<SystemPort>{BuiltIn("/dev/ttyS0"), Adapter("/dev/ttyUSB0")}
            << QStringList{"/dev/pts/3", "/dev/ttyUSB0"} << "" << 0;
    }
    void choosePorts() {
        QFETCH(QStringList, given);
        QFETCH(QList<SystemPort>, system);
        const PortsChoice choice = ChoosePorts(given, system);
        QTEST(choice.Ports, "ports");
        QTEST(choice.Refusal, "refusal");
        QTEST(choice.ExitStatus, "status");
    }

    // A device named by a link to it as well is one phone, run once.
    void oneDeviceByTwoNames() {
        QTemporaryDir dir;
        const QString device = dir.filePath("ttyUSB0");
        const QString stable = dir.filePath("usb-FTDI-if00-port0");
        QFile file(device);
        // Opening for writing creates the file, so the link has an existing target to resolve to.
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(device, stable));
        // Of two names for one device the first given is kept, here the link, not the path it
        // resolves to.
        QCOMPARE(ChoosePorts({stable, device}, {}).Ports, QStringList{stable});
    }

    void onePortArguments_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("run");
        // Both spellings, "--port DEV" and "--port=DEV", are dropped with their values before the
        // run's own port is added.
        QTest::newRow("the other options as given, the port last")
            << QStringList{"--port", "/dev/pts/1", "-o", "out/", "--port=/dev/pts/2", "--json"}
            << QStringList{"read", "-o", "out/", "--json", "--port", "/dev/pts/3"};
        // The two values of --retries shrink to one, 0, while the flags stay as typed, -q and
        // --quiet both.
        QTest::newRow("an option given twice: its last value")
            << QStringList{"--retries", "2", "--port", "all", "--retries", "0", "-q", "--quiet"}
            << QStringList{"read", "--retries", "0", "-q", "--quiet", "--port", "/dev/pts/3"};
        QTest::newRow("a trace of each port's own")
            << QStringList{"--port", "all", "--trace", "logs/read.trace"}
            << QStringList{"read", "--trace", "logs/read_pts-3.trace", "--port", "/dev/pts/3"};
        // The "--" goes after the port and before the files. Without it the one-port run would
        // read --odd.eep as an option.
        QTest::newRow("files, one named like an option")
            << QStringList{"--port", "all", "mine.eep", "--", "--odd.eep"}
            << QStringList{"read", "--port", "/dev/pts/3", "--", "mine.eep", "--odd.eep"};
    }
    void onePortArguments() {
        QFETCH(QStringList, given);
        QTEST(OnePortArguments("read", Parsed(given), "/dev/pts/3"), "run");
    }

    void portFileName_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("named");
        QTest::newRow("a device") << "read.trace"
                                  << "/dev/ttyUSB0"
                                  << "read_ttyUSB0.trace";
        // The leading /dev/ is dropped and each slash left becomes a dash, since a slash would
        // point into another directory. The directory of the file itself stays as it is.
        QTest::newRow("a path below /dev")
            << "/tmp/x/read.trace"
            << "/dev/serial/by-id/usb-FTDI_A10K-if00-port0"
            << "/tmp/x/read_serial-by-id-usb-FTDI_A10K-if00-port0.trace";
        QTest::newRow("no ending") << "trace"
                                   << "COM3"
                                   << "trace_COM3";
        // The port goes in before the last dot, so a.b.trace gives a.b_pts-3.trace.
        QTest::newRow("two dots") << "a.b.trace"
                                  << "/dev/pts/3"
                                  << "a.b_pts-3.trace";
    }
    void portFileName() {
        QFETCH(QString, file);
        QFETCH(QString, port);
        QTEST(PortFileName(file, port), "named");
    }

    // The port follows the program's name where a line starts with it, and otherwise leads the
    // line. A control character in a port name is written out as \x1B, so it can't act on the
    // terminal.
    void portPrefixed() {
        QCOMPARE(PortPrefixed("/dev/pts/3", "dravemot-cli: backup of the phone's 3 blocks: b.eep"),
                 QString("dravemot-cli: /dev/pts/3: backup of the phone's 3 blocks: b.eep"));
        QCOMPARE(PortPrefixed("/dev/pts/3", "Reading  3 of 30 blocks  10%"),
                 QString("/dev/pts/3: Reading  3 of 30 blocks  10%"));
        QCOMPARE(PortPrefixed("/dev/x\x1B", "read block 5"), QString("/dev/x\\x1B: read block 5"));
    }

    // What the closing table and the JSON say of a port: the summary on success, else what
    // stopped the run, not a warning of before.
    void portResult_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("exitStatus"); // -1: crashed
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QJsonObject>("json");
        const QString failure = "Error №5 (BlockInfoQuery)... no reply within 5 s, 5 tries";
        // The run's own JSON document is the base and gains exit_status. The detail is the summary
        // line without the program's name.
        QTest::newRow("done") << ReadDone << 0 << QByteArray("{\"port\": \"/dev/pts/3\"}") << "ok"
                              << "read 300 blocks in 1.2 s, saved to out/a.eep"
                              << QJsonObject{{"exit_status", 0}, {"port", "/dev/pts/3"}};
        // With no output the JSON is made from the port, the exit status and the error, which is
        // the same text as the detail.
        QTest::newRow("a link failure after a warning")
            << LinkFailed << 1 << QByteArray() << "exit 1" << failure
            << QJsonObject{{"error", failure}, {"exit_status", 1}, {"port", "/dev/pts/3"}};
        const QString noAnswer = "no answer from the phone's boot loader within 1 s";
        QTest::newRow("no boot loader")
            << QStringList{State + "Scanning /dev/pts/3: switch the phone on in its boot loader "
                                   "(1 s left)",
                           "dravemot-cli: " + noAnswer}
            << 3 << QByteArray() << "exit 3" << noAnswer
            << QJsonObject{{"error", noAnswer}, {"exit_status", 3}, {"port", "/dev/pts/3"}};
        // The document is kept and gains just the exit status, with no port or error put in. The
        // table still shows the failure from the messages.
        QTest::newRow("a write that failed keeps its document")
            << LinkFailed << 1 << QByteArray("{\"result\": \"unfinished\"}") << "exit 1" << failure
            << QJsonObject{{"exit_status", 1}, {"result", "unfinished"}};
        const QString crash = "the run ended without an exit status: it crashed or was killed";
        // The first two lines of ReadDone are states, so there is no summary to show. A missing
        // exit status becomes null in the JSON, which keeps the key present.
        QTest::newRow("crashed") << ReadDone.mid(0, 2) << -1 << QByteArray() << "crashed" << crash
                                 << QJsonObject{{"error", crash},
                                                {"exit_status", QJsonValue()},
                                                {"port", "/dev/pts/3"}};
    }
    void portResult() {
        QFETCH(QStringList, lines);
        QFETCH(int, exitStatus);
        QFETCH(QByteArray, output);
        // The column holds a plain int, so -1 is turned into the empty optional that End expects
        // of a crashed run.
        const PortRun run = RunOf(
            "/dev/pts/3", lines, exitStatus < 0 ? std::nullopt : std::optional(exitStatus), output);
        QTEST(run.ResultText(), "result");
        QTEST(run.Detail(), "detail");
        QTEST(run.Json(), "json");
    }

    void closingTableAndStatus() {
        const QList<PortRun> runs = {RunOf("/dev/pts/3", ReadDone, 0),
                                     RunOf("/dev/ttyUSB10", LinkFailed, 1),
                                     RunOf("/dev/pts/4", ReadDone, 0)};
        // Columns are as wide as their longest entry plus two spaces: /dev/ttyUSB10 has 13
        // characters, so Result starts after 15.
        QCOMPARE(ClosingTable(runs),
                 QString("Port           Result  Details\n"
                         "/dev/pts/3     ok      read 300 blocks in 1.2 s, saved to out/a.eep\n"
                         "/dev/ttyUSB10  exit 1  Error №5 (BlockInfoQuery)... no reply within 5 "
                         "s, 5 tries\n"
                         "/dev/pts/4     ok      read 300 blocks in 1.2 s, saved to out/a.eep\n"
                         "dravemot-cli: 2 of 3 ports succeeded\n"));
        QCOMPARE(SeveralPortsExitStatus(runs, 0), ExitSomePortsFailed);
        QCOMPARE(SeveralPortsExitStatus({runs.at(0), runs.at(2)}, 0), ExitSuccess);
        // A signal outweighs the runs' results: both succeeded, yet the status is 128 + 2 for
        // SIGINT.
        QCOMPARE(SeveralPortsExitStatus({runs.at(0), runs.at(2)}, SIGINT), 130);
        // A run without an exit status counts as failed, although its lines end in a summary.
        QCOMPARE(
            SeveralPortsExitStatus({runs.at(0), RunOf("/dev/pts/5", ReadDone, std::nullopt)}, 0),
            ExitSomePortsFailed);
    }

    // On a terminal a line per port, redrawn in place when it changed, messages above them,
    // rows cut to the width, and at the end the lines are taken away. Elsewhere the 10% lines
    // and the messages, each with its port, nothing redrawn.
    void board_data() {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("shown");
        // \x1b[2A climbs back over the two rows, \x1b[K clears the rest of a row and \x1b[J all
        // below the cursor. The width is 30 and the long row stops after 29 characters,
        // "/dev/pts/10  Reading  3 of 30". The second Draw in a row adds nothing.
        QTest::newRow("a terminal")
            << true
            << QString("/dev/pts/3\x1b[K\n"
                       "/dev/pts/10\x1b[K\n"
                       "\x1b[2A\r/dev/pts/3\x1b[K\n"
                       "/dev/pts/10  Reading  3 of 30\x1b[K\n"
                       "\x1b[2A\r\x1b[Jdravemot-cli: /dev/pts/3: block 9 is "
                       "not in the phone; left out\n"
                       "/dev/pts/3\x1b[K\n"
                       "/dev/pts/10  Reading  3 of 30\x1b[K\n"
                       "\x1b[2A\r\x1b[J");
        // SetState, Draw and Close leave no output here; the two lines come from Tenth and
        // Message.
        QTest::newRow("elsewhere") << false
                                   << QString("/dev/pts/10: Reading  3 of 30 blocks  10%\n"
                                              "dravemot-cli: /dev/pts/3: block 9 is not in the "
                                              "phone; left out\n");
    }
    void board() {
        QFETCH(bool, terminal);
        QString text;
        QTextStream stream(&text);
        PortBoard board(stream, terminal, {"/dev/pts/3", "/dev/pts/10"}, 30);
        board.Draw();
        // The same text arrives twice, as a state and as a 10% line, just as a one-port run sends
        // it. A terminal shows the first and other output the second, so neither shows it double.
        board.SetState(1, "Reading  3 of 30 blocks  10%");
        board.Tenth(1, "Reading  3 of 30 blocks  10%");
        board.Draw();
        board.Draw(); // nothing changed
        board.Message(0, "dravemot-cli: block 9 is not in the phone; left out");
        board.Close();
        stream.flush();
        QTEST(text, "shown");
    }

    // A one-port run marks its lines for the parent: each state, each 10% line, the summary;
    // notes and block lines come as they are. Last, since it holds for every report after it.
    void progressForParent() {
        ReportToParent();
        QString text;
        QTextStream stream(&text);
        qint64 nowMs = 0;
        {
            // The clock is a lambda that reads nowMs by reference, so setting nowMs moves time
            // without waiting. The block ends the report before the text is compared.
            ProgressReport report(stream, true, Verbosity::Verbose, [&nowMs] { return nowMs; });
            report.Step("Sending service boot...");
            report.BeginPhase("Writing", "blocks", false);
            report.Show(1, 10);
            nowMs = 50;
            // 50 ms after the last state the redraw is held back, so no \x01 line is sent for 2 of
            // 10. The 20% line still goes out, because 10% lines are not subject to that delay.
            report.Show(2, 10); // too soon to draw again
            report.BlockDone("wrote block 52 (EElite, version 1, 30 bytes)");
            report.Note("backup of the phone's 2 blocks: b.eep");
            // Adds nothing to the expected text: the note is followed directly by the summary.
            report.EndLine();
            report.Summary("wrote 2 blocks");
        }
        stream.flush();
        // The literal is split after \x03 because a hex escape takes in all hex digits that
        // follow, and the d of "dravemot-cli" is one: joined, it would read as \x03d.
        QCOMPARE(text, "\x01Sending service boot...\n"
                       "\x01Writing  1 of 10 blocks  10%\n"
                       "\x02Writing  1 of 10 blocks  10%\n"
                       "\x02Writing  2 of 10 blocks  20%\n"
                       "\x04wrote block 52 (EElite, version 1, 30 bytes)\n"
                       "dravemot-cli: backup of the phone's 2 blocks: b.eep\n"
                       "\x03"
                       "dravemot-cli: wrote 2 blocks\n");
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SeveralPortsTest)
#include "tst_several_ports.moc"
