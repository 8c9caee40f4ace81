// SPDX-License-Identifier: GPL-3.0-or-later
// What dravemot-cli prints against the virtual phone: the text and the JSON of each phone
// command, the trace of a session that went wrong read back, the progress line on a terminal,
// and the examples of the README and the manual page as they are written.
#include "CliOutput.h"
#include "CliProcess.h"
#include "CopyFiles.h"
#include "RowTimeLimit.h"
#include "VirtualPhone.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One finished run of the tool. ExitCode stays -1 for a run that timed out or crashed, and since
// the tests here expect 0 or 1, such a run fails its first comparison. Out is kept as bytes for
// exact comparison and JSON parsing.
struct CliRun {
    int ExitCode = -1;
    QByteArray Out;
    QString Err;
};

// Sorted, so that first() is the block with the lowest number and mid(1) is the image without just
// that one. init() and the diff row rely on naming the same block this way.
QList<EepromBlock> SampleBlocks() {
    QList<EepromBlock> blocks = ReadEepromFile(VirtualPhone::SampleImage()).Blocks;
    SortByBlockId(blocks);
    return blocks;
}

// The lines of the first block between fences after `heading`: the README's examples.
QStringList FencedLines(const QString& text, const QString& heading) {
    // A heading that is not found gives an empty section, and so no lines at all.
    const QString section = text.section(heading, 1);
    // Field 0 is the text before the first fence, field 1 what stands inside it. The opening fence
    // must have no language word after it: that word would come out as the first example.
    return section.section(QStringLiteral("```"), 1, 1).split(u'\n', Qt::SkipEmptyParts);
}

// The lines between .nf and .fi of the manual page's EXAMPLES, as a shell sees them.
QStringList ManualExamples(const QString& page) {
    // With the macros missing this is empty, and the split below then gives one empty line, too
    // few for DocumentedExamplesRun.
    const QString block = page.section(QStringLiteral(".SH EXAMPLES\n.nf\n"), 1)
                              .section(QStringLiteral("\n.fi"), 0, 0);
    // The page's source writes a hyphen as "\-", which the tool would not take as the start of an
    // option.
    return QString(block).replace(QStringLiteral("\\-"), QStringLiteral("-")).split(u'\n');
}

// A file that cannot be opened reads as empty text. The tests on the documents notice this by the
// number of examples, not here.
QString FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A decoded trace line without its times: "-> | WBlockDataQuery | block 20, offset 0, 20 bytes".
QString WithoutTimes(const QString& line) {
    // Two columns of seconds, such as "   0.012  +0.003  ", with the blanks around them. They
    // differ from run to run, so they must go before lines can be compared.
    static const QRegularExpression times(QStringLiteral(R"(^ *\d+\.\d{3}  +\+\d+\.\d{3}  )"));
    const QRegularExpressionMatch match = times.match(line);
    // The header, the totals and empty lines have no times and come back as they are.
    if (!match.hasMatch())
        return line;
    // Columns are at least two blanks apart, while words within a column have one between them. So
    // "->  SWQuery  0E 01 0F 03" becomes "-> | SWQuery | 0E 01 0F 03", whatever the width of the
    // padding.
    return line.mid(match.capturedLength())
        .split(QRegularExpression(QStringLiteral(" {2,}")))
        .join(QStringLiteral(" | "));
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so no files or phone state pass from
// row to row. Within a row the directory stays the same even when the phone is started again.
class CliOutputTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void PhoneCommandsPrintTextAndJson_data();
    void PhoneCommandsPrintTextAndJson();
    void TraceOfAFailedWriteTellsWhy();
    void TraceOfARetriedReadSaysWhy();
    void ProgressOnATerminal_data();
    void ProgressOnATerminal();
    void DocumentedExamplesRun_data();
    void DocumentedExamplesRun();

private:
    // The virtual phone afresh, with the sample image and these options.
    bool StartPhone(const QStringList& options = {});
    void StartCli(QProcess& process, const QStringList& arguments) const;
    CliRun Cli(const QStringList& arguments) const;
    // The command, "--port" and the phone's port, then the rest.
    QStringList OnPort(QStringList arguments) const;
    // The tool is started for this same directory, so a bare name in its arguments, such as
    // "mine.eep", and Path("mine.eep") here mean one file.
    QString Path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Empty until StartPhone(). OnPort() reads the port from it, so arguments must be built after
    // the phone they are meant for has been started.
    std::unique_ptr<VirtualPhone> m_phone;
};

