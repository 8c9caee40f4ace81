// SPDX-License-Identifier: GPL-3.0-or-later
// The retries of every request kind against a scripted phone: one spoiled reply is recovered
// by sending the same request again, the same fault on every try ends in the query's message
// with the number of tries, and without retries the first failure stands with today's traffic.
#include "BlockCommands.h"
#include "BlockPhone.h"
#include "Identification.h"
#include "Requests.h"

#include <QHash>
#include <QObject>

using Answer = FakePhonePort::Answer;
using Chunk = FakePhonePort::Chunk;

namespace {

enum class Fault { FrameCheck, Header, SubCode, LostByte, BrokenOff, NoReply };
enum class When { Once, EveryTry, OnceWithoutRetries };

// One request kind: how to run the command that sends it, and the phone's good answers to it
// and to the other requests the command sends.
struct Kind {
    const char* Name;
    QueryDef Query;
    QByteArray Request;
    std::function<void(PhoneLink&)> Run;
    bool Timed = false;       // a timed identification query
    bool FrameChecked = true; // its replies' frame check is tested
};

const QByteArray LinkReply = Hex("02020014AA");
const QByteArray ChipsetReply = Frame(0x05, 0x21, Hex("3412"));
const QByteArray NameReply = Hex("0E050B0741420043"); // "AB"
const QByteArray SwReply = Hex("0E020C0345");         // 45
const QByteArray GroupReply = Hex("0E040A09585900");  // "XY"
const EepromBlock Written{42, Hex("AABBCC"), 4};

// What a sound phone answers.
QHash<QByteArray, QByteArray> GoodReplies() {
    return {
        {ShortRequest(Queries::LinkQuery), LinkReply},
        {ShortRequest(Queries::ChipsetQuery), ChipsetReply},
        {ShortRequest(Queries::NameQuery), NameReply},
        {ShortRequest(Queries::SWQuery), SwReply},
        {ShortRequest(Queries::LanguageGroupQuery), GroupReply},
        {MaxBlockIdRequest(false), Frame(0x14, 0x06, Hex("E803"))},
        {BlockInfoRequest(42), Frame(0x14, 0x05, Hex("0300 04"))},
        {BlockDataRequest(42, 0, 3), Frame(0x14, 0x04, Hex("AABBCC"))},
        {ChecksummedRequest(Queries::CollectEEFULLGarbageQuery, {}), Frame(0x14, 0x1B)},
        {ChecksummedRequest(Queries::EraseEEPQuery, {}), Frame(0x14, 0x09)},
        {WBlockInfoRequest(42, 3, 4), Frame(0x14, 0x01)},
        {WBlockDataRequest(42, 0, Hex("AABBCC")), Frame(0x14, 0x02)},
        {WBlockOKRequest(42), Frame(0x14, 0x03)},
    };
}

QList<Kind> Kinds() {
    const auto identify = [](PhoneLink& link) {
        PhoneIdentity identity;
        IdentifyPhone(link, identity);
    };
    const auto read = [](PhoneLink& link) { ReadPhoneBlock(link, 42); };
    const auto write = [](PhoneLink& link) { WritePhoneBlock(link, Written); };
    return {
        {"MaxBlockIdQuery", Queries::MaxBlockIdQuery, MaxBlockIdRequest(false),
         [](PhoneLink& link) { MaxBlockIdQuery(link, false); }},
        {"BlockInfoQuery", Queries::BlockInfoQuery, BlockInfoRequest(42), read},
        {"BlockDataQuery", Queries::BlockDataQuery, BlockDataRequest(42, 0, 3), read},
        {"CollectEEFULLGarbageQuery", Queries::CollectEEFULLGarbageQuery,
         ChecksummedRequest(Queries::CollectEEFULLGarbageQuery, {}), CollectEEFULLGarbageQuery},
        {"EraseEEPQuery", Queries::EraseEEPQuery, ChecksummedRequest(Queries::EraseEEPQuery, {}),
         EraseEEPQuery},
        {"WBlockInfoQuery", Queries::WBlockInfoQuery, WBlockInfoRequest(42, 3, 4), write},
        {"WBlockDataQuery", Queries::WBlockDataQuery, WBlockDataRequest(42, 0, Hex("AABBCC")),
         write},
        {"ChipsetQuery", Queries::ChipsetQuery, ShortRequest(Queries::ChipsetQuery), identify,
         false, false},
        {"NameQuery", Queries::NameQuery, ShortRequest(Queries::NameQuery), identify, true, false},
        {"SWQuery", Queries::SWQuery, ShortRequest(Queries::SWQuery), identify, true, false},
    };
}

// The good reply spoiled by the fault, as the line delivers it.
Answer Spoiled(const QByteArray& good, Fault fault, bool frameChecked) {
    QByteArray bytes = good;
    switch (fault) {
    case Fault::FrameCheck:
        return {Chunk{WithWrongCheck(good)}};
    case Fault::Header:
        // The rest comes later, so the wrong header is seen before a completion hides it.
        bytes[2] = char(~quint8(bytes[2]));
        return {Chunk{bytes.first(3)}, Chunk{bytes.sliced(3), 5}};
    case Fault::SubCode:
        bytes[3] = char(quint8(bytes[3]) + 1);
        if (frameChecked)
            bytes.back() = char(XorCheck(bytes.chopped(1)));
        return {Chunk{bytes}};
    case Fault::LostByte:
        bytes.remove(qMin<qsizetype>(4, bytes.size() - 1), 1);
        return {Chunk{bytes}};
    case Fault::BrokenOff:
        return {Chunk{bytes.first(3)}};
    case Fault::NoReply:
        return {};
    }
    return {};
}

QString ReasonOf(Fault fault, const QByteArray& good, int noReplyMs, bool retrying) {
    const QString within = QStringLiteral("no reply within %1 ms").arg(noReplyMs);
    switch (fault) {
    case Fault::FrameCheck:
        return QStringLiteral("frame check wrong");
    case Fault::Header:
        return QStringLiteral("header check wrong");
    case Fault::SubCode:
        return QStringLiteral("unexpected command or sub-code");
    case Fault::LostByte:
        return retrying ? QStringLiteral("reply broken off: %1 of %2 bytes")
                              .arg(good.size() - 1)
                              .arg(good.size())
                        : within;
    case Fault::BrokenOff:
        return retrying ? QStringLiteral("reply broken off: 3 of %1 bytes").arg(good.size())
                        : within;
    case Fault::NoReply:
        return within;
    }
    return {};
}

const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::FrameCheck:
        return "frame check";
    case Fault::Header:
        return "header";
    case Fault::SubCode:
        return "sub-code";
    case Fault::LostByte:
        return "a lost byte";
    case Fault::BrokenOff:
        return "broken off";
    case Fault::NoReply:
        return "no reply";
    }
    return "";
}

