// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual phone's replay of a trace: reading the trace's lines into requests and replies,
// and answering the requests as they come.
#include "TraceReplay.h"

#include <QTest>

namespace {

const QString Header = "# dravemot-cli 1.0.0 trace, port /dev/ttyUSB0, 57600,N,8,1, opened "
                       "2026-12-22 14:05:09";

// "   1.204   +0.012  ->  BlockInfoQuery             14 04 ..."
QString Line(int ms, const char* direction, const char* name, const char* bytes,
             const char* verdict = "") {
    // Builds a line in fixed columns: the time right-aligned in 9 places, the name padded to 25.
    // The second column is +0.000 throughout, so the delays the tests expect can come only from
    // the absolute times in the first.
    QString line = QStringLiteral("%1  %2  %3  %4  %5")
                       .arg(QString::number(ms / 1000.0, 'f', 3), 9)
                       .arg("+0.000", 8)
                       .arg(QLatin1String(direction))
                       .arg(QLatin1String(name), -25)
                       .arg(QLatin1String(bytes));
    // Without a verdict the line ends at its bytes, as request lines do.
    if (*verdict)
        line += QStringLiteral("  ") + QLatin1String(verdict);
    return line;
}

// "BootProbe 55 -> A0@0": a step and its answers with their delays; "A0@0 apart": sent only
// once the program has read what came before.
QString StepText(const ReplayStep& step) {
    // A step without answers ends in "-> " with the space kept, and the expected texts below have
    // to end the same way.
    QStringList answers;
    for (const ReplayAnswer& answer : step.answers)
        answers.append(QString::fromLatin1(answer.bytes.toHex(' ').toUpper()) + '@' +
                       QString::number(answer.delayMs) + (answer.readApart ? " apart" : ""));
    return QStringLiteral("%1 %2 -> %3")
        .arg(step.name, QString::fromLatin1(step.request.toHex(' ').toUpper()),
             answers.join(QStringLiteral(", ")));
}

// Joins the lines as a file would hold them, with a line break after the last. If parsing fails,
// the reason goes to the test output and the comparison that follows fails on the steps.
QList<ReplayStep> Parsed(const QStringList& lines) {
    QList<ReplayStep> steps;
    QString error;
    if (!ParseTrace(lines.join(u'\n') + u'\n', steps, error))
        qWarning("%s", qPrintable(error));
    return steps;
}

} // namespace

