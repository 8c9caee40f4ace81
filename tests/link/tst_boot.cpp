// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkTestSupport.h"
#include "ServiceBoot.h"

#include <QObject>

namespace {
// Drives the sending of the service boot image against a scripted port, comparing what was written
// and how the call ended. A responder plays the phone: it sees each write and gives back the bytes
// to be read next. The order under test is probes until the boot loader answers, then the image,
// then the check byte, then one acknowledgement byte. Around that order the tests vary silence,
// refusal, stopping, aborting and a phone that is in service mode already. Fixtures are built anew
// in each test, so no port state passes from one to the next.
const QByteArray ProbeByte = Hex("55");
const QByteArray CheckByte = Hex("FE");

// A boot loader that answers probe number `answerOn` (1-based) with `answer` to each probe
// from then on, and `ack` to the check byte.
FakePhonePort::Responder BootLoader(int answerOn, QList<QByteArray> answers, QByteArray ack) {
    // The count lives on the heap because the lambda captures by value and its copies are const.
    // Through the pointer it can still be raised, and copies of the responder share one count.
    auto probes = std::make_shared<int>(0);
    return [=](const QByteArray& written) -> FakePhonePort::Answer {
        if (written == ProbeByte) {
            // With `answerOn` 3 the first three probes give -2, -1 and 0, so two go unanswered and
            // the third gets the first entry of the list.
            const int index = ++*probes - answerOn;
            if (index < 0)
                return {};
            return {{answers.value(index, answers.back())}};
        }
        if (written == CheckByte)
            return {{ack}};
        // The image lands here, as a boot loader says nothing until the check byte has come.
        return {};
    };
}

const QByteArray LinkRequest = ShortRequest(Queries::LinkQuery);
const QByteArray LinkReply = Hex("02020014AA");
// The leading 68 belongs to the same write as the image, so comparisons with the port's writes
// have to use the joined bytes.
const QByteArray Image = Hex("68") + ServiceBootImage();

// Counts whole writes equal to the probe; a 55 inside the image does not add to it.
int ProbeCount(const FakePhonePort& port) {
    return int(std::count(port.Writes().begin(), port.Writes().end(), ProbeByte));
}
} // namespace

class BootTest : public QObject {
    Q_OBJECT
private slots:
    void probing_data() {
        QTest::addColumn<int>("answerOn");
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<int>("probes");
        QTest::newRow("answer on the third probe") << 3 << QList<QByteArray>{Hex("A0")} << 3;
        QTest::newRow("55 A0 ends the probing") << 1 << QList<QByteArray>{Hex("55A0")} << 1;
        // The three answers go to probes 1, 2 and 3. A0 with a 55 behind it is passed over twice,
        // and the bare A0 ends the probing, hence 3 probes.
        QTest::newRow("A0 55 does not")
            << 1 << QList<QByteArray>{Hex("A055"), Hex("A055"), Hex("A0")} << 3;
    }
    void probing() {
        QFETCH(int, answerOn);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(int, probes);
        LinkFixture f;
        f.port->SetResponder(BootLoader(answerOn, answers, Hex("A5")));
        bool sendingSeen = false;
        BootOptions options;
        options.Sending = [&] { sendingSeen = true; };
        QCOMPARE(SendServiceBoot(*f.link, options), BootResult::Acknowledged);
        QVERIFY(sendingSeen);
        // The exact list also proves that no probe follows the accepted answer and that nothing
        // comes between the image and the check byte.
        QList<QByteArray> expected(probes, ProbeByte);
        expected << (Hex("68") + ServiceBootImage()) << CheckByte;
        QCOMPARE(f.port->Writes(), expected);
        // Indexes `probes` and `probes + 1` are the image with its 68 and the check byte. 106 less
        // those two single bytes leaves 104 for the image itself.
        QCOMPARE(expected[probes].size() + expected[probes + 1].size(), 106);
    }

    void acknowledgement_data() {
        QTest::addColumn<QByteArray>("ack");
        QTest::addColumn<LinkFailure>("reason");
        QTest::newRow("5A") << Hex("5A") << LinkFailure::UnexpectedReply;
        QTest::newRow("none") << QByteArray() << LinkFailure::NoReply;
    }
    void acknowledgement() {
        QFETCH(QByteArray, ack);
        QFETCH(LinkFailure, reason);
        LinkFixture f;
        // The same acknowledgement comes back for each image, so sending again cannot rescue the
        // call, and the last refusal or silence decides the reason.
        f.port->SetResponder(BootLoader(1, {Hex("A0")}, ack));
        EXPECT_LINK_ERROR(SendServiceBoot(*f.link), "Error №2 (&HA5)...", reason);
    }

