// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkTestSupport.h"
#include "Requests.h"
#include "ServiceBoot.h"
#include "TraceFile.h"

#include <QObject>
#include <QTemporaryDir>

using Chunk = FakePhonePort::Chunk;

namespace {

// "<- BlockInfoQuery 14 02 16 32 32 | no such block": an event as the tests compare it.
QString Shown(const TraceEvent& event) {
    // Only Sent and Received get an arrow of their own; what is left falls through to the last
    // word.
    const char* direction = event.Direction == TraceDirection::Sent       ? "->"
                            : event.Direction == TraceDirection::Received ? "<-"
                                                                          : "opened";
    // The call of arg() with all three strings replaces the places in one pass, so a "%2" inside a
    // name or a port path would stay as it is. A "-" keeps the third place filled when no bytes
    // came.
    QString text =
        QStringLiteral("%1 %2 %3")
            .arg(QLatin1String(direction), event.Name,
                 event.Bytes.isEmpty() ? QStringLiteral("-")
                                       : QString::fromLatin1(event.Bytes.toHex(' ').toUpper()));
    // An event without a verdict ends after its bytes, which is the form Sent() builds.
    if (!event.Verdict.isEmpty())
        text += QStringLiteral(" | ") + event.Verdict;
    return text;
}

// The link's events after the port was opened.
struct TracedLink : LinkFixture {
    QStringList events;
    // The base is constructed first, so the link exists when the trace is set on it. The callback
    // holds this object's address, so the object must stay where it is as long as the link can
    // report. Under the default bounds a failed request is not repeated, so each request shows up
    // once.
    explicit TracedLink(const LinkBounds& bounds = LiteralBounds()) : LinkFixture(bounds) {
        link->SetTrace([this](const TraceEvent& event) { events.append(Shown(event)); });
    }
};

const QueryDef Info = Queries::BlockInfoQuery;
const QueryDef Data = Queries::WBlockDataQuery;
// As bytes this is 14 04 10 05 2A 00 2F: 14 xor 04 gives the header check 10, four bytes follow
// it, 42 goes low byte first as 2A 00, and 2F is the xor of everything before it.
const QByteArray InfoRequest = BlockInfoRequest(42);
const QByteArray InfoReply = Frame(0x14, 0x05, Hex("03 00 01")); // 14 05 11 05 03 00 01 07
const QByteArray DataRequest = WBlockDataRequest(42, 0, "ab");
const QByteArray DataReply = Frame(0x14, 0x02);
// Five bytes like DataReply, 14 02 16 50 50, so the two can be told apart only by sub-code and
// check byte.
const QByteArray Interim = Frame(0x14, 0x50);

// Has to spell an event exactly as Shown does for one without a verdict; a change to either format
// must be made in both.
QString Sent(const QString& name, const QByteArray& bytes) {
    return QStringLiteral("-> %1 %2").arg(name, QString::fromLatin1(bytes.toHex(' ').toUpper()));
}

// The counterpart of Sent for replies, with the verdict that Shown puts behind the bar. Empty
// bytes stand for a reply that never came.
QString Got(const QString& name, const QByteArray& bytes, const QString& verdict) {
    return QStringLiteral("<- %1 %2 | %3")
        .arg(name,
             bytes.isEmpty() ? QStringLiteral("-")
                             : QString::fromLatin1(bytes.toHex(' ').toUpper()),
             verdict);
}

} // namespace

