// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of dravemot-cli that word what it prints or read what it is given: progress, port
// choice, block lists, trace decoding, the command line given again, how a write ended and
// its plan.
#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Ports.h"
#include "Progress.h"
#include "TraceDecoding.h"
#include "WriteReport.h"

#include <QJsonDocument>
#include <QTest>

#include <csignal>

namespace {

// fromHex skips characters that are not hex digits, so a typo in a row gives other or fewer bytes
// and no error here. Digits go in pairs, two to a byte.
QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// Fields a device does not report are passed as {}, which leaves them empty. PortLine then leaves
// them out and PortJson is held to giving null for an empty field.
SystemPort Usb(const QString& path, quint16 vendor, quint16 product, const QString& maker,
               const QString& name, const QString& serial, const QString& stable = {}) {
    SystemPort port;
    port.Path = path;
    port.VendorId = vendor;
    port.ProductId = product;
    port.Maker = maker;
    port.Product = name;
    port.SerialNumber = serial;
    port.StableName = stable;
    return port;
}

// Sets the path and leaves the rest at SystemPort's defaults. Those defaults have to read as "no
// USB adapter": ChooseAutoPort must pass such a port over, and PortJson must give null for
// everything but the path.
SystemPort BuiltIn(const QString& path) {
    SystemPort port;
    port.Path = path;
    return port;
}

// Both constants are shared by several rows and tests, so their fields are repeated word for word
// in the expected texts of autoPort and portJsonHasEveryField. A change here needs the same change
// there.
const SystemPort Ftdi = Usb("/dev/ttyUSB0", 0x0403, 0x6001, "FTDI", "FT232R USB UART", "A10K",
                            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0");
// Has a maker but no product name, serial number or stable name, which shows that a port line ends
// after the last part it has.
const SystemPort Arduino = Usb("/dev/ttyACM0", 0x2341, 0x0043, "Arduino", {}, {});

// A report into a string, on a clock the test moves.
struct ReportFixture {
    // The order of these members matters. They are built in the order declared: the stream takes
    // the address of text, and the report takes the stream and a clock that reads nowMs, so report
    // has to stay last.
    QString text;
    QTextStream stream{&text};
    qint64 nowMs = 0;
    ProgressReport report;
    // The clock captures this, so the report reads nowMs afresh at each call and a test moves time
    // by assigning to it. The fixture must stay where it was built; the stream member already
    // keeps it from being copied.
    ReportFixture(bool terminal, Verbosity verbosity)
        : report(stream, terminal, verbosity, [this] { return nowMs; }) {}
    // Flushes before reading, so that text holds what the stream may still have in its buffer.
    QString Shown() {
        stream.flush();
        return text;
    }
};

// A write's end as a row of the results table gives it. verify: "none", "passed", "mismatch"
// or "stopped" (broken off, all as written so far).
WriteOutcome OutcomeOf(WriteEnd end, WritePhase phase, bool erased, int written,
                       const QString& verify) {
    // Starts from a default outcome and sets what a row varies. Total is 3 whatever written says,
    // so a row with a verify is meant to have written 3 blocks.
    WriteOutcome outcome;
    outcome.End = end;
    outcome.Phase = phase;
    outcome.Done.Erased = erased;
    outcome.Done.Written = written;
    if (verify != u"none") {
        // emplace turns the empty optional into a result; an empty one stands for a write without
        // any read back. A word other than the three tested below gives a full pass: 3 of 3
        // checked, not stopped, no mismatch.
        VerifyResult& result = outcome.Verify.emplace();
        result.Total = 3;
        result.Checked = verify == u"stopped" ? 1 : 3;
        result.Stopped = verify == u"stopped";
        // The single mismatch is block 52 with nothing read back for it. Its kind does not matter
        // to the tests here, just that the list is not empty.
        if (verify == u"mismatch")
            result.Mismatches = {BlockMismatch{{52, "x", 1}, std::nullopt}};
    }
    return outcome;
}

// QJsonObject keeps its keys sorted, so two objects with the same content give the same bytes.
// Expected JSON that is parsed and written again through here may therefore have its keys and
// spaces in any order.
QByteArray JsonText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name without _data then runs once for each row. Columns are found by name and
// exact type, so a name in QFETCH or QTEST must match addColumn, and a row's values must come in
// the order of the columns.
class CliPartsTest : public QObject {
    Q_OBJECT
private slots:
    // The command a half-written phone's message names: what a shell runs as given, without
    // the backup file the first run made.
    void commandLineGivenAgain_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringList{"--port", "/dev/ttyUSB0", "copy.eep", "--erase"}
                               << "dravemot-cli write --port /dev/ttyUSB0 copy.eep --erase";
        // Both spellings have to go: "--backup" takes the argument after it along, while
        // "--backup=b.eep" is one argument. Of the six arguments three are left, and the value of
        // --port is among them.
        QTest::newRow("the backup left out")
            << QStringList{"--backup", "before.eep", "--port", "auto", "a.eep", "--backup=b.eep"}
            << "dravemot-cli write --port auto a.eep";
        // The list starts with a digit and holds a minus sign and commas, none of which needs
        // quotes in a shell.
        QTest::newRow("listed blocks, below 0 too")
            << QStringList{"a.eep", "--blocks", "52,5120,-3"}
            << "dravemot-cli write a.eep --blocks 52,5120,-3";
        // Inside single quotes a shell expands nothing, so $HOME stays as typed. A single quote
        // cannot stand inside them: the text is closed, an escaped quote is added and the text is
        // opened again, which gives 'it'\''s.eep'.
        QTest::newRow("quoted") << QStringList{"my copy.eep", "it's.eep", "$HOME.eep"}
                                << "dravemot-cli write 'my copy.eep' 'it'\\''s.eep' '$HOME.eep'";
        // The line break becomes a backslash and an n, so the message stays on one line. The
        // backslash is then a reason for the quotes.
        QTest::newRow("control characters escaped")
            << QStringList{"new\nline.eep"} << "dravemot-cli write 'new\\nline.eep'";
    }
    void commandLineGivenAgain() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        // The last argument lists the options to leave out together with their values. The
        // arguments are those after the subcommand, which is given on its own.
        QCOMPARE(CommandLine("write", arguments, {"--backup"}), line);
    }