void CliOutputTest::init() {
    RowTimeLimit::Start();
    m_dir = std::make_unique<QTemporaryDir>();
    // Block 20 is not in the sample image: 25 bytes, two data pieces.
    QVERIFY(WriteEepromFile(Path("mine.eep"), {{20, QByteArray(25, 'a'), 1}}).Ok());
    // The sample without its first block. Compared with a phone that holds the whole sample, it
    // must differ by exactly that block.
    QVERIFY(WriteEepromFile(Path("copy.eep"), SampleBlocks().mid(1)).Ok());
}

// Runs also after a failed check, which only returns from the test function. The phone is shut
// down while the time limit still counts.
void CliOutputTest::cleanup() {
    m_phone.reset();
    RowTimeLimit::Stop();
}

bool CliOutputTest::StartPhone(const QStringList& options) {
    // Replaces a phone started earlier in the same row. The new one has the untouched sample image
    // again, and its numbered faults count from 1 again.
    m_phone = std::make_unique<VirtualPhone>();
    return m_phone->Start(QStringList{"--image", VirtualPhone::SampleImage()} + options);
}

void CliOutputTest::StartCli(QProcess& process, const QStringList& arguments) const {
    StartCliIn(process, m_dir->path(), arguments);
}

CliRun CliOutputTest::Cli(const QStringList& arguments) const {
    QProcess process;
    StartCli(process, arguments);
    // On a timeout the default CliRun is returned, and the destructor of QProcess kills the tool
    // that still runs.
    if (!process.waitForFinished(60000))
        return {};
    // After a crash exitCode() means nothing, so the exit status is asked first.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

// Takes a copy, as it removes the command from it; the list must not be empty. {"write",
// "mine.eep"} becomes {"write", "--port", port, "mine.eep"}. The expected hint to run the command
// again has the port in this place too, so the order here matters.
QStringList CliOutputTest::OnPort(QStringList arguments) const {
    const QString command = arguments.takeFirst();
    return QStringList{command, "--port", m_phone->PortPath()} + arguments;
}

// Each row runs twice on a fresh phone: the text, then --json with the same facts.
void CliOutputTest::PhoneCommandsPrintTextAndJson_data() {
    // An empty text means that nothing may go to standard output: read and write put their summary
    // on standard error. The JSON is compared as an object, so blanks and the order of keys in
    // these literals are free.
    QTest::addColumn<QStringList>("phoneOptions");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json"); // PORT: the phone's port
    QTest::newRow("info") << QStringList{"--name", "VP-1"} << QStringList{"info"} << 0
                          << QByteArray("Mobile phone: VP-1\nMobile SW ver: 45\n"
                                        "Language group: EU-1\nMobile HW ver: 4660\n")
                          << QByteArray(R"({"port":"PORT","phone_name":"VP-1","sw_version":45,
                                            "language_group":"EU-1","hw_version":4660,
                                            "retries":0})");
    // Only the first NameQuery stays unanswered. The language group is asked by a second
    // NameQuery, so it still arrives. A software version of 0 counts as not given, and the
    // unanswered name is not counted as a retry.
    QTest::newRow("info, what the phone did not give")
        << QStringList{"--sw-version", "0", "--fault", "silent:NameQuery:1"} << QStringList{"info"}
        << 0
        << QByteArray("Mobile phone:\nMobile SW ver:\nLanguage group: EU-1\nMobile HW ver: 4660\n")
        << QByteArray(R"({"port":"PORT","phone_name":null,"sw_version":null,
                          "language_group":"EU-1","hw_version":4660,"retries":0})");
    // The phone's identity in the documents of read and write.
    const QByteArray phone = R"("port":"PORT","phone":{"phone_name":"VirtualPhone",
        "sw_version":45,"language_group":"EU-1","hw_version":4660},)";
    const QStringList listedWrite{"write", "mine.eep", "--blocks", "20", "--no-backup"};
    // Block 30 is in the sample and 4999 is not. A listed block that the phone lacks is reported
    // but is no failure: the exit code stays 0.
    QTest::newRow("read of listed blocks")
        << QStringList{} << QStringList{"read", "-o", "r.eep", "--blocks", "30,4999"} << 0
        << QByteArray()
        << "{" + phone + R"("blocks_read":1,"not_in_phone":[4999],"files":["r.eep"],"retries":0})";
    // A spoiled reply sent again is counted.
    QTest::newRow("read with a retry")
        << QStringList{"--fault", "check:BlockDataQuery:1"}
        << QStringList{"read", "-o", "r.eep", "--blocks", "30"} << 0 << QByteArray()
        << "{" + phone + R"("blocks_read":1,"not_in_phone":[],"files":["r.eep"],"retries":1})";
    QTest::newRow("write of a listed block")
        << QStringList{} << listedWrite << 0 << QByteArray()
        << "{" + phone + R"("result":"written","mode":"selected","erased":false,"written":1,
                          "to_write":1,"unchanged":0,"backup_file":null,"backup_blocks":0,
                          "verify":{"checked":1,"total":1,"passed":true,"mismatches":[]},
                          "message":null,"unfinished":null,"link_error":null,"retries":0})";
    // Each reply to WBlockInfoQuery is spoiled, so the first try and 4 retries make the 5 tries of
    // the reason. Although "written" is 0, block 20 may be there in part. A backup was asked for,
    // but the phone has no block 20 to save, so no backup file is named.
    QTest::newRow("write that fails after the block's info went out")
        << QStringList{"--fault", "subcode:WBlockInfoQuery:*"}
        << QStringList{"write", "mine.eep", "--blocks", "20", "--backup", "before.eep"} << 1
        << QByteArray()
        << "{" + phone + R"("result":"unfinished","mode":"selected","erased":false,"written":0,
                          "to_write":1,"unchanged":0,"backup_file":null,"backup_blocks":0,
                          "verify":null,"message":null,
                          "unfinished":"Block 20 may be written in part; no other block was written. To finish, run the same command again: dravemot-cli write --port PORT mine.eep --blocks 20 --json",
                          "link_error":{"message":"Error №15 (WBlockInfoQuery)...",
                                        "reason":"unexpected command or sub-code, 5 tries"},
                          "retries":4})";
    // Exit 1 with the mismatch as an object; 'a' (0x61) inverted is 0x9E. The block written
    // once more is stored wrong again.
    QTest::newRow("write whose verify finds a wrong byte")
        << QStringList{"--fault", "wrongbyte:WBlockOKQuery:*:5"} << listedWrite << 1 << QByteArray()
        << "{" + phone + R"("result":"verify_failed","mode":"selected","erased":false,
                          "written":1,"to_write":1,"unchanged":0,"backup_file":null,
                          "backup_blocks":0,"message":null,"unfinished":null,"link_error":null,
                          "verify":{"checked":1,"total":1,"passed":false,"mismatches":[
                            {"block_id":20,"differs":["data"],"offset":5,
                             "expected":{"block_id":20,"version":1,"length":25,"byte":"61"},
                             "read":{"block_id":20,"version":1,"length":25,"byte":"9E"}}]},
                          "retries":1})";
    // With no block to read back there is no byte to point at: the offset, the expected byte and
    // the whole of "read" are null.
    QTest::newRow("write whose block the phone drops")
        << QStringList{"--fault", "drop:WBlockOKQuery:*"} << listedWrite << 1 << QByteArray()
        << "{" + phone + R"("result":"verify_failed","mode":"selected","erased":false,
                          "written":1,"to_write":1,"unchanged":0,"backup_file":null,
                          "backup_blocks":0,"message":null,"unfinished":null,"link_error":null,
                          "verify":{"checked":1,"total":1,"passed":false,"mismatches":[
                            {"block_id":20,"differs":["missing"],"offset":null,
                             "expected":{"block_id":20,"version":1,"length":25,"byte":null},
                             "read":null}]},
                          "retries":1})";
    // Here the text goes to standard output, since the plan is the result of the command.
    QTest::newRow("dry run of a listed block")
        << QStringList{} << QStringList{"write", "mine.eep", "--blocks", "20", "--dry-run"} << 0
        << QByteArray("20\tnew\nwould write 1 block, no erase; nothing to back up; would verify "
                      "1\n")
        << "{" + phone + R"("result":"planned","mode":"selected","erase":false,
                          "blocks":[{"block_id":20,"why":"new"}],"unchanged":0,"removed":[],
                          "backup_blocks":0,"verify":true,"retries":0})";
    // The copy is A and the phone is B. Of the 300 blocks only this one is missing in A, which
    // leaves 299 identical, and a difference makes the exit code 1.
    const EepromBlock first = SampleBlocks().first();
    QTest::newRow("diff against the phone")
        << QStringList{} << QStringList{"diff", "copy.eep"} << 1
        << QStringLiteral("%1\tonly in B\n1 only in B, 299 identical\n").arg(first.BlockId).toUtf8()
        << QStringLiteral(R"({"blocks":[{"block_id":%1,"state":"only_in_b","version_b":%2,
                                         "length_b":%3}],
                              "differ":0,"only_in_a":0,"only_in_b":1,"identical":299,
                              "retries":0})")
               .arg(first.BlockId)
               .arg(first.BlockVer)
               .arg(first.Data.size())
               .toUtf8();
}