class ReplayTest : public QObject {
    Q_OBJECT
private slots:
    // Delays count from the request, not from the reply before: with a request at 50, replies at
    // 60 and 90 give @10 and @40. Stray bytes after a reply at the same time are joined to it,
    // whereas those dropped while the line fell quiet stay a separate answer marked "apart". The
    // EE at 601 stands before the next request, so it belongs to the one sent at 400 and gets
    // @201.
    void parse_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("steps");
        // A0 and A5 came 100 ms after their requests but are expected at @0, while the LinkQuery
        // keeps its 3 ms, 405 less 402. The two parts of the image stay two steps, the first
        // without an answer.
        QTest::newRow("the boot loader at once, replies after their delay")
            << QStringList{Header,
                           Line(100, "->", "BootProbe", "55"),
                           Line(200, "->", "BootProbe", "55"),
                           Line(300, "<-", "BootProbe", "A0"),
                           Line(300, "->", "ServiceBoot", "68 A5 5A"),
                           Line(301, "->", "ServiceBoot", "FE"),
                           Line(401, "<-", "ServiceBoot", "A5"),
                           Line(402, "->", "LinkQuery", "02 01 03 14"),
                           Line(405, "<-", "LinkQuery", "02 02 00 14 AA", "ok")}
            << QStringList{"BootProbe 55 -> ", "BootProbe 55 -> A0@0", "ServiceBoot 68 A5 5A -> ",
                           "ServiceBoot FE -> A5@0", "LinkQuery 02 01 03 14 -> 02 02 00 14 AA@3"};
        // The line with "-" yields no answer. The late name reply goes to the request that was
        // open when it arrived: 1601 less 1500 gives @101 under SWQuery, ahead of that request's
        // own reply at @102.
        QTest::newRow("no reply, then a late one ahead of the next request's")
            << QStringList{Header,
                           Line(1000, "->", "NameQuery", "0E 01 0F 07"),
                           Line(1500, "<-", "NameQuery", "-", "no reply within 500 ms"),
                           Line(1500, "->", "SWQuery", "0E 01 0F 03"),
                           Line(1601, "<-", "NameQuery", "0E 03 0D 07 41 00 46",
                                "late reply, dropped"),
                           Line(1602, "<-", "SWQuery", "0E 02 0C 03 45", "ok")}
            << QStringList{"NameQuery 0E 01 0F 07 -> ",
                           "SWQuery 0E 01 0F 03 -> 0E 03 0D 07 41 00 46@101, 0E 02 0C 03 45@102"};
        QTest::newRow("interim replies and a wrong check, as they came")
            << QStringList{Header,
                           Line(50, "->", "WBlockDataQuery", "14 08 1C 02 14 00 00 00 41 41 43"),
                           Line(60, "<-", "WBlockDataQuery", "14 02 16 50 50", "interim 0x50"),
                           Line(90, "<-", "WBlockDataQuery", "14 02 16 02 FD", "wrong frame check")}
            << QStringList{"WBlockDataQuery 14 08 1C 02 14 00 00 00 41 41 43 -> 14 02 16 50 "
                           "50@10, 14 02 16 02 FD@40"};
        // A request sent again after no byte: both replies come close together.
        QTest::newRow("two replies in one read, two replies read apart")
            << QStringList{Header,
                           Line(200, "->", "WBlockOKQuery", "14 04 10 03 14 00 17"),
                           Line(350, "<-", "WBlockOKQuery", "14 02 16 03 03", "ok"),
                           Line(350, "<-", "WBlockOKQuery", "14 02 16 03 03",
                                "stray bytes after the reply"),
                           Line(400, "->", "WBlockOKQuery", "14 04 10 03 15 00 16"),
                           Line(550, "<-", "WBlockOKQuery", "14 02 16 03 03", "ok"),
                           Line(550, "<-", "WBlockOKQuery", "14 02 16 03 03",
                                "dropped while the line fell quiet"),
                           Line(601, "<-", "BlockInfoQuery", "EE",
                                "stray bytes before the request, dropped"),
                           Line(601, "->", "BlockInfoQuery", "14 04 10 05 14 00 11")}
            << QStringList{
                   "WBlockOKQuery 14 04 10 03 14 00 17 -> 14 02 16 03 03 14 02 16 03 03@150",
                   "WBlockOKQuery 14 04 10 03 15 00 16 -> 14 02 16 03 03@150, "
                   "14 02 16 03 03@150 apart, EE@201 apart",
                   "BlockInfoQuery 14 04 10 05 14 00 11 -> "};
        // Times start again with the second header. The EE at 5 must not be added to the last
        // request of the first session, and its own session has no request yet, so it is left out.
        QTest::newRow("two sessions; bytes before a session's first request left out")
            << QStringList{Header,
                           Line(10, "->", "LinkQuery", "02 01 03 14"),
                           Header,
                           Line(5, "<-", "BootProbe", "EE"),
                           Line(20, "->", "LinkQuery", "02 01 03 14"),
                           Line(22, "<-", "LinkQuery", "02 02 00 14 AA", "ok")}
            << QStringList{"LinkQuery 02 01 03 14 -> ",
                           "LinkQuery 02 01 03 14 -> 02 02 00 14 AA@2"};
    }
    void parse() {
        QFETCH(QStringList, lines);
        QStringList steps;
        for (const ReplayStep& step : Parsed(lines))
            steps.append(StepText(step));
        // QTEST compares with the column of that name in the current row, here the list of
        // expected steps.
        QTEST(steps, "steps");
    }

    void notATrace_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("another file") << "14 04 10 05\n"
                                      << "line 1 is not a line of a trace";
        QTest::newRow("a line cut short")
            << Header + '\n' + Line(10, "->", "LinkQuery", "02 01 03 14").left(30) + '\n'
            << "line 2 is not a line of a trace";
        // A header alone is readable, but a replay would have nothing to wait for, so it is
        // refused as well.
        QTest::newRow("no request") << Header + '\n' << "the trace holds no request";
    }
    void notATrace() {
        QFETCH(QString, text);
        QList<ReplayStep> steps;
        QString error;
        QVERIFY(!ParseTrace(text, steps, error));
        // Just the text before the first colon is compared, so details may follow it in the
        // message.
        QTEST(error.section(':', 0, 0), "error");
    }

    // A request may come in pieces; it is answered once whole, with its recorded delays.
    void answersEachRequestOnceWhole() {
        TrafficLog log;
        TraceReplay replay(Parsed({Header, Line(0, "->", "LinkQuery", "02 01 03 14"),
                                   Line(4, "<-", "LinkQuery", "02 02 00 14 AA", "ok"),
                                   Line(5, "->", "ExitQuery", "0E 01 0F 04")}),
                           log);
        // The callbacks gather what the replay sends and reports. They hold references to these
        // lists, which therefore have to outlive the calls to receive().
        QList<Outgoing> sent;
        QStringList violations;
        replay.send = [&](const Outgoing& piece) { sent.append(piece); };
        replay.violated = [&](const QString& what) { violations.append(what); };
        // Two of the four bytes are a correct beginning: neither an answer nor a violation may
        // follow yet.
        replay.receive(QByteArray::fromHex("0201"));
        QVERIFY(sent.isEmpty());
        // One delivery completes the first request and holds all of the second, so the replay has
        // to go on matching after its first answer.
        replay.receive(QByteArray::fromHex("03140E010F04"));
        // One answer for two requests, because the trace records none for ExitQuery. That request
        // still counts as played below.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().bytes, QByteArray::fromHex("02020014AA"));
        // The delay is handed on with the piece, not waited for: send has already been called when
        // receive() returns.
        QCOMPARE(sent.first().delayMs, 4);
        QCOMPARE(replay.played(), 2);
        QCOMPARE(violations, QStringList());
    }

    void reportsTheFirstRequestThatDiffers_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("violation");
        QTest::newRow("another request")
            << QByteArray::fromHex("0201031414040F05")
            << "request 2 differs from line 3 of the trace: expected 0E 01 0F 04 (ExitQuery), "
               "got 14 04 0F 05";
        // Both recorded requests match, and the single byte 55 after them is already one too many.
        QTest::newRow("one beyond the end")
            << QByteArray::fromHex("020103140E010F0455")
            << "request beyond the end of the trace (2 requests): 55";
    }
    void reportsTheFirstRequestThatDiffers() {
        QFETCH(QByteArray, received);
        TrafficLog log;
        // The trace has no replies, so this test needs no send callback.
        TraceReplay replay(Parsed({Header, Line(0, "->", "LinkQuery", "02 01 03 14"),
                                   Line(5, "->", "ExitQuery", "0E 01 0F 04")}),
                           log);
        QStringList violations;
        replay.violated = [&](const QString& what) { violations.append(what); };
        replay.receive(received);
        replay.receive(QByteArray::fromHex("0E010F04")); // nothing is answered after it
        QFETCH(QString, violation);
        // The list must hold exactly one entry: the bytes delivered after the first difference add
        // no second report.
        QCOMPARE(violations, QStringList{violation});
    }
};

QTEST_GUILESS_MAIN(ReplayTest)
#include "tst_replay.moc"