// A phone that spoils the reply to one request (its first, or every one) and answers the rest.
struct SpoilingPhone {
    QByteArray Target;
    Answer Fault;
    bool Always = false;
    int Asked = 0;
    QHash<QByteArray, QByteArray> Good = GoodReplies();

    Answer Reply(const QByteArray& request) {
        if (request == Target && (Always || ++Asked == 1)) {
            Asked = qMax(Asked, 1);
            return Fault;
        }
        const auto good = Good.constFind(request);
        return good == Good.cend() ? Answer{} : Answer{Chunk{*good}};
    }
};

QStringList NotesOf(const QList<TraceEvent>& events) {
    QStringList notes;
    for (const TraceEvent& event : events) {
        if (event.Direction == TraceDirection::Note)
            notes.append(event.Verdict);
    }
    return notes;
}

} // namespace

class RetriesTest : public QObject {
    Q_OBJECT
private slots:
    void requestKinds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<When>("when");
        const QList<Kind> kinds = Kinds();
        const Fault faults[] = {Fault::FrameCheck, Fault::Header,    Fault::SubCode,
                                Fault::LostByte,   Fault::BrokenOff, Fault::NoReply};
        const QPair<When, const char*> whens[] = {{When::Once, "recovered"},
                                                  {When::EveryTry, "every try"},
                                                  {When::OnceWithoutRetries, "retries 0"}};
        for (int k = 0; k < kinds.size(); ++k) {
            for (const Fault fault : faults) {
                // Identification replies carry no frame check that is tested.
                if (fault == Fault::FrameCheck && !kinds[k].FrameChecked)
                    continue;
                for (const auto& [when, name] : whens)
                    QTest::newRow(
                        qPrintable(QStringLiteral("%1, %2, %3")
                                       .arg(QLatin1String(kinds[k].Name),
                                            QLatin1String(FaultName(fault)), QLatin1String(name))))
                        << k << fault << when;
            }
        }
    }
    void requestKinds() {
        QFETCH(int, kind);
        QFETCH(Fault, fault);
        QFETCH(When, when);
        const Kind row = Kinds().at(kind);
        const bool retrying = when != When::OnceWithoutRetries;
        LinkFixture f(retrying ? TestBounds() : LiteralBounds());
        QList<TraceEvent> events;
        f.link->SetTrace([&](const TraceEvent& event) { events.append(event); });
        SpoilingPhone phone;
        phone.Target = row.Request;
        const QByteArray good = phone.Good.value(row.Request);
        phone.Fault = Spoiled(good, fault, row.FrameChecked);
        phone.Always = when == When::EveryTry;
        f.port->SetResponder([&](const QByteArray& request) { return phone.Reply(request); });
        const auto error = ErrorOf([&] { row.Run(*f.link); });
        const qsizetype sent = f.port->Writes().count(row.Request);

        // A timed query without a reply in its time is not there: passed over, not asked again.
        if (row.Timed && fault == Fault::NoReply) {
            QVERIFY2(!error, error ? error->what() : "");
            QCOMPARE(sent, 1);
            QVERIFY(NotesOf(events).isEmpty());
            return;
        }
        // A try that has others after it waits less for its reply than the last one.
        const LinkBounds& bounds = f.link->Bounds();
        const int noReplyMs = row.Timed ? bounds.ReplyMs
                              : when == When::Once && !row.Query.Slow
                                  ? bounds.FirstByteMs
                                  : f.link->ReplyBoundMs(row.Query);
        const QString reason = ReasonOf(fault, good, noReplyMs, retrying);
        switch (when) {
        case When::Once:
            QVERIFY2(!error, error ? error->what() : "");
            QCOMPARE(sent, 2);
            QCOMPARE(f.link->CommandCounts().Retries, 1);
            QCOMPARE(NotesOf(events), QStringList{QStringLiteral("retry 1 of 4: ") + reason});
            break;
        case When::EveryTry:
            QVERIFY(error);
            QCOMPARE(error->Message(), ErrorText(row.Query));
            QCOMPARE(error->ReasonText(), reason + QStringLiteral(", 5 tries"));
            QCOMPARE(sent, 5);
            QCOMPARE(f.link->CommandCounts().Retries, 4);
            break;
        case When::OnceWithoutRetries:
            QVERIFY(error);
            QCOMPARE(error->Message(), ErrorText(row.Query));
            QCOMPARE(error->ReasonText(), reason);
            // Today's traffic: everything up to the failing request, once, then nothing.
            QCOMPARE(sent, 1);
            QCOMPARE(f.port->Writes().last(), row.Request);
            QCOMPARE(f.link->CommandCounts().Retries, 0);
            QVERIFY(NotesOf(events).isEmpty());
            break;
        }
    }

    // A WBlockOKQuery whose reply is lost leaves open whether the block was stored: asked once
    // more, then the block is read back, and written again only when it is not as sent.
    void lostOkReply_data() {
        QTest::addColumn<int>("lostReplies");
        QTest::addColumn<bool>("reached"); // the OKs whose replies were lost reached the phone
        QTest::addColumn<QStringList>("requests"); // by sub-code, in order
        QTest::addColumn<int>("retries");
        QTest::newRow("one lost: asked once more")
            << 1 << true << QStringList{"01", "02", "03", "03"} << 1;
        QTest::newRow("two lost, stored: read back and kept")
            << 2 << true << QStringList{"01", "02", "03", "03", "05", "04"} << 1;
        QTest::newRow("two lost, not stored: read back and written again")
            << 2 << false << QStringList{"01", "02", "03", "03", "05", "01", "02", "03"} << 2;
    }
    void lostOkReply() {
        QFETCH(int, lostReplies);
        QFETCH(bool, reached);
        QFETCH(QStringList, requests);
        QFETCH(int, retries);
        LinkFixture f;
        BlockPhone phone;
        int oks = 0;
        f.port->SetResponder([&](const QByteArray& request) -> Answer {
            const bool ok = (quint8(request[3]) & 0x0F) == 0x03;
            if (!ok || ++oks > lostReplies)
                return phone.Answer(request);
            if (reached)
                phone.Answer(request); // stored, and the reply lost on the way back
            else
                phone.Commands.append(Hex("03")); // lost on the way to the phone
            return {};
        });
        WritePhoneBlock(*f.link, Written);
        QCOMPARE(phone.Blocks.value(42), Written);
        QStringList sent;
        for (const QByteArray& sub : phone.Commands)
            sent.append(QString::fromLatin1(sub.toHex().toUpper()));
        QCOMPARE(sent, requests);
        QCOMPARE(f.link->CommandCounts().Retries, retries);
    }

    void okReplyLostEveryTime() {
        LinkFixture f;
        BlockPhone phone;
        f.port->SetResponder([&](const QByteArray& request) -> Answer {
            const Answer answer = phone.Answer(request);
            return (quint8(request[3]) & 0x0F) == 0x03 ? Answer{} : answer;
        });
        // The phone stores it, but the block read back is another: the write is never sure.
        phone.OnRequest = [&](quint8 subCode) {
            if (subCode == 0x05 && phone.Blocks.contains(42))
                phone.Blocks[42].BlockVer = 9;
        };
        EXPECT_LINK_ERROR(WritePhoneBlock(*f.link, Written), "Error №17 (WBlockOKQuery)...",
                          LinkFailure::NoReply);
        QCOMPARE(f.link->Failure()->ReasonText(), QString("no reply within 200 ms, 10 tries"));
        QCOMPARE(phone.Commands.count(Hex("01")), 5);
    }

    // The retry count is per request: interim replies are waited through, and a broken reply
    // after them sends the request again.
    void interimThenBrokenReply() {
        LinkFixture f;
        int infos = 0;
        BlockPhone phone;
        f.port->SetResponder([&](const QByteArray& request) -> Answer {
            const Answer answer = phone.Answer(request);
            if ((quint8(request[3]) & 0x0F) == 0x01 && ++infos == 1)
                return {Chunk{Frame(0x14, 0x50), 5}, Chunk{Frame(0x14, 0x50), 5},
                        Chunk{Frame(0x14, 0x01).first(3), 5}};
            return answer;
        });
        WritePhoneBlock(*f.link, Written);
        QCOMPARE(infos, 2);
        QCOMPARE(f.link->CommandCounts().Retries, 1);
        QCOMPARE(phone.Blocks.value(42), Written);
    }

    // A reply that comes only after its request was sent again is taken for that one; the
    // second reply behind it must not be taken for the next piece, which would read the same
    // frame for other bytes.
    void lateReplyIsNotTakenForTheNextPiece() {
        LinkFixture f;
        BlockPhone phone;
        phone.Blocks[42] = Block(42, 45);
        int firstPieces = 0;
        // On a line the second reply queues behind the late first one, ahead of the next.
        f.port->SetResponder([&](const QByteArray& request) -> Answer {
            Answer answer = phone.Answer(request);
            if (request == BlockDataRequest(42, 0, 30))
                answer.first().DelayMs =
                    ++firstPieces == 1 ? f.link->Bounds().FirstByteMs + 30 : 40;
            else if (request == BlockDataRequest(42, 30, 15))
                answer.first().DelayMs = 20;
            return answer;
        });
        const auto block = ReadPhoneBlock(*f.link, 42);
        QCOMPARE(block, std::optional(phone.Blocks[42]));
        QCOMPARE(firstPieces, 2);
    }

    // Whatever waits in the port before a request is no part of its reply.
    void strayBytesBeforeARequestAreDropped() {
        LinkFixture f;
        f.port->Deliver(Frame(0x14, 0x06, Hex("0100")));
        f.port->QueueReply(Frame(0x14, 0x06, Hex("E803")));
        QCOMPARE(MaxBlockIdQuery(*f.link, false), qint16(1000));
        QCOMPARE(f.link->CommandCounts().Retries, 0);
    }

    // A query answered late in every try is passed over, as a query without a reply.
    void timedQueryLateEveryTime() {
        LinkFixture f;
        SpoilingPhone phone;
        phone.Target = ShortRequest(Queries::NameQuery);
        phone.Fault = {Chunk{NameReply.first(2)}, Chunk{NameReply.sliced(2), 20}};
        phone.Always = true;
        LinkBounds bounds = f.link->Bounds();
        bounds.QueryTimeoutMs = 10;
        bounds.BrokenReplyGapMs = 200; // the 20 ms before the rest is no break
        f.link->SetBounds(bounds);
        f.port->SetResponder([&](const QByteArray& request) { return phone.Reply(request); });
        PhoneIdentity identity{"OLD", 0, {}, 0};
        QCOMPARE(IdentifyPhone(*f.link, identity), IdentifyResult::Identified);
        QCOMPARE(identity.PhoneName, QString("OLD"));
        QCOMPARE(f.port->Writes().count(ShortRequest(Queries::NameQuery)), 5);
    }

    void countsAndWords_data() {
        QTest::addColumn<int>("exchanges");
        QTest::addColumn<int>("retries");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<bool>("unreliable");
        QTest::newRow("none") << 300 << 0 << "" << false;
        QTest::newRow("one") << 300 << 1 << "1 request repeated after line errors" << false;
        QTest::newRow("two in a hundred")
            << 150 << 3 << "3 requests repeated after line errors" << false;
        QTest::newRow("more than two in a hundred")
            << 149 << 3 << "3 requests repeated after line errors" << true;
        QTest::newRow("many, but too few to tell") << 20 << 2
                                                   << "2 requests repeated after line "
                                                      "errors"
                                                   << false;
    }
    void countsAndWords() {
        QFETCH(int, exchanges);
        QFETCH(int, retries);
        QFETCH(QString, repeated);
        QFETCH(bool, unreliable);
        const LinkCounts counts{exchanges, retries, retries};
        QCOMPARE(RepeatedText(counts), repeated);
        QCOMPARE(LineUnreliable(counts), unreliable);
    }
};

QTEST_GUILESS_MAIN(RetriesTest)
#include "tst_retries.moc"