    // The acknowledgement is the oldest byte after the image: a read of length 1.
    void acknowledgementIsTheFirstByte() {
        LinkFixture f;
        // A5 comes first and 5A is left over. Taking the newest byte, or both, would turn this
        // into an unexpected reply.
        f.port->SetResponder(BootLoader(1, {Hex("A0")}, Hex("A55A")));
        QCOMPARE(SendServiceBoot(*f.link), BootResult::Acknowledged);
    }

    void stopWhileProbing() {
        LinkFixture f;
        // Answering from probe 1000 on means the boot loader is silent for as long as this test
        // runs.
        f.port->SetResponder(BootLoader(1000, {Hex("A0")}, Hex("A5")));
        BootOptions options;
        // The equality holds just while the count is 4, so the callback must be asked between the
        // fourth probe and a fifth; a check made less often would miss it.
        options.ShouldStop = [&] { return ProbeCount(*f.port) == 4; };
        QCOMPARE(SendServiceBoot(*f.link, options), BootResult::Stopped);
        QCOMPARE(f.port->Writes(), QList<QByteArray>(4, ProbeByte));
    }

    void probeBoundRunsOut() {
        LinkFixture f;
        BootOptions options;
        options.ProbeBoundMs = 30;
        QCOMPARE(SendServiceBoot(*f.link, options), BootResult::NoAnswer);
        QVERIFY(ProbeCount(*f.port) >= 1);
        // Equal counts mean that all writes were probes: no image, no check byte, and no LinkQuery
        // within so short a bound.
        QCOMPARE(f.port->Writes().size(), ProbeCount(*f.port));
    }

    // With retries a refused image is sent again after new probes; a missing or garbled
    // acknowledgement first asks whether the phone runs the image all the same.
    // After any acknowledgement but A5 the boot loader is probed for again: a LinkQuery sent
    // at once would reach a boot loader still short of image bytes as image bytes.
    void acknowledgementRetried_data() {
        QTest::addColumn<QList<QByteArray>>("acks"); // the boot loader's answer to each image
        QTest::addColumn<bool>("taken");             // it took the first image, whatever it said
        QTest::addColumn<QList<QByteArray>>("writes"); // the probes after the image folded to one
        const QByteArray probe = ProbeByte;
        QTest::newRow("5A, then A5")
            << QList<QByteArray>{Hex("5A"), Hex("A5")} << false
            << QList<QByteArray>{probe, Image, CheckByte, probe, Image, CheckByte};
        // The image is not repeated here. The phone no longer answers probes, and its reply to the
        // LinkQuery counts as the acknowledgement.
        QTest::newRow("no acknowledgement, but the image was taken")
            << QList<QByteArray>{QByteArray()} << true
            << QList<QByteArray>{probe, Image, CheckByte, probe, LinkRequest};
        QTest::newRow("a garbled acknowledgement, but the image was taken")
            << QList<QByteArray>{Hex("E5")} << true
            << QList<QByteArray>{probe, Image, CheckByte, probe, LinkRequest};
        // The boot loader still answers the probe, which shows that the image was not taken, so it
        // is sent again without a LinkQuery.
        QTest::newRow("a garbled acknowledgement, the image not taken")
            << QList<QByteArray>{Hex("E5"), Hex("A5")} << false
            << QList<QByteArray>{probe, Image, CheckByte, probe, Image, CheckByte};
    }
    void acknowledgementRetried() {
        QFETCH(QList<QByteArray>, acks);
        QFETCH(bool, taken);
        QFETCH(QList<QByteArray>, writes);
        LinkFixture f;
        // Counts check bytes, one for each image sent, and so picks the acknowledgement for that
        // image.
        int images = 0;
        bool inServiceMode = false;
        f.port->SetResponder([&](const QByteArray& written) -> FakePhonePort::Answer {
            // Once the image is taken, a probe falls through to the empty answer at the end, as
            // from a phone that has left its boot loader.
            if (written == ProbeByte && !inServiceMode)
                return {{Hex("A0")}};
            if (written == CheckByte) {
                inServiceMode = taken;
                return {{acks.value(images++, acks.back())}};
            }
            if (written == LinkRequest && inServiceMode)
                return {{LinkReply}};
            return {};
        });
        QCOMPARE(SendServiceBoot(*f.link), BootResult::Acknowledged);
        QList<QByteArray> folded = f.port->Writes();
        // How many probes go unanswered depends on timing, so runs are folded before comparing.
        // Going from the back keeps the lower indexes valid after a removal: probe, probe, probe,
        // LinkQuery loses entries 2 and 1 and keeps entry 0.
        for (qsizetype i = folded.size() - 1; i > 0; --i)
            if (folded[i] == ProbeByte && folded[i - 1] == ProbeByte)
                folded.removeAt(i);
        QCOMPARE(folded, writes);
        // Asking by LinkQuery counts as one retry just as a second image does.
        QCOMPARE(f.link->CommandCounts().Retries, 1);
    }

