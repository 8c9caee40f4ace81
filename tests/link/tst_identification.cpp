// SPDX-License-Identifier: GPL-3.0-or-later
#include "Identification.h"
#include "LinkTestSupport.h"
#include "Requests.h"

#include <QHash>
#include <QObject>

using Answer = FakePhonePort::Answer;
using Chunk = FakePhonePort::Chunk;

namespace {
// Drives the identification against a fake phone whose answers are keyed by the exact request
// bytes. IdentFixture plugs an IdentPhone into the port; a test swaps the answers of one request,
// runs IdentifyPhone and then looks at the result, the identity and the requests written. The link
// query is tried up to five times, the chipset query must be answered, and the name, SW and
// language group queries may be met with silence.
const QByteArray LinkRequest = ShortRequest(Queries::LinkQuery);
const QByteArray ChipsetRequest = ShortRequest(Queries::ChipsetQuery);
const QByteArray NameRequest = ShortRequest(Queries::NameQuery);
const QByteArray SwRequest = ShortRequest(Queries::SWQuery);
const QByteArray GroupRequest = ShortRequest(Queries::LanguageGroupQuery);

// 02 ^ 02 gives the header check 00. The closing AA is part of what makes this reply good:
// linkQueryTries sends AB there and the try fails.
const QByteArray GoodLink = Hex("02020014AA");
// The chipset word comes low byte first: 34 12 is 0x1234.
const QByteArray GoodChipset = Frame(0x05, 0x21, Hex("3412")); // 4660
const QByteArray GoodName = Hex("0E050B0741420043");           // "AB"
const QByteArray GoodSw = Hex("0E020C0345");                   // 45
const QByteArray GoodGroup = Hex("0E040A09585900");            // "XY"

// A phone in service mode: each request has its list of answers, one per time it is asked
// (the last one repeats).
struct IdentPhone {
    // A request given an empty list is met with silence and not counted in asked. An empty Answer
    // inside a list is silence too, but it counts as one ask.
    QHash<QByteArray, QList<Answer>> answers{
        {LinkRequest, {{Chunk{GoodLink}}}},   {ChipsetRequest, {{Chunk{GoodChipset}}}},
        {NameRequest, {{Chunk{GoodName}}}},   {SwRequest, {{Chunk{GoodSw}}}},
        {GroupRequest, {{Chunk{GoodGroup}}}},
    };
    QHash<QByteArray, int> asked;

    // The returned function holds this, so the phone must stay where it is while the port can call
    // it.
    FakePhonePort::Responder Responder() {
        return [this](const QByteArray& written) -> Answer {
            const QList<Answer>& list = answers[written];
            if (list.isEmpty())
                return {};
            // The index is the count before this ask. With two answers, asks 0 and 1 take them,
            // and ask 2 falls past the end, so value() gives the last one again.
            const int index = asked[written]++;
            return list.value(index, list.back());
        };
    }
};

// The literal protocol's rules of time, unless told otherwise.
struct IdentFixture : LinkFixture {
    IdentPhone phone;
    explicit IdentFixture(const LinkBounds& bounds = LiteralBounds()) : LinkFixture(bounds) {
        port->SetResponder(phone.Responder());
    }
};
} // namespace

class IdentificationTest : public QObject {
    Q_OBJECT
private slots:
    void goodPhone() {
        IdentFixture f;
        PhoneIdentity identity;
        QCOMPARE(IdentifyPhone(*f.link, identity), IdentifyResult::Identified);
        // The whole list of writes is compared, so the order of the five queries and the absence
        // of repeats count too.
        QCOMPARE(f.port->Writes(), (QList<QByteArray>{LinkRequest, ChipsetRequest, NameRequest,
                                                      SwRequest, GroupRequest}));
        QCOMPARE(identity.ChipsetId, quint16(4660));
        QCOMPARE(identity.PhoneName, QString("AB"));
        QCOMPARE(identity.SwVersion, quint16(45));
        QCOMPARE(identity.LanguageGroup, QString("XY"));
    }