void CliOutputTest::PhoneCommandsPrintTextAndJson() {
    QFETCH(QStringList, phoneOptions);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, json);
    QVERIFY(StartPhone(phoneOptions));
    const CliRun text = Cli(OnPort(arguments));
    QCOMPARE(text.ExitCode, exitCode);
    QTEST(text.Out, "text");
    QCOMPARE(m_phone->Violations(), QStringList());

    // The first run may have written block 20 and used up the numbered faults, so the second one
    // needs a new phone. The directory is not renewed: a read finds the r.eep of the first run
    // there.
    QVERIFY(StartPhone(phoneOptions));
    const CliRun document = Cli(OnPort(arguments) + QStringList{"--json"});
    QCOMPARE(document.ExitCode, exitCode);
    QJsonObject printed = QJsonDocument::fromJson(document.Out).object();
    // Only how long it took is the machine's own.
    QVERIFY2(printed.take("seconds").toDouble(-1) >= 0, document.Out.constData());
    // Replaces each PORT, also the one inside the hint of an unfinished write.
    json.replace("PORT", m_phone->PortPath().toUtf8());
    QCOMPARE(printed, QJsonDocument::fromJson(json).object());
    // The document takes the summary's place; errors stay on standard error.
    QVERIFY2(!Notes(document.Err).contains(" in T s"), qPrintable(document.Err));
    QCOMPARE(m_phone->Violations(), QStringList());
}

