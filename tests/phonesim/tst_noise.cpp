// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual phone's line noise on its own: what each kind does to the bytes that cross.
#include "Noise.h"

#include <QTest>

namespace {

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Folds the bytes into one check value. An empty array gives 0, and two equal bytes cancel each
// other, which is the property the twin test below relies on.
quint8 Xor(const QByteArray& bytes) {
    quint8 check = 0;
    for (const char byte : bytes)
        check ^= quint8(byte);
    return check;
}

QByteArray Joined(const QList<LineNoise::Piece>& pieces) {
    QByteArray bytes;
    for (const LineNoise::Piece& piece : pieces)
        bytes += piece.bytes;
    return bytes;
}

// Builds a line whose result can be predicted. The default probability of 1 is meant to hit each
// byte, so tests can demand exact outcomes, and the fixed seed makes a failing run repeatable. A
// misspelt kind ends the whole program through qFatal, so a test cannot go on with settings it did
// not ask for.
LineNoise Noise(const char* kinds, double probability = 1, quint32 seed = 1) {
    NoiseSettings settings;
    QString error;
    settings.probability = probability;
    settings.seed = seed;
    settings.seeded = true;
    if (!ParseNoiseKinds(QLatin1String(kinds), settings, error))
        qFatal("%s", qPrintable(error));
    return LineNoise(settings);
}

// A block data reply: its last byte is the XOR of the others.
const QByteArray Reply = Hex("14081C042A000000AABB11");
// One of an even length, so that every spoiled byte has its neighbour in the frame.
const QByteArray EvenReply = Hex("140713042A000000AA84");

} // namespace

class NoiseTest : public QObject {
    Q_OBJECT
private slots:
    void kinds() {
        bool spoiled = false;
        // With probability 0 the kind is switched on but must not strike: the bytes come through
        // equal and the flag keeps the false it was given above.
        LineNoise none = Noise("flip", 0);
        QCOMPARE(Joined(none.cross(Reply, spoiled)), Reply);
        QVERIFY(!spoiled);

        LineNoise flip = Noise("flip");
        const QByteArray flipped = Joined(flip.cross(Reply, spoiled));
        QVERIFY(spoiled);
        QCOMPARE(flipped.size(), Reply.size());
        // The XOR of sent and received byte has a 1 for each bit that changed, so a population
        // count of 1 means exactly one inverted bit, for example 14 received as 15. A count of 0
        // would mean a byte was missed.
        for (qsizetype k = 0; k < Reply.size(); ++k)
            QCOMPARE(qPopulationCount(quint8(flipped[k] ^ Reply[k])), 1);

        LineNoise loss = Noise("loss");
        QCOMPARE(Joined(loss.cross(Reply, spoiled)), QByteArray());

        // Every byte stalls the line before it; none is changed.
        LineNoise stall = Noise("stall");
        // Three bytes must give four pieces: an empty one, then AA, BB and CC, each with its own
        // stall in front.
        const QList<LineNoise::Piece> stalled = stall.cross(Hex("AABBCC"), spoiled);
        QCOMPARE(Joined(stalled), Hex("AABBCC"));
        QCOMPARE(stalled.size(), 4); // nothing before the first stall
        // The empty leading piece is skipped, as it has neither a byte nor a stall to check.
        for (const LineNoise::Piece& piece : stalled.sliced(1)) {
            QVERIFY(piece.stallMs >= 50 && piece.stallMs <= 300);
            QCOMPARE(piece.bytes.size(), 1);
        }
    }

    // The same bit inverted in two neighbouring bytes leaves the XOR check as it was.
    void twinFlipsPassTheFrameCheck() {
        bool spoiled = false;
        LineNoise twin = Noise("twin");
        // Checks the test's own premise first: the frame is sound before the noise, with 84 as the
        // XOR of the nine bytes before it. Otherwise the same check after the noise would prove
        // nothing.
        QCOMPARE(Xor(EvenReply.chopped(1)), quint8(EvenReply.back()));
        const QByteArray spoiledReply = Joined(twin.cross(EvenReply, spoiled));
        QVERIFY(spoiled);
        QVERIFY(spoiledReply != EvenReply);
        QCOMPARE(spoiledReply.size(), EvenReply.size());
        QCOMPARE(Xor(spoiledReply.chopped(1)), quint8(spoiledReply.back()));
        // Goes through the ten bytes as the pairs 0-1, 2-3 up to 8-9 and demands the same change
        // in both halves. The last pair includes the check byte itself, so data and check change
        // together and still agree.
        for (qsizetype k = 0; k + 1 < EvenReply.size(); k += 2)
            QCOMPARE(quint8(spoiledReply[k] ^ EvenReply[k]),
                     quint8(spoiledReply[k + 1] ^ EvenReply[k + 1]));
    }

    void oneSeedSpoilsAlike() {
        // At a chance of 0.01, 2000 bytes leave room for about twenty hits, so the run is
        // practically sure to be spoiled and two seeds are practically sure to differ.
        const QByteArray traffic(2000, '\x5A');
        bool spoiled = false;
        LineNoise a = Noise("flip,loss,twin", 0.01, 42);
        LineNoise b = Noise("flip,loss,twin", 0.01, 42);
        LineNoise other = Noise("flip,loss,twin", 0.01, 43);
        const QByteArray fromA = Joined(a.cross(traffic, spoiled));
        QVERIFY(spoiled);
        // Each object carries its own random state, so b repeats what a did although a has already
        // been used.
        QCOMPARE(Joined(b.cross(traffic, spoiled)), fromA);
        QVERIFY(Joined(other.cross(traffic, spoiled)) != fromA);
    }

    void options_data() {
        QTest::addColumn<QString>("noise");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<bool>("valid");
        QTest::newRow("a probability") << "0.001"
                                       << "flip" << true;
        // The text after the colon is the seed. The row also shows that a probability may be
        // written with an exponent.
        QTest::newRow("with a seed") << "1e-4:77"
                                     << "loss,stall,twin" << true;
        QTest::newRow("above 1") << "2"
                                 << "flip" << false;
        QTest::newRow("no number") << "often"
                                   << "flip" << false;
        QTest::newRow("a bad seed") << "0.1:x"
                                    << "flip" << false;
        // The probability is fine here, so the refusal has to come from the second parser.
        QTest::newRow("an unknown kind") << "0.1"
                                         << "flip,smoke" << false;
    }
    void options() {
        QFETCH(QString, noise);
        QFETCH(QString, kinds);
        QFETCH(bool, valid);
        NoiseSettings settings;
        QString error;
        // The second parser runs only when the first has succeeded, so an error from the first is
        // still there to be checked.
        const bool parsed =
            ParseNoise(noise, settings, error) && ParseNoiseKinds(kinds, settings, error);
        QCOMPARE(parsed, valid);
        // An error text must be present exactly when the options are refused, so a caller has
        // something to show for each refusal.
        QCOMPARE(error.isEmpty(), valid);
    }
};

QTEST_GUILESS_MAIN(NoiseTest)
#include "tst_noise.moc"
