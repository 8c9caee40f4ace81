// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkTestSupport.h"
#include "Requests.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <thread>

using Chunk = FakePhonePort::Chunk;

namespace {
// Checks how a link sends one request and takes in its reply, over a fake port whose answers are
// queued beforehand as chunks with optional delays. An exchange writes the request, then waits
// with or without a time-out, and leaves its outcome in the receiver's status and buffer and in
// the time-out flag. Aborts, a lost port and a missing reply to a checked request come out as link
// errors instead. Such a failure stays with the link and blocks further sending until it is opened
// again.
const QueryDef& Name = Queries::NameQuery;
const QByteArray NameRequest = ShortRequest(Queries::NameQuery);

// Has to be called from a `_data` function, since it fills the table of the test about to run.
void AbortRows() {
    QTest::addColumn<bool>("otherThread");
    QTest::newRow("from the waiting thread") << false;
    QTest::newRow("from another thread") << true;
}

// Aborts the link's wait 5 ms from now; the thread, if any, is joined when the result goes.
constexpr int SoonMs = 5;
// The caller must keep the result in a named variable. A discarded one would join the thread at
// once, so the abort would come before the wait it should end. Declared after the fixture, it is
// also destroyed first, so the thread never outlives the link it uses.
std::unique_ptr<std::jthread> AbortSoon(LinkFixture& f, bool otherThread) {
    if (!otherThread) {
        // The port runs this callback during the link's own wait, so no second thread is involved
        // and there is nothing to join.
        f.port->At(SoonMs, [&f] { f.link->Abort(); });
        return nullptr;
    }
    return std::make_unique<std::jthread>([&f] {
        std::this_thread::sleep_for(std::chrono::milliseconds(SoonMs));
        f.link->Abort();
    });
}

// The NameQuery as a request with its checks.
void NameRequestOn(PhoneLink& link) {
    Request(link, Name, NameRequest,
            [](const FrameReceiver& reply) { return EchoedProblem(reply, Name); });
}
} // namespace

class ExchangeTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithLineSettings() {
        // The fixture hands over a link that is already open, so the settings can be read without
        // a call to `Open`.
        LiteralFixture f;
        QCOMPARE(f.port->Settings(), QString("57600,N,8,1"));
        QCOMPARE(f.port->PortName(), QString("COM1"));
        QVERIFY(f.link->IsOpen());
    }

    void openFailureNamesThePort() {
        auto* port = new FakePhonePort;
        PhoneLink link(port);
        // The first text becomes the error's message and the second its reason, which is read
        // separately below.
        port->FailOpenWith({"The port /dev/ttyUSB0 cannot be opened: access denied.",
                            "Only its owner (root) may open it."});
        EXPECT_LINK_ERROR(link.Open("/dev/ttyUSB0"),
                          "The port /dev/ttyUSB0 cannot be opened: access denied.",
                          LinkFailure::PortNotOpened);
        // Opens a second time to get at the error object; the fake goes on refusing, so the same
        // failure comes back.
        QCOMPARE(ErrorOf([&] { link.Open("/dev/ttyUSB0"); })->ReasonText(),
                 QString("Only its owner (root) may open it."));
        QVERIFY(port->Writes().isEmpty());
    }

    // The reply in pieces, each piece taken in by its own read.
    void chunkedReplies_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("buffer");
        // The second byte counts the bytes between itself and the closing one: 02 covers 0C and
        // 03, which makes 2 + 3 = 5 bytes in all.
        const QByteArray reply = Hex("0E020C0345");
        QList<QByteArray> bytewise;
        for (const char byte : reply)
            bytewise.append(QByteArray(1, byte));
        QTest::newRow("whole") << QList<QByteArray>{reply} << 1 << reply;
        QTest::newRow("one byte per read") << bytewise << 1 << reply;
        // Status 1 although the third byte is 0D, not 0C: a frame that is whole after a read
        // counts as complete, and its header is left to the caller's checks.
        QTest::newRow("wrong header in one read")
            << QList<QByteArray>{Hex("0E020D0345")} << 1 << Hex("0E020D0345");
        // Here the read ends inside the frame, so the header is looked at and the exchange stops
        // with status 2. The remaining two bytes never reach the buffer.
        QTest::newRow("wrong header seen after three bytes")
            << QList<QByteArray>{Hex("0E020D"), Hex("0345")} << 2 << Hex("0E020D");
        // Bytes behind the frame stay in the buffer, so code that uses it cannot take its size for
        // the frame's length.
        QTest::newRow("surplus in the same read")
            << QList<QByteArray>{Hex("0E020C03457788")} << 1 << Hex("0E020C03457788");
    }
    void chunkedReplies() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, status);
        QFETCH(QByteArray, buffer);
        LiteralFixture f;
        FakePhonePort::Answer answer;
        // One chunk for each piece makes the link take them in by separate reads; joined in one
        // chunk, the rows would no longer differ.
        for (const QByteArray& piece : pieces)
            answer.append(Chunk{piece});
        f.port->QueueAnswer(answer);
        f.link->ServiceExchange(NameRequest, Name);
        QCOMPARE(int(f.link->Receiver().Status), status);
        QCOMPARE(f.link->Receiver().Buffer, buffer);
        QCOMPARE(f.port->Writes(), QList<QByteArray>{NameRequest});
    }

    void timedWaits_data() {
        QTest::addColumn<FakePhonePort::Answer>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("timeoutFlag");
        const QByteArray reply = Hex("0E020C0745");
        QTest::newRow("in time") << FakePhonePort::Answer{Chunk{reply}} << 1 << false;
        QTest::newRow("no reply") << FakePhonePort::Answer{} << 0 << true;
        // A frame that has begun is waited for past the time-out, here for a rest delayed by 150
        // ms. The flag is set all the same, so a set flag does not mean that there is no reply.
        QTest::newRow("begun in time, ended after")
            << FakePhonePort::Answer{Chunk{reply.first(2)}, Chunk{reply.sliced(2), 150}} << 1
            << true;
        // The two bytes stay unfinished, so the wait for the rest must end too, with status 0.
        QTest::newRow("begun and stopped short")
            << FakePhonePort::Answer{Chunk{reply.first(2)}} << 0 << true;
    }
    void timedWaits() {
        QFETCH(FakePhonePort::Answer, answer);
        QFETCH(int, status);
        QFETCH(bool, timeoutFlag);
        LiteralFixture f;
        f.port->QueueAnswer(answer);
        // Passing the time-out is what makes the wait a timed one; without that argument the
        // exchange is untimed.
        f.link->ServiceExchange(NameRequest, Name, f.link->Bounds().QueryTimeoutMs);
        QCOMPARE(int(f.link->Receiver().Status), status);
        QCOMPARE(f.link->TimeoutFlag(), timeoutFlag);
    }

    void untimedWaitEndsAtItsBound_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("silence") << QByteArray();
        QTest::newRow("frame stops short") << Hex("0E020C07");
        // All five bytes arrive, yet a length of 0 never makes a complete frame, so the wait runs
        // to its bound as with silence.
        QTest::newRow("length byte 0") << Hex("0E000E0745");
    }
    void untimedWaitEndsAtItsBound() {
        QFETCH(QByteArray, reply);
        LiteralFixture f;
        f.port->QueueReply(reply);
        EXPECT_LINK_ERROR(NameRequestOn(*f.link), "Error №3 (NameQuery)...", LinkFailure::NoReply);
        // The failure can still be read from the link after the error has been caught. 200 ms is
        // the bound this fixture gives to untimed waits.
        QCOMPARE(f.link->Failure()->ReasonText(), QString("no reply within 200 ms"));
    }

    // Bytes that come between exchanges stay in the port; the next exchange takes them first.
    void bytesBetweenExchangesStartTheNextReply() {
        LiteralFixture f;
        f.port->Deliver(Hex("0E02"));
        QCOMPARE(f.port->Waiting(), Hex("0E02"));
        f.port->QueueReply(Hex("0C0745"));
        f.link->ServiceExchange(NameRequest, Name);
        // The two early bytes and the three queued ones form one five-byte frame. Emptying the
        // port before sending would lose its start and leave 0C0745.
        QCOMPARE(f.link->Receiver().Buffer, Hex("0E020C0745"));
        QCOMPARE(f.link->Receiver().Status, ReceiveStatus::Complete);
    }

    // Abort() comes from the waiting thread itself (a click handled during the wait) or from
    // another one (the session's thread is not the window's).
    void abortEndsTheWaitAndNothingMoreIsSent_data() { AbortRows(); }
    void abortEndsTheWaitAndNothingMoreIsSent() {
        QFETCH(bool, otherThread);
        LiteralFixture f;
        f.port->QueueSilence();
        // Started before the exchange because the exchange blocks; the short delay lets the wait
        // begin first.
        const auto aborting = AbortSoon(f, otherThread);
        EXPECT_LINK_ERROR(f.link->ServiceExchange(NameRequest, Name), "Error №3 (NameQuery)...",
                          LinkFailure::Aborted);
        // The second exchange asks for another query but reports the first one's failure, still
        // naming the NameQuery, and the single write shows that its request never went out.
        EXPECT_LINK_ERROR(f.link->ServiceExchange(ShortRequest(Queries::SWQuery), Queries::SWQuery),
                          "Error №3 (NameQuery)...", LinkFailure::Aborted);
        QCOMPARE(f.port->Writes().size(), 1);
    }

    void abortEndsAPause_data() { AbortRows(); }
    void abortEndsAPause() {
        QFETCH(bool, otherThread);
        LiteralFixture f;
        const auto aborting = AbortSoon(f, otherThread);
        // A pause sends nothing, so no answer is queued; the query passed in just supplies the
        // name in the error. Without the abort it would last 3000 ms.
        EXPECT_LINK_ERROR(f.link->TimedPause(3000, Queries::BootAcknowledgement),
                          "Error №2 (&HA5)...", LinkFailure::Aborted);
    }

    void portLostEndsTheWait() {
        LiteralFixture f;
        f.port->QueueSilence();
        // The loss comes during the wait, so the error names the port, and the reason kept with
        // the link names the query that was running.
        f.port->At(5, [&] { f.port->Lose("device removed"); });
        EXPECT_LINK_ERROR(f.link->ServiceExchange(NameRequest, Name),
                          "The connection to the phone was lost (COM1).", LinkFailure::PortLost);
        QCOMPARE(f.link->Failure()->ReasonText(), QString("during the NameQuery: device removed"));
    }

    // A timed query that had no byte in its time may still be answered, during the next wait.
    void lateReplyToTheTimedQueryBefore_data() {
        QTest::addColumn<QueryDef>("before");
        QTest::addColumn<bool>("beforeAnswered"); // in time
        QTest::addColumn<QueryDef>("now");
        QTest::addColumn<FakePhonePort::Answer>("answer");
        QTest::addColumn<QByteArray>("buffer");  // what the wait took in as its reply
        QTest::addColumn<QByteArray>("dropped"); // traced as dropped
        // Length 05 gives 8 bytes in all. This is how the end of a late frame is found when
        // another one follows in the same read.
        const QByteArray name = Hex("0E050B0741420043");
        const QByteArray sw = Hex("0E020C0345");
        const QByteArray maxId = Frame(0x14, 0x06, Hex("E803"));
        const QByteArray link = Hex("02020014AA");
        const QueryDef& Sw = Queries::SWQuery;
        const QueryDef& Link = Queries::LinkQuery;
        QTest::newRow("in a read of its own")
            << Name << false << Sw << FakePhonePort::Answer{Chunk{name}, Chunk{sw}} << sw << name;
        QTest::newRow("in one read with the reply")
            << Name << false << Sw << FakePhonePort::Answer{Chunk{name + sw}} << sw << name;
        // The reads bring 2, then 6 + 3, then 2 bytes. The middle one ends the late frame and
        // starts the reply, so its last three bytes must be kept when the late frame is dropped.
        QTest::newRow("in pieces, the reply right behind")
            << Name << false << Sw
            << FakePhonePort::Answer{Chunk{name.first(2)}, Chunk{name.sliced(2) + sw.first(3)},
                                     Chunk{sw.sliced(3)}}
            << sw << name;
        QTest::newRow("during an untimed block query")
            << Queries::LanguageGroupQuery << false << Queries::MaxBlockIdQuery
            << FakePhonePort::Answer{Chunk{Hex("0E040A09585900")}, Chunk{maxId}} << maxId
            << Hex("0E040A09585900");
        // Dropping the late frame must not count as an answer: the buffer ends up empty and the
        // time-out flag set.
        QTest::newRow("the only frame: the query times out")
            << Name << false << Sw << FakePhonePort::Answer{Chunk{name}} << QByteArray() << name;
        // Both queries are the same, so a late reply cannot be told from a new one and is taken as
        // the answer.
        QTest::newRow("LinkQuery: counts for the next try")
            << Link << false << Link << FakePhonePort::Answer{Chunk{link}} << link << QByteArray();
        // The frame matches neither query. Just a reply to the query before is dropped; others are
        // left for the caller to judge.
        QTest::newRow("a frame of another query stays")
            << Name << false << Sw << FakePhonePort::Answer{Chunk{Hex("0E040A09585900")}}
            << Hex("0E040A09585900") << QByteArray();
        // The first query was answered, so no reply is outstanding. The same bytes that are split
        // in the second row stay whole in the buffer here.
        QTest::newRow("after a reply in time nothing is dropped")
            << Name << true << Sw << FakePhonePort::Answer{Chunk{name + sw}} << name + sw
            << QByteArray();
    }
    void lateReplyToTheTimedQueryBefore() {
        QFETCH(QueryDef, before);
        QFETCH(bool, beforeAnswered);
        QFETCH(QueryDef, now);
        QFETCH(FakePhonePort::Answer, answer);
        QFETCH(QByteArray, buffer);
        QFETCH(QByteArray, dropped);
        LiteralFixture f;
        // Only a wait that must time out is given the short time; the others end on the reply,
        // however slowly a busy machine delivers it.
        LinkBounds bounds = f.link->Bounds();
        // This bound serves the untimed block query, which has no time-out of its own to lengthen.
        bounds.ReplyMs = 5000;
        f.link->SetBounds(bounds);
        // An empty expected buffer, or a first query left unanswered, calls for the 50 ms; the
        // rest may take up to 5000 ms but return as soon as the reply is in.
        const auto timeoutWhen = [&](bool timesOut) { return timesOut ? 50 : 5000; };
        QByteArray droppedBytes;
        f.link->SetTrace([&](const TraceEvent& event) {
            if (event.Verdict == QStringLiteral("late reply, dropped")) {
                droppedBytes += event.Bytes;
                // A mismatch leaves just this lambda, but it is still recorded as a failure of the
                // test. The event carries the name of the earlier query, not of the one now
                // waiting.
                QCOMPARE(event.Name, QString::fromLatin1(before.Name));
            }
        });
        if (beforeAnswered)
            f.port->QueueReply(Hex("0E050B0741420043"));
        else
            f.port->QueueSilence();
        // The first exchange sets the scene: run into its time-out, it leaves a reply outstanding,
        // which the second exchange may then meet.
        f.link->ServiceExchange(ShortRequest(before), before, timeoutWhen(!beforeAnswered));
        QCOMPARE(f.link->TimeoutFlag(), !beforeAnswered);
        f.port->QueueAnswer(answer);
        // The block query waits without a time-out, the others with theirs.
        const bool timed = now.Command != Queries::MaxBlockIdQuery.Command;
        const QByteArray request = timed ? ShortRequest(now) : ChecksummedRequest(now, {});
        f.link->ServiceExchange(
            request, now, timed ? std::optional(timeoutWhen(buffer.isEmpty())) : std::nullopt);
        QCOMPARE(f.link->Receiver().Buffer.toHex(' '), buffer.toHex(' '));
        // The flag is compared for timed waits alone, as an untimed one has no time-out to report.
        if (timed)
            QCOMPARE(f.link->TimeoutFlag(), buffer.isEmpty());
        QCOMPARE(droppedBytes.toHex(' '), dropped.toHex(' '));
    }

    void afterAFailureNothingIsSentUntilReopened() {
        LiteralFixture f;
        f.port->QueueSilence();
        // The missing reply becomes a failure here, after the one request that reaches the port.
        QVERIFY(ErrorOf([&] { NameRequestOn(*f.link); }));
        QVERIFY(ErrorOf([&] { f.link->ServiceExchange(NameRequest, Name); }));
        QCOMPARE(f.port->Writes().size(), 1);
        // Opening again clears the failure, and the next request goes out as the second write; the
        // one refused in between was never written.
        f.link->Open("COM1");
        QVERIFY(!f.link->Failure());
        f.port->QueueReply(Hex("0E020C0745"));
        f.link->ServiceExchange(NameRequest, Name);
        QCOMPARE(f.port->Writes().size(), 2);
    }
};

QTEST_GUILESS_MAIN(ExchangeTest)

#include "tst_exchange.moc"