    void acknowledgementWithoutRetries() {
        LiteralFixture f;
        f.port->SetResponder(BootLoader(1, {Hex("A0")}, Hex("5A")));
        EXPECT_LINK_ERROR(SendServiceBoot(*f.link), "Error №2 (&HA5)...",
                          LinkFailure::UnexpectedReply);
        // The outer parentheses keep the commas in the braces from being read as further macro
        // arguments. The list shows that the refusal ends the call after one image.
        QCOMPARE(f.port->Writes(), (QList<QByteArray>{ProbeByte, Image, CheckByte}));
    }

    // A phone left in service mode by an earlier command answers no probe, but a LinkQuery
    // sent between them once they have gone unanswered for a while.
    void phoneLeftInServiceMode_data() {
        QTest::addColumn<LinkBounds>("bounds");
        QTest::addColumn<int>("result");
        // The results are stored as int so that the column needs no metatype for the enum.
        QTest::newRow("found") << TestBounds() << int(BootResult::InServiceMode);
        QTest::newRow("retries 0: probes only") << LiteralBounds() << int(BootResult::NoAnswer);
    }
    void phoneLeftInServiceMode() {
        QFETCH(LinkBounds, bounds);
        QFETCH(int, result);
        LinkFixture f(bounds);
        QStringList notes;
        f.link->SetTrace([&](const TraceEvent& event) {
            if (event.Direction == TraceDirection::Note)
                notes.append(event.Verdict);
        });
        f.port->SetResponder([](const QByteArray& written) -> FakePhonePort::Answer {
            return written == LinkRequest ? FakePhonePort::Answer{{LinkReply}}
                                          : FakePhonePort::Answer{};
        });
        BootOptions options;
        // Long enough for the probes to go unanswered for a while and the LinkQuery to follow; the
        // second row uses up the whole bound instead.
        options.ProbeBoundMs = 400;
        QCOMPARE(int(SendServiceBoot(*f.link, options)), result);
        const bool found = result == int(BootResult::InServiceMode);
        QCOMPARE(f.port->Writes().count(LinkRequest), found ? 1 : 0);
        QVERIFY(ProbeCount(*f.port) >= 1);
        QVERIFY(!f.port->Writes().contains(Image));
        const QStringList told{"no answer to the probes: is the phone in service mode already?",
                               "the phone answered the LinkQuery: it is in service mode already"};
        // The order counts as well: the question is noted before the finding. Without retries
        // neither note may appear.
        QCOMPARE(notes, found ? told : QStringList());
    }

    // The probe alone: the boot loader that answered gets nothing more; each unanswered probe
    // tells how long the probing has gone on.
    void probeOnly() {
        LinkFixture f;
        f.port->SetResponder(BootLoader(3, {Hex("A0")}, Hex("A5")));
        QList<qint64> unanswered;
        BootOptions options;
        options.Unanswered = [&](qint64 probedMs) { unanswered.append(probedMs); };
        QCOMPARE(ProbeBootLoader(*f.link, options), ProbeResult::Answered);
        QCOMPARE(f.port->Writes(), QList<QByteArray>(3, ProbeByte));
        // Three probes with the answer on the third leave two unanswered, so the callback runs
        // twice, with a rising time.
        QCOMPARE(unanswered.size(), 2);
        QVERIFY(unanswered.first() > 0 && unanswered.last() > unanswered.first());
    }

    void abortWhileProbing() {
        LinkFixture f;
        BootOptions options;
        // Returning false keeps the stop path out of play, so the call can end early just through
        // the abort. That has to surface as a link error, not as the Stopped result.
        options.ShouldStop = [&] {
            if (ProbeCount(*f.port) == 2)
                f.link->Abort();
            return false;
        };
        EXPECT_LINK_ERROR(SendServiceBoot(*f.link, options), "Error №2 (&HA5)...",
                          LinkFailure::Aborted);
        QCOMPARE(ProbeCount(*f.port), 2);
    }
};

QTEST_GUILESS_MAIN(BootTest)

#include "tst_boot.moc"