// A late reply, interim replies and a wrong frame check in one session of the literal
// protocol: its trace, read back, says which query failed and why.
void CliOutputTest::TraceOfAFailedWriteTellsWhy() {
    // Each fault hits the first query of its kind; the last number of the interim fault is how
    // many interim replies come before the real one.
    QVERIFY(StartPhone({"--fault", "late:NameQuery:1", "--fault", "interim:WBlockDataQuery:1:2",
                        "--fault", "check:WBlockOKQuery:1"}));
    // With --retries 0 the one wrong frame check on WBlockOKQuery ends the command; with retries
    // it would be sent again and the write could succeed.
    const CliRun write = Cli(OnPort({"write", "mine.eep", "--blocks", "20", "--no-backup",
                                     "--trace", "session.trace", "--retries", "0"}));
    QCOMPARE(write.ExitCode, 1);
    QVERIFY2(write.Err.contains("dravemot-cli: Error №17 (WBlockOKQuery)...\n"
                                "dravemot-cli: frame check wrong\n"),
             qPrintable(write.Err));

    const CliRun trace = Cli({"trace", Path("session.trace")});
    QCOMPARE(trace.ExitCode, 0);
    // The output ends in a newline, so the last element is empty and the totals come just before
    // it. Header, empty end and totals are taken off in turn, which leaves the decoded lines.
    QStringList lines = QString::fromUtf8(trace.Out).split(u'\n');
    const QString header = lines.takeFirst();
    QVERIFY2(QRegularExpression("^port " + QRegularExpression::escape(m_phone->PortPath()) +
                                R"(, 57600,N,8,1, opened \d{4}-\d\d-\d\d \d\d:\d\d:\d\d )"
                                R"(by dravemot-cli 1\.0\.0$)")
                 .match(header)
                 .hasMatch(),
             qPrintable(header));
    QCOMPARE(lines.takeLast(), QString());
    const QString totals = lines.takeLast();
    // The 10 exchanges are the requests from LinkQuery to WBlockOKQuery. The probe is counted by
    // itself and sending the service boot is not among them. Interim and late replies add no
    // exchange.
    QVERIFY2(QRegularExpression(R"(^10 exchanges, 1 probe; 192 bytes sent, 82 received; )"
                                R"(0\.0 s on the wire in \d+\.\d s$)")
                 .match(totals)
                 .hasMatch(),
             qPrintable(totals));
    QStringList shown;
    for (const QString& line : lines)
        shown.append(WithoutTimes(line));
    // The name arrives only after SWQuery went out; it must be credited to NameQuery and dropped,
    // not taken for the version. The 25 bytes go out as 20 at offset 0 and 5 at offset 20. In the
    // replies starting 14 02 16 the last byte is the XOR of those before it: 14^02^16^03 is 03, so
    // the FC of the last line is wrong.
    QCOMPARE(shown, (QStringList{
                        "-> | BootProbe | probe",
                        "<- | BootProbe | the boot loader's answer",
                        "-> | ServiceBoot | image, 104 bytes",
                        "-> | ServiceBoot | image check",
                        "<- | ServiceBoot | the image was taken",
                        "-> | LinkQuery | 02 01 03 14",
                        "<- | LinkQuery | 02 02 00 14 AA | ok",
                        "-> | ChipsetQuery | 05 01 04 21",
                        "<- | ChipsetQuery | chipset 4660 | ok",
                        "-> | NameQuery | name",
                        "<- | NameQuery | - | no reply within 500 ms",
                        "-> | SWQuery | 0E 01 0F 03",
                        "<- | NameQuery | \"VirtualPhone\" | late reply, dropped",
                        "<- | SWQuery | version 45 | ok",
                        "-> | NameQuery | language group",
                        "<- | NameQuery | \"EU-1\" | ok",
                        "-> | CollectEEFULLGarbageQuery | 14 02 16 1B 1B",
                        "<- | CollectEEFULLGarbageQuery | 14 02 16 1B 1B | ok",
                        "-> | WBlockInfoQuery | block 20, length 25, version 1",
                        "<- | WBlockInfoQuery | 14 02 16 01 01 | ok",
                        "-> | WBlockDataQuery | block 20, offset 0, 20 bytes",
                        "<- | WBlockDataQuery | 14 02 16 50 50 | interim 0x50",
                        "<- | WBlockDataQuery | 14 02 16 50 50 | interim 0x50",
                        "<- | WBlockDataQuery | 14 02 16 02 02 | ok",
                        "-> | WBlockDataQuery | block 20, offset 20, 5 bytes",
                        "<- | WBlockDataQuery | 14 02 16 02 02 | ok",
                        "-> | WBlockOKQuery | block 20",
                        "<- | WBlockOKQuery | 14 02 16 03 FC | wrong frame check",
                    }));
    QCOMPARE(m_phone->Violations(), QStringList());
}