    void linkQueryTries_data() {
        QTest::addColumn<QList<Answer>>("linkAnswers");
        QTest::addColumn<int>("tries");
        QTest::addColumn<bool>("identified");
        // The first two bytes come at once and the other three after a delay of 150, too late, so
        // the try fails although the bytes are right.
        const Answer late{Chunk{GoodLink.first(2)}, Chunk{GoodLink.sliced(2), 150}};
        const Answer wrongEnd{Chunk{Hex("020200 14AB")}};
        QTest::newRow("two time-outs, then good")
            << QList<Answer>{{}, {}, {Chunk{GoodLink}}} << 3 << true;
        QTest::newRow("five replies ending in AB") << QList<Answer>{wrongEnd} << 5 << false;
        QTest::newRow("five replies completed late") << QList<Answer>{late} << 5 << false;
        QTest::newRow("wrong sub-code, then good")
            << QList<Answer>{{Chunk{Hex("020200 15AA")}}, {Chunk{GoodLink}}} << 2 << true;
        QTest::newRow("good on the fifth")
            << QList<Answer>{wrongEnd, wrongEnd, wrongEnd, wrongEnd, {Chunk{GoodLink}}} << 5
            << true;
    }
    void linkQueryTries() {
        QFETCH(QList<Answer>, linkAnswers);
        QFETCH(int, tries);
        QFETCH(bool, identified);
        IdentFixture f;
        f.phone.answers[LinkRequest] = linkAnswers;
        PhoneIdentity identity;
        const IdentifyResult result = IdentifyPhone(*f.link, identity);
        QCOMPARE(result, identified ? IdentifyResult::Identified : IdentifyResult::NoLink);
        QCOMPARE(f.phone.asked[LinkRequest], tries);
        // Once the link query has failed five times the identification ends, and the chipset is
        // not asked for.
        QCOMPARE(f.phone.asked[ChipsetRequest], identified ? 1 : 0);
        QCOMPARE(f.port->Writes().first(tries), QList<QByteArray>(tries, LinkRequest));
    }