    void progressText_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("found"); // -1: not counted
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        // Half a second is too short for a rate. 3 of 900 is 0.33 percent and shows as 0%, and a
        // single block found takes the singular. Times are wrapped in qint64 because a plain int
        // would not match the column's type.
        QTest::newRow("too early for a rate")
            << "Reading" << 3 << 900 << "block numbers" << 1 << qint64(500)
            << "Reading  1 block found, 3 of 900 block numbers asked  0%";
        // 437 of 900 is 48.6 percent, cut to 48%. 437 in 9.4 s is 46.5 a second, shown as 46, and
        // the 463 still to ask take 463 / 46.5, about 10 s.
        QTest::newRow("a full read under way")
            << "Reading" << 437 << 900 << "block numbers" << 145 << qint64(9400)
            << "Reading  145 blocks found, 437 of 900 block numbers asked  48%  46 block "
               "numbers/s  about 10 s left";
        // After 1.5 s there is a rate but no time left yet. 3 blocks in 1.5 s are 2.0 a second,
        // and so low a rate keeps one decimal where the 46 above has none.
        QTest::newRow("a slow rate, too early for the time left")
            << "Writing" << 3 << 300 << "blocks" << -1 << qint64(1500)
            << "Writing  3 of 300 blocks  1%  2.0 blocks/s";
        // 290 blocks at 2.0 a second are 145 s, which is 2.4 minutes and is told as 2.
        QTest::newRow("minutes left")
            << "Verifying" << 10 << 300 << "blocks" << -1 << qint64(5000)
            << "Verifying  10 of 300 blocks  3%  2.0 blocks/s  about 2 min left";
        // 900 in 15.1 s is 59.6 a second and shows as 60: the rate is rounded, while the
        // percentage is cut.
        QTest::newRow("the end tells no time left")
            << "Reading" << 900 << 900 << "block numbers" << 300 << qint64(15100)
            << "Reading  300 blocks found, 900 of 900 block numbers asked  100%  60 block "
               "numbers/s";
    }
    void progressText() {
        QFETCH(QString, phase);
        QFETCH(int, value);
        QFETCH(int, maximum);
        QFETCH(QString, unit);
        QFETCH(int, found);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        // The table cannot leave an int out, so -1 stands for it and becomes an empty optional
        // here. A count of 0 would still be passed on as a count.
        QCOMPARE(ProgressText(phase, value, maximum, unit,
                              found < 0 ? std::nullopt : std::optional(found), elapsedMs),
                 text);
    }

    void durations() {
        // The text has one decimal, rounded: 15.08 s gives 15.1 and 0.04 s gives 0.0. Longer times
        // stay in seconds, so 312.4 s does not turn into minutes.
        QCOMPARE(DurationText(15080), QString("15.1 s"));
        QCOMPARE(DurationText(40), QString("0.0 s"));
        QCOMPARE(DurationText(312400), QString("312.4 s"));
    }

    // Elsewhere than on a terminal: a line every 10% and at the end, notes on lines of their
    // own, nothing set back by a stop.
    void plainLinesEveryTenth() {
        ReportFixture f(false, Verbosity::Normal);
        // Has no line in the expected text: off a terminal and at normal verbosity a step stays
        // silent.
        f.report.Step("Scanning...");
        f.report.BeginPhase("Writing", "blocks", false);
        // 21 calls must give ten lines. One step is 5 percent, so the even values from 2 on reach
        // a new tenth, while 0 and the odd ones print nothing.
        for (int value = 0; value <= 20; ++value) {
            f.report.Show(value, 20);
            if (value == 7)
                f.report.Note("backup of the phone's 2 blocks: b.eep");
        }
        // The phase has already reached its end, so going back to 0 must neither print a line nor
        // begin the tenths again.
        f.report.Show(0, 20);
        f.report.Summary("wrote 20 blocks");
        QStringList expected;
        // Tenth 1 is value 2, "2 of 20 blocks  10%". The note was given at value 7, which is 35
        // percent, so it falls between the lines for 30% and 40%, after tenth 3.
        for (int tenth = 1; tenth <= 10; ++tenth) {
            expected.append(
                QStringLiteral("Writing  %1 of 20 blocks  %2%").arg(tenth * 2).arg(tenth * 10));
            if (tenth == 3)
                expected.append("dravemot-cli: backup of the phone's 2 blocks: b.eep");
        }
        expected.append("dravemot-cli: wrote 20 blocks");
        // Each line ends in a line break, the last one too; join puts breaks just between the
        // lines, so one is added.
        QCOMPARE(f.Shown(), expected.join(u'\n') + u'\n');
    }

    void quietKeepsOnlyNotes() {
        // The terminal is on, so this also shows that quiet draws no progress line and leaves no
        // carriage return behind.
        ReportFixture f(true, Verbosity::Quiet);
        f.report.Step("Scanning...");
        f.report.BeginPhase("Reading", "numbers", true);
        f.report.Show(1, 2);
        f.report.BlockDone("read block 1 (EElite, version 0, 3 bytes)");
        f.report.Note("block 9 is not in the phone; left out");
        f.report.Show(2, 2);
        // The summary is silent as well, though it gets the same "dravemot-cli: " prefix as a note
        // when shown.
        f.report.Summary("read 1 block in 0.1 s, saved to x.eep");
        QCOMPARE(f.Shown(), QString("dravemot-cli: block 9 is not in the phone; left out\n"));
    }

    // On a terminal one line is redrawn, at most every 100 ms but always at the end; a block
    // line or a note goes above it.
    void terminalRedrawsOneLine() {
        ReportFixture f(true, Verbosity::Verbose);
        // Drawn without a line break, so the first progress line overwrites it.
        f.report.Step("Sending service boot...");
        f.report.BeginPhase("Reading", "blocks", false);
        f.report.Show(0, 3);
        // 50 ms after the line drawn at 0, which is within the 100 ms.
        f.nowMs = 50;
        f.report.Show(1, 3); // too soon
        // The drawn line is blanked with spaces, the block's line takes its place with a line
        // break, and the progress line is drawn again below. It comes back as it was last shown,
        // "0 of 3", since the call for 1 of 3 drew nothing.
        f.report.BlockDone("read block 52 (EElite, version 1, 30 bytes)");
        f.nowMs = 150;
        f.report.Show(2, 3);
        // Just 10 ms after the last drawing, yet it is drawn because the value has reached the
        // maximum. Without that exception the line could be left standing at 66%.
        f.nowMs = 160;
        f.report.Show(3, 3); // the end
        f.report.Summary("read 3 blocks in 0.2 s, saved to x.eep");
        // The step's text has 23 characters and this line has 26, so no padding is needed and qMax
        // gives 0. Were the line shorter, spaces would have to cover the rest of the old text.
        const QString first = "Reading  0 of 3 blocks  0%";
        // The later lines have 27 and 28 characters, each longer than the one before, so they too
        // come without padding. The summary first ends the drawn line with a line break, then goes
        // on a line of its own.
        QCOMPARE(f.Shown(), "\rSending service boot..."
                            "\r" +
                                first + QString(qMax<qsizetype>(0, 23 - first.size()), u' ') +
                                "\r" + QString(first.size(), u' ') + "\r" +
                                "read block 52 (EElite, version 1, 30 bytes)\n"
                                "\r" +
                                first +
                                "\rReading  2 of 3 blocks  66%"
                                "\rReading  3 of 3 blocks  100%"
                                "\ndravemot-cli: read 3 blocks in 0.2 s, saved to x.eep\n");
    }

    // The boot loader's wait counts whole seconds down, never below 0.
    void scanningText_data() {
        // The time left is rounded up: 59900 ms shows as 60 s, and the single millisecond left at
        // 59999 as 1 s. So 0 appears when the time is used up, and 60150, which is 150 ms over,
        // stays at 0.
        QTest::addColumn<qint64>("probedMs");
        QTest::addColumn<int>("secondsLeft");
        QTest::newRow("the start") << qint64(0) << 60;
        QTest::newRow("the first probe") << qint64(100) << 60;
        QTest::newRow("a second gone") << qint64(1000) << 59;
        QTest::newRow("the last second") << qint64(59999) << 1;
        QTest::newRow("over") << qint64(60150) << 0;
    }
    void scanningText() {
        QFETCH(qint64, probedMs);
        QFETCH(int, secondsLeft);
        QCOMPARE(ScanningText("/dev/ttyUSB0", 60000, probedMs),
                 QStringLiteral("Scanning /dev/ttyUSB0: switch the phone on in its boot loader "
                                "(%1 s left)")
                     .arg(secondsLeft));
    }

    void blockList_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QList<qint16>>("named");
        QTest::addColumn<QList<qint16>>("inRanges"); // numbers the choice holds
        QTest::addColumn<QList<qint16>>("outside");  // numbers it does not
        using Numbers = QList<qint16>;
        // The minus of -3 is a sign here, because it stands at the start of its item.
        QTest::newRow("numbers") << "52,5120,-3" << true << false << Numbers{52, 5120, -3}
                                 << Numbers{} << Numbers{53, 0};
        // The second 52 is dropped, spaces around a number are ignored, and the numbers keep the
        // order in which they were first given.
        QTest::newRow("a number twice, with spaces")
            << "52, 7 ,52" << true << false << Numbers{52, 7} << Numbers{} << Numbers{};
        // Both ends belong to a range: 5000 and 5100 are in, 5101 is not. Ranges leave Named
        // empty, since they do not demand that a block exists.
        QTest::newRow("ranges") << "1-4999,5000-5100" << true << false << Numbers{}
                                << Numbers{1, 4999, 5000, 5100} << Numbers{0, 5101, -1};
        // The first dash is a sign, the second divides the range and the third is a sign again:
        // from -5 to -1.
        QTest::newRow("a range of negative numbers")
            << "-5--1" << true << false << Numbers{} << Numbers{-5, -1} << Numbers{0, -6};
        QTest::newRow("a range of one")
            << "7-7" << true << false << Numbers{} << Numbers{7} << Numbers{6, 8};
        // These are the lowest and highest numbers a qint16 can hold, so code that walks or
        // compares the ends must not step past them.
        QTest::newRow("the whole range")
            << "-32768-32767" << true << false << Numbers{} << Numbers{-32768, 32767} << Numbers{};
        QTest::newRow("all") << "all" << true << true << Numbers{} << Numbers{-32768, 0, 32767}
                             << Numbers{};
        // "all" does not swallow the 52: it stays in Named.
        QTest::newRow("all and a number")
            << "52,all" << true << true << Numbers{52} << Numbers{1} << Numbers{};
        // A range given backwards is refused, not turned round.
        QTest::newRow("the lower last")
            << "5-3" << false << false << Numbers{} << Numbers{} << Numbers{};
        QTest::newRow("not a number")
            << "1-x" << false << false << Numbers{} << Numbers{} << Numbers{};
        // 40000 is above 32767. It must be refused and not wrapped into a qint16, where it would
        // become -25536.
        QTest::newRow("beyond 16 bits")
            << "1-40000" << false << false << Numbers{} << Numbers{} << Numbers{};
        QTest::newRow("three ends")
            << "1-2-3" << false << false << Numbers{} << Numbers{} << Numbers{};
        QTest::newRow("hex") << "0x10" << false << false << Numbers{} << Numbers{} << Numbers{};
        // One bad item refuses the whole list; the valid 52 and 7 do not count.
        QTest::newRow("empty item")
            << "52,,7" << false << false << Numbers{} << Numbers{} << Numbers{};
        // The word is taken in lower case and no other way.
        QTest::newRow("All") << "All" << false << false << Numbers{} << Numbers{} << Numbers{};
    }
    void blockList() {
        QFETCH(QString, list);
        QFETCH(bool, valid);
        const std::optional<BlockChoice> choice = ParseBlockList(list);
        QCOMPARE(choice.has_value(), valid);
        // Rows with a refused list end here, and the optional is not read below. The comparison
        // above has already ended the test if the two disagreed.
        if (!choice)
            return;
        QTEST(choice->All, "all");
        QTEST(choice->Named, "named");
        QFETCH(QList<qint16>, inRanges);
        QFETCH(QList<qint16>, outside);
        // Contains has to cover the named numbers as well as the ranges, so both lists are checked
        // together.
        for (const qint16 number : choice->Named + inRanges)
            QVERIFY2(choice->Contains(number), qPrintable(QString::number(number)));
        for (const qint16 number : outside)
            QVERIFY2(!choice->Contains(number), qPrintable(QString::number(number)));
    }

    // Named numbers must be there; ranges take what there is, but must take something.
    void selectBlocks_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<qint16>>("chosen"); // empty: refused
        using Numbers = QList<qint16>;
        // The result follows the order of the phone's blocks, not that of the list: 5120 is asked
        // for first and comes last.
        QTest::newRow("named") << "5120,-3" << Numbers{-3, 5120};
        // Block 52 is there but 7 is not, and the missing one refuses the whole choice.
        QTest::newRow("a named one missing") << "52,7" << Numbers{};
        QTest::newRow("a range, some missing") << "0-100" << Numbers{52};
        QTest::newRow("a range and a number") << "0-100,5120" << Numbers{52, 5120};
        QTest::newRow("a range with nothing in it") << "100-200" << Numbers{};
        QTest::newRow("all") << "all" << Numbers{-3, 52, 5120};
    }
    void selectBlocks() {
        QFETCH(QString, list);
        const QList<EepromBlock> blocks{{-3, "x", 0}, {52, {}, 1}, {5120, "\x0a\xff", 3}};
        // The parsed list is used without a check, so each row's list must be a valid one. Lists
        // that do not parse belong in blockList.
        const auto chosen = SelectBlocks(blocks, *ParseBlockList(list));
        // A refusal is turned into an empty list so that one column can hold both outcomes.
        QTEST(chosen ? BlockIdsOf(*chosen) : QList<qint16>{}, "chosen");
    }

    // Wrapped for a terminal, each status in its column, the meaning beside it.
    void exitStatusTable() {
        const QStringList lines = ExitStatusText().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QString("Exit status (every command):"));
        QStringList statuses;
        for (const QString& line : lines.mid(1)) {
            QVERIFY2(line.size() <= 80, qPrintable(line));
            // Two spaces, then five columns for the status, then the meaning from column 7 on.
            QVERIFY2(line.startsWith("  ") && line.at(7) != u' ', qPrintable(line));
            // A filled column 2 starts a new status, and its five columns are trimmed to the bare
            // number. A blank one means the meaning runs on from the line above, so everything
            // before column 7 must be blank.
            if (line.at(2) != u' ')
                statuses.append(line.mid(2, 5).trimmed());
            else
                QVERIFY2(line.startsWith(QString(7, u' ')), qPrintable(line));
        }
        // 130 and 143 are 128 plus the number of the signal, 2 for SIGINT and 15 for SIGTERM.
        QCOMPARE(statuses, (QStringList{"0", "1", "2", "3", "4", "5", "130", "143"}));
    }

    // One function gives the exit status of every end, one the result word: a verify that
    // failed is no success, and a write left half-written says so.
    void writeResults_data() {
        QTest::addColumn<WriteEnd>("end");
        QTest::addColumn<WritePhase>("phase");
        QTest::addColumn<bool>("erased");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("verify");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("status");
        using E = WriteEnd;
        using P = WritePhase;
        QTest::newRow("written and verified")
            << E::Written << P::Verifying << true << 3 << "passed" << 0 << "written" << 0;
        QTest::newRow("written, --no-verify")
            << E::Written << P::Writing << false << 3 << "none" << 0 << "written" << 0;
        // The write ended as Written, but the mismatch decides both the word and the status.
        QTest::newRow("a block not as written")
            << E::Written << P::Verifying << false << 3 << "mismatch" << 0 << "verify_failed" << 1;
        QTest::newRow("nothing changed") << E::NothingChanged << P::Reading << false << 0 << "none"
                                         << 0 << "nothing_changed" << 0;
        // Nothing was erased or written, so the phone is as it was and the word is plain "failed".
        // The same failure after a change to the phone is "unfinished".
        QTest::newRow("a link failure in the backup read")
            << E::Failed << P::Reading << false << 0 << "none" << 0 << "failed" << 1;
        QTest::newRow("SIGINT in the backup read")
            << E::Stopped << P::Reading << false << 0 << "none" << int(SIGINT) << "stopped" << 130;
        // No block has been written, but the erase alone has changed the phone, which is enough
        // for "unfinished".
        QTest::newRow("a link failure after the erase")
            << E::Failed << P::Writing << true << 0 << "none" << 0 << "unfinished" << 1;
        // Here it is the other way round: no erase, but two blocks are in the phone. A signal sets
        // the status to 143 without changing the word.
        QTest::newRow("SIGTERM after two blocks") << E::Stopped << P::Writing << false << 2
                                                  << "none" << int(SIGTERM) << "unfinished" << 143;
        // All blocks were sent and those checked agree, but the read back broke off after 1 of 3,
        // so the write is neither verified nor known to have failed.
        QTest::newRow("a link failure in the verify")
            << E::Failed << P::Verifying << false << 3 << "stopped" << 0 << "unverified" << 1;
        // A mismatch found before the stop outranks the stop in the word, while the signal still
        // decides the status: 130, not 1.
        QTest::newRow("SIGINT in the verify after a block not as written")
            << E::Stopped << P::Verifying << false << 3 << "mismatch" << int(SIGINT)
            << "verify_failed" << 130;
        QTest::newRow("refused") << E::Refused << P::Reading << false << 0 << "none" << 0
                                 << "refused" << 2;
        QTest::newRow("the backup not saved")
            << E::BackupFailed << P::Reading << false << 0 << "none" << 0 << "backup_failed" << 2;
        // The work was complete when the signal came, so the word stays "written", but the status
        // reports the signal in place of 0.
        QTest::newRow("a signal after the last block read back")
            << E::Written << P::Verifying << false << 3 << "passed" << int(SIGTERM) << "written"
            << 143;
    }
    void writeResults() {
        QFETCH(WriteEnd, end);
        QFETCH(WritePhase, phase);
        QFETCH(bool, erased);
        QFETCH(int, written);
        QFETCH(QString, verify);
        QFETCH(int, signal);
        // Word and status are worked out from one outcome, and the signal goes to the status
        // alone; that is why the two can differ in what they tell.
        const WriteOutcome outcome = OutcomeOf(end, phase, erased, written, verify);
        QTEST(ResultName(ResultOf(outcome)), "result");
        QTEST(WriteExitStatus(outcome, signal), "status");
    }

    // Every result the tool gives is in the table its help and manual page list, once.
    void writeResultsTable() {
        const QStringList lines = WriteResultsText().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QString("With --json, \"result\" is one of:"));
        QStringList names;
        for (const QString& line : lines.mid(1)) {
            QVERIFY2(line.size() <= 80, qPrintable(line));
            // A name starts in column 2 and ends at the first space. Lines that carry on a meaning
            // are blank there and add no name.
            if (line.at(2) != u' ')
                names.append(line.mid(2).section(u' ', 0, 0));
        }
        // The order counts too. A new result needs its place in this list as well as in the
        // printed table.
        QCOMPARE(names, (QStringList{"planned", "written", "nothing_changed", "verify_failed",
                                     "unverified", "unfinished", "stopped", "failed", "refused",
                                     "backup_failed"}));
    }

    // What the phone did not give is null, as info has it.
    void sessionJson() {
        // Two of the phone's fields are set and the others left alone, so one object shows both a
        // value and a null.
        PhoneIdentity phone;
        phone.LanguageGroup = "EU-1";
        phone.ChipsetId = 4660;
        LinkCounts counts;
        counts.Retries = 2;
        // 1500 ms become 1.5 in "seconds", and the chipset number goes out under "hw_version".
        const SessionFacts facts{"/dev/ttyUSB0", phone, 1500, counts};
        // The facts are added to the object passed in, and its own "blocks_read" must survive.
        QCOMPARE(JsonText(WithSession({{"blocks_read", 3}}, facts)),
                 JsonText(QJsonDocument::fromJson(
                              R"({"blocks_read":3,"port":"/dev/ttyUSB0","seconds":1.5,"retries":2,
                                  "phone":{"phone_name":null,"sw_version":null,
                                           "language_group":"EU-1","hw_version":4660}})")
                              .object()));
    }

    void mismatchJson_data() {
        // When false, nothing was read back and the "read" column is not used; it is there because
        // each row must fill it.
        QTest::addColumn<bool>("found");
        QTest::addColumn<EepromBlock>("read");
        QTest::addColumn<QByteArray>("json");
        // The part the rows share: the block that was sent. It is left open on purpose, and each
        // row adds the "byte" and the closing brace.
        const QByteArray expected = R"("expected":{"block_id":52,"version":4,"length":6,)";
        QTest::newRow("missing") << false << EepromBlock{}
                                 << R"({"block_id":52,"differs":["missing"],"offset":null,)" +
                                        expected + R"("byte":null},"read":null})";
        // "abcdef" and "abcxef" part at index 3, counted from 0: d is 64 and x is 78 in hex.
        QTest::newRow("a byte")
            << true << EepromBlock{52, "abcxef", 4}
            << R"({"block_id":52,"differs":["data"],"offset":3,)" + expected +
                   R"("byte":"64"},"read":{"block_id":52,"version":4,"length":6,"byte":"78"}})";
        // The three bytes there are agree, so "data" is not listed and there is no offset or byte
        // to show; the length alone differs.
        QTest::newRow("shorter, the same so far")
            << true << EepromBlock{52, "abc", 4}
            << R"({"block_id":52,"differs":["length"],"offset":null,)" + expected +
                   R"("byte":null},"read":{"block_id":52,"version":4,"length":3,"byte":null}})";
        // The names in "differs" have a fixed order: number, length, version, data. The first
        // bytes already differ, a against x, so the offset is 0, which must not be mistaken for
        // null.
        QTest::newRow("everything")
            << true << EepromBlock{53, "xbcdefgh", 0}
            << R"({"block_id":52,"differs":["number","length","version","data"],"offset":0,)" +
                   expected +
                   R"("byte":"61"},"read":{"block_id":53,"version":0,"length":8,"byte":"78"}})";
    }
    void mismatchJson() {
        QFETCH(bool, found);
        QFETCH(EepromBlock, read);
        QFETCH(QByteArray, json);
        const auto mismatch =
            CompareReadBack({52, "abcdef", 4}, found ? std::optional(read) : std::nullopt);
        // A row without a difference would give an empty optional, so this has to pass before it
        // is read below.
        QVERIFY(mismatch);
        QCOMPARE(JsonText(MismatchJson(*mismatch)),
                 JsonText(QJsonDocument::fromJson(json).object()));
    }

    // The plan as the dry run prints it: each block sent and why, what the erase removes, and
    // a last line of the write's summary said ahead.
    void planLines_data() {
        QTest::addColumn<WritePlan>("plan");
        QTest::addColumn<bool>("keepBackup");
        QTest::addColumn<QStringList>("lines");
        // Number and change are what the lines show, so data and version are the same for all
        // blocks.
        const auto block = [](qint16 id, BlockChange change) {
            return PlannedBlock{{id, "x", 1}, change};
        };
        WritePlan shorter;
        shorter.Blocks = {block(52, BlockChange::Data), block(5001, BlockChange::Version),
                          block(5120, BlockChange::New), block(60, BlockChange::DataAndVersion)};
        // The counts fit together: three of the four blocks replace one in the phone and 5120 is
        // new, so 297 + 3 makes the 300 to be backed up.
        shorter.Unchanged = 297;
        shorter.BackupCount = 300;
        QTest::newRow("the shorter way")
            << shorter << true
            << QStringList{"52\tchanged data", "5001\tchanged version", "5120\tnew",
                           "60\tchanged data and version",
                           "would write 4 blocks, 297 already as in the file, no erase; a backup "
                           "of the phone's 300 blocks first; would verify 4"};
        // With an erase even a block marked Same is sent, as the erase takes it away. The backup
        // holds 4 blocks: 7, 52 and the two that are removed.
        WritePlan erase;
        erase.Erase = true;
        erase.Blocks = {block(7, BlockChange::Same), block(52, BlockChange::Data)};
        erase.Removed = {4321, 4322};
        erase.BackupCount = 4;
        QTest::newRow("an erase that removes blocks")
            << erase << true
            << QStringList{"7\tunchanged", "52\tchanged data", "4321\tremoved by the erase",
                           "4322\tremoved by the erase",
                           "would write 2 blocks after an erase that removes 2 blocks; a backup "
                           "of the phone's 4 blocks first; would verify 2"};
        // With Removed empty the summary says just "after an erase". keepBackup is false here,
        // which reads "no backup" and differs from having nothing to back up.
        WritePlan literal;
        literal.Erase = true;
        literal.Blocks = {block(7, BlockChange::Same)};
        literal.Verify = false;
        QTest::newRow("--erase --no-backup --no-verify")
            << literal << false
            << QStringList{"7\tunchanged",
                           "would write 1 block after an erase; no backup; not verified"};
        // keepBackup is true, but BackupCount is left unset and no block is sent, so the summary
        // tells that there is nothing to back up or verify.
        WritePlan same;
        same.Unchanged = 300;
        QTest::newRow("nothing changed")
            << same << true
            << QStringList{"would write 0 blocks, 300 already as in the file, no erase; nothing "
                           "to back up; nothing to verify"};
        // Both copies are written and listed, but the phone holds one block per number, so one is
        // verified.
        WritePlan twice;
        twice.Mode = WriteMode::Selected;
        twice.Blocks = {block(52, BlockChange::New), block(52, BlockChange::New)};
        QTest::newRow("listed, a number twice")
            << twice << true
            << QStringList{"52\tnew", "52\tnew",
                           "would write 2 blocks, no erase; nothing to back up; would verify 1"};
    }
    void planLines() {
        QFETCH(WritePlan, plan);
        QFETCH(bool, keepBackup);
        QTEST(PlanLines(plan, keepBackup), "lines");
    }

    void autoPort_data() {
        QTest::addColumn<QList<SystemPort>>("ports");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("status");
        // An empty refusal and status 0 go with a path; in the other rows the path is empty and
        // the refusal is filled.
        QTest::newRow("the one adapter among built-in ports")
            << QList<SystemPort>{BuiltIn("/dev/ttyS0"), Ftdi} << "/dev/ttyUSB0"
            << "" << 0;
        QTest::newRow("no adapter")
            << QList<SystemPort>{BuiltIn("/dev/ttyS0"), BuiltIn("/dev/ttyS1")} << ""
            << "--port auto: no USB serial adapter is plugged in; the serial ports on this "
               "computer:\n  /dev/ttyS0\n  /dev/ttyS1"
            << 1;
        QTest::newRow("no port at all")
            << QList<SystemPort>{} << ""
            << "--port auto: no USB serial adapter is plugged in, and the system reports no "
               "serial port"
            << 1;
        // Two adapters are not guessed between: the status is 2, where having none gives 1. The
        // built-in port is left out of the list, and IDs are padded to four hex digits, as in
        // 0043.
        QTest::newRow("two adapters")
            << QList<SystemPort>{Ftdi, BuiltIn("/dev/ttyS0"), Arduino} << ""
            << "--port auto: 2 USB serial adapters are plugged in; name one with --port:\n"
               "  /dev/ttyUSB0  0403:6001  FTDI  FT232R USB UART  serial A10K  "
               "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0\n"
               "  /dev/ttyACM0  2341:0043  Arduino"
            << 2;
    }
    void autoPort() {
        QFETCH(QList<SystemPort>, ports);
        QFETCH(QString, path);
        QFETCH(QString, refusal);
        QFETCH(int, status);
        const AutoPortChoice choice = ChooseAutoPort(ports);
        // No choice is compared as an empty path, so a refusal that still carried a path would be
        // caught.
        QCOMPARE(choice.Path.value_or(QString()), path);
        QCOMPARE(choice.Refusal, refusal);
        QCOMPARE(choice.ExitStatus, status);
    }

    void portJsonHasEveryField() {
        SystemPort odd = Ftdi;
        // An escape character followed by [2J clears a terminal's screen. PortLine must write it
        // out as the visible text \x1B, so that a device's name cannot act on the terminal.
        odd.Product = "FT232R\x1B[2J";
        QCOMPARE(PortLine(odd), QString("/dev/ttyUSB0  0403:6001  FTDI  FT232R\\x1B[2J  serial "
                                        "A10K  /dev/serial/by-id/"
                                        "usb-FTDI_FT232R_USB_UART_A10K-if00-port0"));
        // The IDs are strings of four hex digits, not numbers, which keeps their leading zeros.
        QCOMPARE(QJsonDocument(PortJson(Ftdi)).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"maker":"FTDI","path":"/dev/ttyUSB0","product":"FT232R USB UART",)"
                            R"("product_id":"6001","serial_number":"A10K","stable_name":)"
                            R"("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0",)"
                            R"("vendor_id":"0403"})"));
        QCOMPARE(QJsonDocument(PortJson(BuiltIn("/dev/ttyS0"))).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"maker":null,"path":"/dev/ttyS0","product":null,)"
                            R"("product_id":null,"serial_number":null,"stable_name":null,)"
                            R"("vendor_id":null})"));
    }

    void decodedFrames_data() {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("text");
        QTest::newRow("probe") << true << "BootProbe" << Hex("55") << ""
                               << "probe";
        QTest::newRow("boot loader answer") << false << "BootProbe" << Hex("A0") << ""
                                            << "the boot loader's answer";
        // The frame has 105 bytes, but the leading one is not part of the image and is not
        // counted.
        QTest::newRow("image") << true << "ServiceBoot" << Hex("68") + QByteArray(104, 'x') << ""
                               << "image, 104 bytes";
        QTest::newRow("image check") << true << "ServiceBoot" << Hex("FE") << ""
                                     << "image check";
        // The text comes from the byte itself: the verdict is empty, and A5 was due where 5A came.
        QTest::newRow("wrong acknowledgement") << false << "ServiceBoot" << Hex("5A") << ""
                                               << "not the acknowledgement (A5)";
        QTest::newRow("language group") << true << "NameQuery" << Hex("0E010F09") << ""
                                        << "language group";
        QTest::newRow("name reply") << false << "NameQuery" << Hex("0E050B0741420043") << "ok"
                                    << "\"AB\"";
        // The same bytes as in the row above. A late reply is dropped by its asker but is whole,
        // so it is still decoded.
        QTest::newRow("a late name still tells")
            << false << "NameQuery" << Hex("0E050B0741420043") << "late reply, dropped"
            << "\"AB\"";
        QTest::newRow("version") << false << "SWQuery" << Hex("0E020C0345") << "ok"
                                 << "version 45";
        // Numbers have their low byte first: 34 12 is 0x1234, which is 4660.
        QTest::newRow("chipset") << false << "ChipsetQuery" << Hex("05040121341207") << "ok"
                                 << "chipset 4660";
        QTest::newRow("highest number request")
            << true << "MaxBlockIdQuery" << Hex("1402161616") << ""
            << "EEfull";
        // AE 14 is 0x14AE, or 5294.
        QTest::newRow("highest number")
            << false << "MaxBlockIdQuery" << Hex("14041016AE14AC") << "ok"
            << "highest EEfull number 5294";
        // 88 13 is 0x1388, or 5000; the write rows below carry the same block number.
        QTest::newRow("info request") << true << "BlockInfoQuery" << Hex("1404101588138E") << ""
                                      << "block 5000";
        QTest::newRow("info reply") << false << "BlockInfoQuery" << Hex("140511051E00011A") << "ok"
                                    << "30 bytes, version 1";
        // Three numbers of two bytes each follow one another: 2A 00 is 42, 1E 00 is 30 and 01 00
        // is 1.
        QTest::newRow("data request")
            << true << "BlockDataQuery" << Hex("14081C042A001E00010031") << ""
            << "block 42, offset 30, count 1";
        QTest::newRow("data reply") << false << "BlockDataQuery" << Hex("14051104AABBCCD9") << "ok"
                                    << "3 data bytes";
        QTest::newRow("write info")
            << true << "WBlockInfoQuery" << Hex("14071311881303000188") << ""
            << "block 5000, length 3, version 1";
        QTest::newRow("write data")
            << true << "WBlockDataQuery" << Hex("14091D1288130000AABBCC54") << ""
            << "block 5000, offset 0, 3 bytes";
        QTest::newRow("write OK") << true << "WBlockOKQuery" << Hex("14041013881388") << ""
                                  << "block 5000";
        // The last byte is 1B where the good reply above has 1A. With a failed check none of the
        // fields can be relied on, so no text is given, although the length would allow it.
        QTest::newRow("a reply that failed says nothing")
            << false << "BlockInfoQuery" << Hex("140511051E00011B") << "wrong frame check"
            << "";
        // The frame breaks off in the middle of the block number. The decoder must give an empty
        // text and not read past the end or tell half a number.
        QTest::newRow("too short to tell") << true << "BlockDataQuery" << Hex("14081C042A") << ""
                                           << "";
    }
    void decodedFrames() {
        QFETCH(bool, sent);
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, verdict);
        QFETCH(QString, text);
        // The record has just the four fields that vary here: the same bytes can mean different
        // things under another name or direction, and the verdict says whether they may be
        // decoded.
        TraceRecord record;
        record.Direction = sent ? TraceDirection::Sent : TraceDirection::Received;
        record.Name = name;
        record.Bytes = bytes;
        record.Verdict = verdict;
        QCOMPARE(DecodeRecord(record), text);
    }
};

// Makes a main with a QCoreApplication, so the tests run without a display. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(CliPartsTest)
#include "tst_cli_parts.moc"