// With retries the trace has a line for each request sent again, and says why; its totals and
// the summary count them.
void CliOutputTest::TraceOfARetriedReadSaysWhy() {
    // One fault for each kind of line error: a wrong check on the first data reply, and a second
    // info reply that stops halfway, after 4 of its 8 bytes. Together they make the 2 repeated
    // requests expected below.
    QVERIFY(StartPhone({"--fault", "check:BlockDataQuery:1", "--fault", "half:BlockInfoQuery:2"}));
    const CliRun read =
        Cli(OnPort({"read", "-o", "r.eep", "--blocks", "30,31", "--trace", "read.trace"}));
    QCOMPARE(read.ExitCode, 0);
    QCOMPARE(Notes(read.Err),
             QStringLiteral("dravemot-cli: read 2 blocks in T s, saved to r.eep, 2 requests "
                            "repeated after line errors\n"));
    const CliRun trace = Cli({"trace", Path("read.trace")});
    QCOMPARE(trace.ExitCode, 0);
    QStringList shown;
    for (const QString& line : QString::fromUtf8(trace.Out).split(u'\n'))
        shown.append(WithoutTimes(line));
    QVERIFY2(shown.contains("-- | BlockDataQuery | retry 1 of 4: frame check wrong"),
             qPrintable(shown.join(u'\n')));
    QVERIFY2(shown.contains("-- | BlockInfoQuery | retry 1 of 4: reply broken off: 4 of 8 bytes"),
             qPrintable(shown.join(u'\n')));
    // The list still has the empty element after the last newline, so the totals are the last but
    // one.
    QVERIFY2(QRegularExpression(R"(^\d+ exchanges \(2 repeated\), )")
                 .match(shown.at(shown.size() - 2))
                 .hasMatch(),
             qPrintable(shown.at(shown.size() - 2)));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliOutputTest::ProgressOnATerminal_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("one line redrawn") << QStringList{};
    QTest::newRow("-v: a line per block above it") << QStringList{"-v"};
    QTest::newRow("-q: nothing") << QStringList{"-q"};
}