    // The word is unsigned: 00 80 is 0x8000, 32768, where a signed 16-bit value would give -32768.
    void chipsetValue_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("chipset");
        QTest::newRow("34 12") << Hex("3412") << 4660;
        QTest::newRow("00 00") << Hex("0000") << 0;
        QTest::newRow("00 80 kept unsigned") << Hex("0080") << 32768;
        QTest::newRow("FF FF") << Hex("FFFF") << 65535;
    }
    void chipsetValue() {
        QFETCH(QByteArray, value);
        QFETCH(int, chipset);
        IdentFixture f;
        f.phone.answers[ChipsetRequest] = {{Chunk{Frame(0x05, 0x21, value)}}};
        PhoneIdentity identity;
        IdentifyPhone(*f.link, identity);
        QCOMPARE(int(identity.ChipsetId), chipset);
    }

    // The header row has 05 ^ 04 = 01 but carries 02. The SW row answers with command 05 in place
    // of 0E under a correct header check, and the name and language group rows have a wrong
    // sub-code.
    void wrongReplies_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<LinkFailure>("reason");
        QTest::newRow("ChipsetQuery sub-code 22")
            << ChipsetRequest << Frame(0x05, 0x22, Hex("3412")) << "Error №2 (ChipsetQuery)..."
            << LinkFailure::UnexpectedReply;
        QTest::newRow("ChipsetQuery header")
            << ChipsetRequest << Hex("05040221341299") << "Error №2 (ChipsetQuery)..."
            << LinkFailure::HeaderCheckWrong;
        QTest::newRow("name") << NameRequest << Hex("0E020C0841") << "Error №3 (NameQuery)..."
                              << LinkFailure::UnexpectedReply;
        QTest::newRow("SW") << SwRequest << Hex("05020703 45") << "Error №13 (SWQuery)..."
                            << LinkFailure::UnexpectedReply;
        QTest::newRow("language group")
            << GroupRequest << Hex("0E020C0741") << "Error №12 (NameQuery)..."
            << LinkFailure::UnexpectedReply;
    }
    void wrongReplies() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(LinkFailure, reason);
        IdentFixture f;
        // The header check is seen when the rest of the frame comes later.
        f.phone.answers[request] = {{Chunk{reply.first(3)}, Chunk{reply.sliced(3), 20}}};
        PhoneIdentity identity;
        EXPECT_LINK_ERROR(IdentifyPhone(*f.link, identity), message, reason);
        // The failing request is the last one written, so the queries that would follow it are not
        // sent.
        QCOMPARE(f.port->Writes().back(), request);
    }

    // Passed over without a word; the value of an earlier identification stays.
    void timedOutQueriesAreSkipped_data() {
        // A wrong name that completes in time is an error in wrongReplies; completed after 150 it
        // is passed over like silence.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<Answer>("answer");
        QTest::newRow("no name") << NameRequest << Answer{};
        QTest::newRow("good name, completed late")
            << NameRequest << Answer{Chunk{GoodName.first(1)}, Chunk{GoodName.sliced(1), 150}};
        QTest::newRow("wrong name, completed late")
            << NameRequest << Answer{Chunk{Hex("0E")}, Chunk{Hex("020C0841"), 150}};
        QTest::newRow("no SW") << SwRequest << Answer{};
        QTest::newRow("no language group") << GroupRequest << Answer{};
    }
    void timedOutQueriesAreSkipped() {
        QFETCH(QByteArray, request);
        QFETCH(Answer, answer);
        IdentFixture f;
        f.phone.answers[request] = {answer};
        // The old values differ from what the phone sends, which shows the fields that were
        // written and the one that was left.
        PhoneIdentity identity{"OLD", 7, "OLDGROUP", 1};
        QCOMPARE(IdentifyPhone(*f.link, identity), IdentifyResult::Identified);
        QCOMPARE(identity.PhoneName, QString(request == NameRequest ? "OLD" : "AB"));
        QCOMPARE(identity.SwVersion, quint16(request == SwRequest ? 7 : 45));
        QCOMPARE(identity.LanguageGroup, QString(request == GroupRequest ? "OLDGROUP" : "XY"));
        QCOMPARE(f.port->Writes().size(), 5);
    }

    // The header announces 3 + 5 = 8 bytes and four come. A reply begun and not finished fails,
    // while silence to the same query is skipped.
    void nameReplyThatStopsShortFails() {
        IdentFixture f;
        f.phone.answers[NameRequest] = {{Chunk{GoodName.first(4)}}};
        PhoneIdentity identity;
        EXPECT_LINK_ERROR(IdentifyPhone(*f.link, identity), "Error №3 (NameQuery)...",
                          LinkFailure::NoReply);
    }

    // The empty list means silence. Unlike the three queries after it, the chipset query may not
    // go unanswered.
    void chipsetWithoutReplyRunsIntoItsBound() {
        IdentFixture f;
        f.phone.answers[ChipsetRequest] = {};
        PhoneIdentity identity;
        EXPECT_LINK_ERROR(IdentifyPhone(*f.link, identity), "Error №2 (ChipsetQuery)...",
                          LinkFailure::NoReply);
    }

    // The bytes must have left the port before it is closed, or the phone could miss the request.
    void exitSendsTheRequestAndCloses() {
        LinkFixture f;
        ExitServiceMode(*f.link);
        QCOMPARE(f.port->Writes(), QList<QByteArray>{Hex("0E010F04")});
        QVERIFY(f.port->WaitedUntilSent());
        QVERIFY(!f.link->IsOpen());
    }

    // No answer is set up, so the first request fails, and ErrorOf confirms this before the exit
    // is tried. The link then closes without an exit request on the line.
    void exitAfterAFailureSendsNothing() {
        LiteralFixture f;
        QVERIFY(ErrorOf([&] {
            Request(*f.link, Queries::ChipsetQuery, ChipsetRequest, [](const FrameReceiver& reply) {
                return EchoedProblem(reply, Queries::ChipsetQuery);
            });
        }));
        ExitServiceMode(*f.link);
        QCOMPARE(f.port->Writes(), QList<QByteArray>{ChipsetRequest});
        QVERIFY(!f.link->IsOpen());
    }
};

QTEST_GUILESS_MAIN(IdentificationTest)

#include "tst_identification.moc"