// The tests go from the events a link reports, through the text line made from one event and its
// parsing, to a file written during an exchange. Qt Test runs a slot once for each row that the
// slot of the same name ending in _data adds.
class TraceTest : public QObject {
    Q_OBJECT
private slots:
    void openingIsTraced() {
        auto* port = new FakePhonePort;
        // The trace is set before Open here, because the opening itself is the event under test.
        PhoneLink link(port);
        QList<TraceEvent> events;
        link.SetTrace([&](const TraceEvent& event) { events.append(event); });
        link.Open(QStringLiteral("/dev/pts/7"));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].Direction, TraceDirection::Opened);
        QCOMPARE(events[0].Name, QString("/dev/pts/7"));
        QCOMPARE(events[0].Verdict, QString("57600,N,8,1"));
    }

    // One event per frame, however the reads cut it; bytes that form no frame on their own.
    void oneEventPerFrame_data() {
        QTest::addColumn<QueryDef>("query");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("timeoutMs"); // 0: untimed
        QTest::addColumn<FakePhonePort::Answer>("answer");
        QTest::addColumn<QStringList>("replies"); // the events after the request's own
        const QString info = QStringLiteral("BlockInfoQuery");
        const QString data = QStringLiteral("WBlockDataQuery");
        // The cut after two bytes falls inside the three-byte header, so not even the length can
        // be checked until the second read.
        QTest::newRow("a reply in pieces")
            << Info << InfoRequest << 0
            << FakePhonePort::Answer{Chunk{InfoReply.first(2)}, Chunk{InfoReply.sliced(2)}}
            << QStringList{Got(info, InfoReply, "ok")};
        // Header check and frame check are both right in these bytes (14 xor 02 is 16, and 32
        // closes the frame); the verdict comes from the sub-code 32 alone.
        QTest::newRow("no such block")
            << Info << InfoRequest << 0 << FakePhonePort::Answer{Chunk{Hex("1402163232")}}
            << QStringList{Got(info, Hex("1402163232"), "no such block")};
        QTest::newRow("wrong frame check")
            << Info << InfoRequest << 0 << FakePhonePort::Answer{Chunk{WithWrongCheck(InfoReply)}}
            << QStringList{Got(info, WithWrongCheck(InfoReply), "wrong frame check")};
        // The length byte 05 ends the frame after 3 + 5 = 8 bytes. The two EE behind it get an
        // event of their own, and they spoil the verdict of a frame whose own check is right.
        QTest::newRow("stray bytes behind the frame")
            << Info << InfoRequest << 0 << FakePhonePort::Answer{Chunk{InfoReply + Hex("EEEE")}}
            << QStringList{Got(info, InfoReply, "wrong frame check: bytes after the frame"),
                           Got(info, Hex("EEEE"), "stray bytes after the reply")};
        // The third byte should be 14 xor 05 = 11. The reply is given up on these three bytes, so
        // the second chunk must not appear in the trace.
        QTest::newRow("wrong header check")
            << Info << InfoRequest << 0
            << FakePhonePort::Answer{Chunk{Hex("140500")}, Chunk{Hex("05030001")}}
            << QStringList{Got(info, Hex("140500"), "wrong header check")};
        QTest::newRow("another sub-code")
            << Info << InfoRequest << 0 << FakePhonePort::Answer{Chunk{Frame(0x14, 0x06)}}
            << QStringList{Got(info, Frame(0x14, 0x06), "unexpected sub-code 0x06")};
        QTest::newRow("another command")
            << Info << InfoRequest << 0 << FakePhonePort::Answer{Chunk{Frame(0x15, 0x05)}}
            << QStringList{Got(info, Frame(0x15, 0x05), "unexpected command 0x15")};
        // One read holds two frames of five bytes each. They must be split by their lengths, and
        // the interim one must not end the wait for the real reply.
        QTest::newRow("interim and the reply in one read")
            << Data << DataRequest << 0 << FakePhonePort::Answer{Chunk{Interim + DataReply}}
            << QStringList{Got(data, Interim, "interim 0x50"), Got(data, DataReply, "ok")};
        // The same interim frame that WBlockDataQuery waits through is refused for this query.
        QTest::newRow("an interim reply to WBlockOKQuery fails")
            << Queries::WBlockOKQuery << WBlockOKRequest(42) << 0
            << FakePhonePort::Answer{Chunk{Interim}}
            << QStringList{Got("WBlockOKQuery", Interim, "unexpected sub-code 0x50")};
        QTest::newRow("no reply") << Info << InfoRequest << 0 << FakePhonePort::Answer{}
                                  << QStringList{Got(info, {}, "no reply within 200 ms")};
        // The length byte is among the four that came, so the verdict can name the full size of 3
        // + 5 = 8.
        QTest::newRow("a reply that stops short")
            << Info << InfoRequest << 0 << FakePhonePort::Answer{Chunk{InfoReply.first(4)}}
            << QStringList{Got(info, InfoReply.first(4), "incomplete: 4 of 8 bytes")};
        QTest::newRow("a timed query passed over")
            << Queries::NameQuery << ShortRequest(Queries::NameQuery) << 50
            << FakePhonePort::Answer{}
            << QStringList{Got("NameQuery", {}, "no reply within 50 ms")};
        QTest::newRow("a LinkQuery reply ending AB")
            << Queries::LinkQuery << ShortRequest(Queries::LinkQuery) << 50
            << FakePhonePort::Answer{Chunk{Hex("02020014AB")}}
            << QStringList{Got("LinkQuery", Hex("02020014AB"), "ends in AB, not AA")};
    }
    void oneEventPerFrame() {
        QFETCH(QueryDef, query);
        QFETCH(QByteArray, request);
        QFETCH(int, timeoutMs);
        QFETCH(FakePhonePort::Answer, answer);
        QFETCH(QStringList, replies);
        TracedLink f;
        f.port->QueueAnswer(answer);
        const auto check = [&query](const FrameReceiver& reply) {
            return ChecksummedProblem(reply, query);
        };
        // Many rows end in a link error. ErrorOf catches it and its result is dropped, since the
        // events alone are compared.
        ErrorOf([&] {
            if (timeoutMs)
                TimedRequest(*f.link, query, request, check);
            else
                Request(*f.link, query, request, check);
        });
        // The request's own event must come first and just once, also in the rows that fail.
        QCOMPARE(f.events, QStringList{Sent(QString::fromLatin1(query.Name), request)} + replies);
    }

    void bootBytesAreNamedByTheirStep() {
        TracedLink f;
        int probes = 0;
        // The first probe stays unanswered and the second gets A0. The image gets no answer
        // either; A5 comes only after the single byte FE.
        f.port->SetResponder([&](const QByteArray& written) -> FakePhonePort::Answer {
            if (written == Hex("55"))
                return ++probes < 2 ? FakePhonePort::Answer{} : FakePhonePort::Answer{{Hex("A0")}};
            return written == Hex("FE") ? FakePhonePort::Answer{{Hex("A5")}}
                                        : FakePhonePort::Answer{};
        });
        QCOMPARE(SendServiceBoot(*f.link), BootResult::Acknowledged);
        // A probe without an answer leaves no receive event, unlike a request that times out. The
        // 68 and the image are one event, the FE another. The extra parentheses keep the macro
        // from splitting the list at its commas.
        QCOMPARE(f.events, (QStringList{"-> BootProbe 55", "-> BootProbe 55", "<- BootProbe A0",
                                        Sent("ServiceBoot", Hex("68") + ServiceBootImage()),
                                        "-> ServiceBoot FE", "<- ServiceBoot A5"}));
    }

    // What the file holds reads back as it was written.
    void linesReadBack_data() {
        QTest::addColumn<TraceEvent>("event");
        QTest::addColumn<qint64>("previousMs");
        QTest::addColumn<QString>("line");
        // The second number is the gap to the event before: 1204 - 1192 = 12 ms, written +0.012.
        QTest::newRow("sent") << TraceEvent{TraceDirection::Sent, InfoRequest, 1204,
                                            "BlockInfoQuery"}
                              << qint64(1192)
                              << "    1.204    +0.012  ->  BlockInfoQuery             "
                                 "14 04 10 05 2A 00 2F";
        QTest::newRow("received with a verdict")
            << TraceEvent{TraceDirection::Received, InfoReply, 61234, "BlockInfoQuery", "ok"}
            << qint64(61230)
            << "   61.234    +0.004  <-  BlockInfoQuery             14 05 11 05 03 00 01 07  ok";
        // This name of 25 letters is followed by just two blanks, while BlockInfoQuery with 14
        // letters is padded with 13, so the bytes start in the same column.
        QTest::newRow("no bytes")
            << TraceEvent{TraceDirection::Received,
                          {},
                          5000,
                          "CollectEEFULLGarbageQuery",
                          "no reply within 5 s"}
            << qint64(0)
            << "    5.000    +5.000  <-  CollectEEFULLGarbageQuery  -  no reply within 5 s";
        QTest::newRow("a note")
            << TraceEvent{TraceDirection::Note,
                          {},
                          1254,
                          "BlockDataQuery",
                          "retry 1 of 4: frame check wrong"}
            << qint64(1204)
            << "    1.254    +0.050  --  BlockDataQuery             -  retry 1 of 4: frame check "
               "wrong";
    }
    void linesReadBack() {
        QFETCH(TraceEvent, event);
        QFETCH(qint64, previousMs);
        QFETCH(QString, line);
        QCOMPARE(TraceLineText(event, previousMs), line);
        const std::optional<TraceRecord> record = ParseTraceLine(line);
        // Checked before the fields are read, because the record is an optional and is empty for a
        // line that does not parse.
        QVERIFY(record);
        QCOMPARE(record->ElapsedMs, event.ElapsedMs);
        QCOMPARE(record->GapMs, event.ElapsedMs - previousMs);
        QCOMPARE(record->Direction, event.Direction);
        QCOMPARE(record->Name, event.Name);
        // The "-" written for an event without bytes has to come back as an empty array.
        QCOMPARE(record->Bytes, event.Bytes);
        QCOMPARE(record->Verdict, event.Verdict);
    }

    void headerReadsBack() {
        // The settings contain commas, which also separate the parts of the header line, so the
        // parser must not simply cut at each comma.
        const TraceHeader header{"dravemot-cli 1.0.0", "/dev/ttyUSB0", "57600,N,8,1",
                                 "2026-12-22 14:05:09"};
        const QString line = TraceHeaderLine(header);
        QCOMPARE(line, QString("# dravemot-cli 1.0.0 trace, port /dev/ttyUSB0, 57600,N,8,1, "
                               "opened 2026-12-22 14:05:09"));
        const auto read = ParseTraceHeader(line);
        QVERIFY(read);
        QCOMPARE(read->Program, header.Program);
        QCOMPARE(read->Port, header.Port);
        QCOMPARE(read->Settings, header.Settings);
        QCOMPARE(read->Opened, header.Opened);
    }

    void otherLinesAreNoTrace_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << "";
        // The rows from here on resemble trace lines but break the form: columns missing,
        // lower-case digits, an unknown direction mark, half a byte at the end, or the file's
        // header.
        QTest::newRow("the old per-read form") << "     0.201 -> 02 01 03 14";
        QTest::newRow("lower-case hex") << "    1.204    +0.012  ->  LinkQuery  02 01 03 1a";
        QTest::newRow("no direction") << "    1.204    +0.012  ==  LinkQuery  02 01 03 14";
        QTest::newRow("odd hex") << "    1.204    +0.012  ->  LinkQuery  02 01 03 1";
        QTest::newRow("a header") << "# dravemot 1.0.0 trace, port COM1, 57600,N,8,1, opened x";
    }
    void otherLinesAreNoTrace() {
        QFETCH(QString, line);
        QVERIFY(!ParseTraceLine(line));
    }

    void fileGetsHeaderAndLines() {
        QTemporaryDir dir;
        TraceFile trace;
        QString error;
        QVERIFY(trace.Open(dir.filePath("t.txt"), error));
        LinkFixture f;
        // Attached before Open, so that the opening event reaches the file and supplies the port
        // name for its header.
        trace.Attach(*f.link);
        f.link->Open(QStringLiteral("COM2"));
        f.port->QueueReply(InfoReply);
        f.link->ServiceExchange(InfoRequest, Info);
        // The trace is still open while the file is read through a second handle, so each line
        // must already have been written out, not left in a buffer.
        QFile file(dir.filePath("t.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        // Header, request and reply, then the empty string that split() yields after the last line
        // break.
        QCOMPARE(lines.size(), 4);
        const auto header = ParseTraceHeader(lines[0]);
        QVERIFY2(header, qPrintable(lines[0]));
        QCOMPARE(header->Port, QString("COM2"));
        QCOMPARE(ParseTraceLine(lines[1])->Bytes, InfoRequest);
        QCOMPARE(ParseTraceLine(lines[2])->Verdict, QString("ok"));
        QCOMPARE(lines[3], QString());

        // The missing parent folders make the open fail, and the message must start with the path
        // so that the user sees which file was meant.
        QVERIFY(!TraceFile().Open(dir.filePath("no/such/folder/t.txt"), error));
        QVERIFY2(error.startsWith(dir.filePath("no/such/folder/t.txt") + ": "), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TraceTest)

#include "tst_trace.moc"