// Standard error on a pseudo-terminal, as a person runs the tool.
void CliOutputTest::ProgressOnATerminal() {
    QFETCH(QStringList, options);
    // The boot loader keeps silent for the first probes, so that the wait is long enough for its
    // countdown to be seen.
    QVERIFY(StartPhone({"--answer-probe", "15"}));
    int master = -1;
    int slave = -1;
    QCOMPARE(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Raw: the bytes arrive as written, without "\n" made "\r\n".
    termios raw{};
    QCOMPARE(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    QCOMPARE(tcsetattr(slave, TCSANOW, &raw), 0);
    // Without this the read in drain() would block once the terminal is empty, instead of ending
    // its loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    QProcess cli;
    // Runs in the child after QProcess has set up its pipes and before the tool starts, so the
    // terminal takes the place of the standard error pipe. It must be set before StartCli().
    cli.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    StartCli(cli, OnPort({"read", "-o", "backup.eep"}) + options);
    // Once started, the child has its own copy of the slave end, and this process can close the
    // one it holds.
    QVERIFY(cli.waitForStarted());
    ::close(slave);
    QByteArray shown;
    const auto drain = [&] {
        char bytes[4096];
        for (ssize_t n = ::read(master, bytes, sizeof bytes); n > 0;
             n = ::read(master, bytes, sizeof bytes))
            shown.append(bytes, n);
    };
    // Read while it runs, so that a full terminal never holds the tool up.
    const QDeadlineTimer deadline(60000);
    // waitForFinished(0) only looks, and the poll below waits at most 50 ms for output, so the
    // loop neither spins while the tool is quiet nor notices its end late.
    while (!cli.waitForFinished(0) && !deadline.hasExpired()) {
        pollfd line{master, POLLIN, 0};
        ::poll(&line, 1, 50);
        drain();
    }
    // Picks up what was written between the last drain and the end of the tool. It has to come
    // before the master end is closed.
    drain();
    ::close(master);
    // If the deadline ended the loop, the tool is still running and the test fails here.
    QCOMPARE(cli.state(), QProcess::NotRunning);
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(cli.readAllStandardError(), QByteArray()); // it all went to the terminal

    // Decoded only once complete: a character of several bytes may be split between two reads.
    const QString text = QString::fromUtf8(shown);
    if (options.contains("-q")) {
        QCOMPARE(text, QString());
        return;
    }
    const QString summary = "dravemot-cli: read 300 blocks in T s, saved to backup.eep\n";
    // The newline before the summary shows that the progress line was finished first and the
    // summary starts a line of its own.
    QVERIFY2(Notes(text).endsWith("\n" + summary), qPrintable(text));
    QStringList lines = text.split(u'\n');
    lines.removeLast(); // after the summary
    lines.removeLast(); // the summary
    // Apart from the block lines one line, redrawn: the start steps, then the read. A block
    // line clears it, and it comes back below.
    const auto lastDrawn = [](const QString& line) { return line.section(u'\r', -1); };
    int blockLines = 0;
    for (const QString& line : lines)
        blockLines += lastDrawn(line).startsWith("read block ") ? 1 : 0;
    QCOMPARE(blockLines, options.contains("-v") ? 300 : 0);
    // With -v 300 block lines and the progress line make 301, without it there is 1. One more
    // would mean that a redraw had moved on to a new line.
    QCOMPARE(lines.size(), blockLines + 1);
    QStringList steps;
    QStringList progress;
    QList<int> secondsLeft; // while scanning
    const QRegularExpression scanning(
        "^Scanning " + QRegularExpression::escape(m_phone->PortPath()) +
        R"(: switch the phone on in its boot loader \((\d+) s left\) *$)");
    // Splitting at carriage returns too gives each state that was drawn, not just the last one of
    // a line. The block lines of -v fit none of the branches and are left out.
    for (const QString& piece : text.split(QRegularExpression("[\r\n]"), Qt::SkipEmptyParts)) {
        if (const auto match = scanning.match(piece); match.hasMatch())
            secondsLeft.append(match.captured(1).toInt());
        else if (piece.trimmed().endsWith("..."))
            steps.append(piece.trimmed());
        else if (piece.startsWith("Reading"))
            progress.append(piece);
    }
    QCOMPARE(steps, (QStringList{"Sending service boot...", "Getting info..."}));
    // The boot loader answers after some 1.5 s: the wait counts down from 60 s, a second a time.
    QVERIFY2(secondsLeft.size() >= 2 && secondsLeft.first() == 60, qPrintable(text));
    for (qsizetype k = 1; k < secondsLeft.size(); ++k)
        QCOMPARE(secondsLeft.at(k), secondsLeft.at(k - 1) - 1);
    // The rate and the time left are optional. Blanks may follow, as a shorter text must cover the
    // rest of a longer one.
    const QRegularExpression form(
        R"(^Reading  \d+ blocks? found, \d+ of 900 block numbers asked  )"
        R"(\d+%(  [\d.]+ block numbers/s)?(  about \d+ (s|min) left)? *$)");
    int percent = -1;
    for (const QString& piece : progress) {
        QVERIFY2(form.match(piece).hasMatch(), qPrintable(piece));
        // Fields are two blanks apart: "Reading", the counts, the percentage. "Reading  3 blocks
        // found, 9 of 900 block numbers asked  1%" gives "1%", and without its sign 1. Starting
        // from -1 lets a first 0% pass; after that the value may stand still but not fall.
        const int now = piece.section("  ", 2, 2).chopped(1).toInt();
        QVERIFY(now >= percent);
        percent = now;
    }
    QVERIFY2(lastDrawn(lines.last())
                 .startsWith("Reading  300 blocks found, 900 of 900 block numbers asked  100%"),
             qPrintable(lines.last()));
    QCOMPARE(m_phone->Violations(), QStringList());
}

// Each example runs as written, against the virtual phone with the sample image standing in
// for the phone on /dev/ttyUSB0.
void CliOutputTest::DocumentedExamplesRun_data() {
    QTest::addColumn<QStringList>("examples");
    // The documents are read from the source tree, so a changed example is tested without being
    // copied here.
    const QString source = QStringLiteral(DRAVEMOT_SOURCE_DIR);
    QStringList readme;
    for (const QString& line :
         FencedLines(FileText(source + "/README.md"), "## The command-line tool"))
        readme.append(line.section(u'#', 0, 0).trimmed());
    // The README explains its commands after a "#", which a shell would skip; that part was cut
    // off above.
    QTest::newRow("README") << readme;
    QTest::newRow("dravemot-cli(1)")
        << ManualExamples(FileText(source + "/packaging/dravemot-cli.1"));
}

void CliOutputTest::DocumentedExamplesRun() {
    QFETCH(QStringList, examples);
    // Keeps the test from passing with nothing run when a document is missing or its heading has
    // changed.
    QVERIFY(examples.size() > 5);
    // One phone and one directory serve all examples of a document, in their order: a later one
    // can use the files an earlier one saved and sees what it wrote to the phone.
    QVERIFY(StartPhone());
    for (const QString& example : examples) {
        // Split at blanks without a shell, so quotes, pipes and redirections in an example would
        // reach the tool as plain words.
        QStringList words = example.split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(words.takeFirst(), QString("dravemot-cli"));
        // Only a word that is exactly this path is replaced. OnPort() is not used here: the
        // examples name the port themselves.
        words.replaceInStrings(QRegularExpression("^/dev/ttyUSB0$"), m_phone->PortPath());
        const CliRun run = Cli(words);
        QVERIFY2(run.ExitCode == 0, qPrintable(example + ":\n" + run.Err));
    }
    // Written by one of the examples, so each of the two documents must have one that saves block
    // 30 as text.
    QVERIFY(QFile::exists(Path("block_30.txt")));
    QCOMPARE(m_phone->Violations(), QStringList());
}

// Uses QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(CliOutputTest)
#include "tst_e2e_cli_output.moc"
