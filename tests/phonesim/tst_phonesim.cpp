// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the built virtual phone through its pseudo-terminal with hand-written request bytes
// and checks its replies byte for byte.
#include "EndsWithTest.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bound for a reply that must come; a reply that does not come fails the test, it is not timed.
constexpr int ReplyBoundMs = 5000;

const char* const BootImageHex = "A55AA5A5E6894614D190FF9AFE9BE60C0900E68ABF04D190E60AF00EE68AAF04"
                                 "B54AB5B5E6004000E7F00000F7F00002E7F00700F7F00102E6030300E7F00000"
                                 "F7F000F6E7F00700F7F001F6E7F08000F7F002F6E7F00100F7F003F6E6F08000"
                                 "74F0E0EFB748B7B7";

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Frames the image between 68 and FE, 106 bytes in all. Tests cut or alter this whole frame, so
// positions in it are one higher than in the image.
QByteArray BootBytes() {
    return Hex("68") + QByteArray::fromHex(BootImageHex) + Hex("FE");
}

// Lowest byte first: 5000 is 0x1388 and becomes 88 13 00 00. The value is made unsigned before the
// shift, so a negative one gives its two's complement bytes.
QByteArray Le32(qint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((quint32(value) >> (8 * i)) & 0xFF);
    return bytes;
}

// One block as the image file holds it: twelve bytes of id, length and version, then the data. The
// length is taken from the data, so an empty block gets length 0 and nothing after its header.
QByteArray EepRecord(qint32 id, qint32 version, const QByteArray& data) {
    return Le32(id) + Le32(qint32(data.size())) + Le32(version) + data;
}

// Each byte equals its own offset, so a reply shows directly which part of the block it came from:
// offset 30 must bring 1E.
QByteArray Block42() {
    QByteArray data;
    for (int i = 0; i < 31; ++i)
        data.append(char(i));
    return data;
}

// Block 42 (31 bytes 00..1E, version 7) and block 5000 (AA BB CC, version 1).
QByteArray TestImage() {
    // The leading 2 has to agree with the number of records appended after it.
    return Le32(2) + Le32(0) + EepRecord(42, 7, Block42()) + EepRecord(5000, 1, Hex("AABBCC"));
}

// Owns one running virtual phone and the test's end of its terminal. Call start() first and go on
// only if it returned true, since the other methods use the descriptor it opens. The destructor
// ends the process, so a test that stops at a failed check leaves no phone behind.
class Phone {
public:
    ~Phone() { stop(); }

    // Takes the first line the phone prints as the path of its terminal, then opens that path as a
    // program would open a serial port. On failure it returns false and leaves the cleaning up to
    // stop().
    bool start(const QStringList& arguments) {
        EndWithThisProcess(process);
        process.start(QStringLiteral(PHONESIM_EXE), arguments);
        // Output may arrive in parts, so the loop waits for a complete line. Taking the first part
        // alone could give a path cut short.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(ReplyBoundMs))
                return false;
        }
        path = QString::fromLocal8Bit(process.readLine().trimmed());
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        termios settings{};
        if (fd < 0 || tcgetattr(fd, &settings) != 0)
            return false;
        // Raw mode is needed because the traffic is binary. In the usual terminal mode 04, 11 and
        // 13, which occur in these frames, can act as end of input and flow control, input is held
        // until a line ends, and bytes are echoed back to the phone.
        cfmakeraw(&settings);
        return tcsetattr(fd, TCSANOW, &settings) == 0;
    }

    void write(const QByteArray& bytes) {
        // A short write counts as a failure too. QCOMPARE returns from this method only, so the
        // failure is recorded but the calling test runs on to its next check.
        QCOMPARE(::write(fd, bytes.constData(), bytes.size()), ssize_t(bytes.size()));
    }

    // Collects up to count bytes and returns what it has when the line falls silent or closes, so
    // a caller sees a short reply as a failed comparison. The bound starts anew for each chunk.
    // With count 0 it returns at once without looking at the line.
    QByteArray read(qsizetype count) {
        QByteArray bytes;
        while (bytes.size() < count) {
            pollfd waiting{fd, POLLIN, 0};
            // A closed line can wake poll without POLLIN. Data still waiting is reported with
            // POLLIN, so it is read before the loop gives up.
            if (poll(&waiting, 1, ReplyBoundMs) <= 0 || !(waiting.revents & POLLIN))
                break;
            // The read asks for no more than is still missing. Surplus bytes therefore stay in the
            // terminal and turn up in front of the next reply, which is how the tests notice them.
            char chunk[512];
            const ssize_t got =
                ::read(fd, chunk, std::min<qsizetype>(sizeof chunk, count - bytes.size()));
            if (got <= 0)
                break;
            bytes.append(chunk, got);
        }
        return bytes;
    }

    QByteArray exchange(const QByteArray& request, qsizetype replyLength) {
        write(request);
        return read(replyLength);
    }

    // Sends the image only after the probe has brought A0, and succeeds when the image is
    // acknowledged with A5. It can be called again on the same phone after an exit request or a
    // refused image.
    bool boot() {
        return exchange(Hex("55"), 1) == Hex("A0") && exchange(BootBytes(), 1) == Hex("A5");
    }

    // True when a byte comes within ms; for checking that nothing comes yet.
    bool readable(int ms) {
        pollfd waiting{fd, POLLIN, 0};
        // Any event counts, a hang-up included, so a false result also shows that the line is
        // still open. Nothing is read, and a waiting byte stays for the next read().
        return poll(&waiting, 1, ms) > 0;
    }

    // The slave reports a hang-up once the phone has closed its side.
    bool hungUp() {
        pollfd waiting{fd, POLLIN, 0};
        // The closing read must come back empty: a hang-up with reply bytes still unread does not
        // pass.
        return poll(&waiting, 1, ReplyBoundMs) > 0 && (waiting.revents & POLLHUP) &&
               read(1).isEmpty();
    }

    // May be called more than once and after a failed start(): the descriptor is set to -1 once
    // closed, and a process that has already ended is left alone.
    void stop() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(ReplyBoundMs);
        }
    }

    QProcess process;
    QString path;
    int fd = -1;
};

const QByteArray LinkQuery = Hex("02010314");
const QByteArray LinkReply = Hex("02020014AA");

// Polls until the marker stands anywhere in the log, or gives up after the bound and returns
// false. Tests also use it to learn that the phone has dealt with a request that gets no reply.
bool WaitForLogLine(const QString& logFile, const QByteArray& marker) {
    return QTest::qWaitFor(
        [&] {
            // The file is opened afresh on each try, since the phone may not have created it yet
            // and goes on adding to it.
            QFile file(logFile);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(marker);
        },
        ReplyBoundMs);
}

} // namespace

// Qt Test calls initTestCase() before the others and takes the rows of a test from the slot of the
// same name ending in _data. Each test starts its own phone, mostly once per row, so no phone
// state passes from one to the next; only the directory and the image file are shared.
class TestPhonesim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bootsWithTheServiceImage();
    void refusesAnotherImage();
    void answersOnlyTheChosenProbe();
    void exitReturnsToTheBootLoader();
    void linksAndEndsCleanlyOnSigterm();
    void answersRequests_data();
    void answersRequests();
    void storesWrittenBlocksAndSavesThem();
    void servesTheSampleImage();
    void faults_data();
    void faults();
    void bootFaults();
    void holdsALateReplyForTheNextRequest();
    void hangsUpOnDemand();
    void ignoresViolations_data();
    void ignoresViolations();
    void answersRepeatedRequests();
    void leftInServiceModeOrProbed_data();
    void leftInServiceModeOrProbed();
    void dropsWhatStopsShort();
    void refusesAnImageThatStopsShort();
    void noiseIsNoViolation();

private:
    QStringList imageArguments() const { return {QStringLiteral("--image"), imageFile}; }
    // Removed together with the test object. All tests put their files here, so a new test needs a
    // file name of its own.
    QTemporaryDir dir;
    QString imageFile;
};

void TestPhonesim::initTestCase() {
    QVERIFY(dir.isValid());
    imageFile = dir.filePath(QStringLiteral("test.eep"));
    QFile file(imageFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when this function returns, before any phone is told to load
    // it.
    file.write(TestImage());
}

void TestPhonesim::bootsWithTheServiceImage() {
    Phone phone;
    QVERIFY(phone.start({}));
    QVERIFY(phone.path.startsWith(QLatin1String("/dev/pts/")));
    QCOMPARE(phone.exchange(Hex("55"), 1), Hex("A0"));
    // The image goes in two writes, as the program sends it.
    phone.write(BootBytes().chopped(1));
    // The first write held everything but the closing FE, so the acknowledgement can come only
    // after this single byte.
    QCOMPARE(phone.exchange(Hex("FE"), 1), Hex("A5"));
    QCOMPARE(phone.exchange(LinkQuery, LinkReply.size()), LinkReply);
}

void TestPhonesim::refusesAnotherImage() {
    Phone phone;
    QVERIFY(phone.start({}));
    QCOMPARE(phone.exchange(Hex("55"), 1), Hex("A0"));
    QByteArray wrong = BootBytes();
    // Inverts one bit inside the image. The length and the framing bytes stay right, so only a
    // comparison of the content can find the difference.
    wrong[50] = char(wrong[50] ^ 0x01);
    QCOMPARE(phone.exchange(wrong, 1), Hex("5A"));
    // A refusal must leave the boot loader ready: a new probe and the right image are accepted
    // without a restart.
    QVERIFY(phone.boot());
}

void TestPhonesim::answersOnlyTheChosenProbe() {
    Phone phone;
    QVERIFY(phone.start({QStringLiteral("--answer-probe"), QStringLiteral("3")}));
    phone.write(Hex("5555"));
    // Only the third probe is answered, so the first byte back is its A0 and the next the ack.
    QCOMPARE(phone.exchange(Hex("55"), 1), Hex("A0"));
    // Had an earlier probe been answered as well, a second A0 would still be waiting and would be
    // read here in place of A5.
    QCOMPARE(phone.exchange(BootBytes(), 1), Hex("A5"));
}

void TestPhonesim::exitReturnsToTheBootLoader() {
    Phone phone;
    QVERIFY(phone.start({}));
    QVERIFY(phone.boot());
    // No reply is read for this request. If the phone sent one, its first byte would stand where
    // boot() expects A0.
    phone.write(Hex("0E010F04"));
    QVERIFY(phone.boot());
    QCOMPARE(phone.exchange(LinkQuery, LinkReply.size()), LinkReply);
}

void TestPhonesim::linksAndEndsCleanlyOnSigterm() {
    const QString link = dir.filePath(QStringLiteral("phone"));
    Phone phone;
    QVERIFY(phone.start({QStringLiteral("--link"), link}));
    QCOMPARE(QFileInfo(link).symLinkTarget(), phone.path);
    phone.process.terminate();
    QVERIFY(phone.process.waitForFinished(ReplyBoundMs));
    QCOMPARE(phone.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(phone.process.exitCode(), 0);
    // Both checks are needed: exists() follows the link and is false for one left dangling, while
    // isSymLink() looks at the link itself.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

// In these frames the third byte is the XOR of the first two, and the second counts what follows
// the third. Since the header cancels to 0, a frame check at the end equals the XOR of sub-code
// and data: in 14 04 10 06 2A 00 2C, 06 with 2A gives 2C. Numbers go lowest byte first, so 88 13
// is 5000. Sub-codes for block 5000 are 10 higher than those for block 42.
void TestPhonesim::answersRequests_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("LinkQuery") << LinkQuery << LinkReply;
    QTest::newRow("ChipsetQuery") << Hex("05010421") << Hex("05040121341207");
    QTest::newRow("NameQuery") << Hex("0E010F07") << Hex("0E050B0741420004");
    QTest::newRow("SWQuery") << Hex("0E010F03") << Hex("0E020C0345");
    QTest::newRow("language group") << Hex("0E010F09") << Hex("0E050B0945550019");
    QTest::newRow("MaxBlockIdQuery EElite") << Hex("1402160606") << Hex("140410062A002C");
    QTest::newRow("MaxBlockIdQuery EEfull") << Hex("1402161616") << Hex("1404101688138D");
    QTest::newRow("BlockInfoQuery 42") << Hex("140410052A002F") << Hex("140511051F00071D");
    QTest::newRow("BlockInfoQuery 5000") << Hex("1404101588138E") << Hex("1405111503000117");
    QTest::newRow("BlockInfoQuery absent") << Hex("140410052B002E") << Hex("1402163232");
    // Block 42 is fetched in two pieces, 30 bytes from offset 0 and 1 byte from offset 30,
    // together its 31. The length byte 20 is 32 in decimal: sub-code, 30 data bytes and check.
    QByteArray firstPiece = Hex("14203404") + Block42().left(30);
    quint8 check = 0;
    for (char byte : firstPiece)
        check ^= quint8(byte);
    QTest::newRow("BlockDataQuery first piece")
        << Hex("14081C042A0000001E0030") << firstPiece + char(check);
    QTest::newRow("BlockDataQuery last piece")
        << Hex("14081C042A001E00010031") << Hex("140317041E1A");
}

void TestPhonesim::answersRequests() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    Phone phone;
    // The options fix what the rows expect: AB comes back as 41 42 00, EU as 45 55 00, and chipset
    // 0x1234 as 34 12.
    QVERIFY(phone.start(imageArguments() +
                        QStringList{"--name", "AB", "--language", "EU", "--chipset", "0x1234"}));
    QVERIFY(phone.boot());
    // Both sides are turned into spaced hex so that a failure prints readable bytes.
    QCOMPARE(phone.exchange(request, reply.size()).toHex(' '), reply.toHex(' '));
}

void TestPhonesim::storesWrittenBlocksAndSavesThem() {
    const QString saveFile = dir.filePath(QStringLiteral("saved.eep"));
    Phone phone;
    QVERIFY(phone.start(imageArguments() + QStringList{"--save", saveFile}));
    QVERIFY(phone.boot());
    // The order counts, as all steps run in one session. Block 5000 is written as info, data and
    // closing request with its old content; block 42 then goes the same way with length 0, an
    // empty piece and version 0. The last step asks for block 5000 again to show that emptying
    // block 42 left it alone.
    const QByteArray steps[][2] = {
        {Hex("1402161B1B"), Hex("1402161B1B")},
        {Hex("1402160909"), Hex("1402160909")},
        {Hex("14071311881303000188"), Hex("1402161111")},
        {Hex("14091D1288130000AABBCC54"), Hex("1402161212")},
        {Hex("14041013881388"), Hex("1402161313")},
        {Hex("140713012A000000002B"), Hex("1402160101")},
        {Hex("140612022A00000028"), Hex("1402160202")},
        {Hex("140410032A0029"), Hex("1402160303")},
        {Hex("1404101588138E"), Hex("1405111503000117")},
    };
    for (const auto& step : steps)
        QCOMPARE(phone.exchange(step[0], step[1].size()).toHex(' '), step[1].toHex(' '));
    // The phone is still running here, so the file has to be complete by the time the last reply
    // is out and not just at exit.
    QFile saved(saveFile);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(
        saved.readAll().toHex(' '),
        (Le32(2) + Le32(0) + EepRecord(42, 0, {}) + EepRecord(5000, 1, Hex("AABBCC"))).toHex(' '));
}

void TestPhonesim::servesTheSampleImage() {
    Phone phone;
    QVERIFY(phone.start({QStringLiteral("--image"), QStringLiteral(SAMPLE_EEP)}));
    QVERIFY(phone.boot());
    const QByteArray reply = phone.exchange(Hex("1402161616"), 7);
    QCOMPARE(reply.left(4), Hex("14041016"));
    // Puts the id together from its low and high byte. The casts matter where char is signed: a
    // byte such as 88 would otherwise turn negative and spoil the sum.
    QVERIFY((quint8(reply[4]) | quint8(reply[5]) << 8) > 5000);
}

// A fault is written as kind, request and occurrence, some with a further value after that. The
// expected bytes show the damage: "check" turns 07 into F8, all bits inverted, whereas "subcode"
// puts 22 for 21 and has a matching check, 04, so that only the sub-code is wrong.
void TestPhonesim::faults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("header") << "header:LinkQuery:1" << LinkQuery << Hex("0202FF14AA");
    QTest::newRow("check") << "check:ChipsetQuery:1" << Hex("05010421") << Hex("050401213412F8");
    QTest::newRow("subcode") << "subcode:ChipsetQuery:1:22" << Hex("05010421")
                             << Hex("05040122341204");
    QTest::newRow("absent data") << "absent:BlockDataQuery:1" << Hex("14081C042A001E00010031")
                                 << Hex("1402163232");
    QTest::newRow("interim") << "interim:WBlockInfoQuery:1:2" << Hex("14071311881303000188")
                             << Hex("140216505014021650501402161111");
    QTest::newRow("half") << "half:ChipsetQuery:1" << Hex("05010421") << Hex("050401");
    QTest::newRow("surplus") << "surplus:LinkQuery:1" << LinkQuery << Hex("02020014AAEEEE");
    QTest::newRow("bytewise") << "bytewise:ChipsetQuery:1" << Hex("05010421")
                              << Hex("05040121341207");
    QTest::newRow("endab") << "endab:LinkQuery:1" << LinkQuery << Hex("02020014AB");
    // An empty expected reply is read without waiting. The LinkQuery sent afterwards does the
    // proving, because a name reply would arrive ahead of its own.
    QTest::newRow("silent name") << "silent:NameQuery:1" << Hex("0E010F07") << QByteArray();
    QTest::newRow("silent sw") << "silent:SWQuery:*" << Hex("0E010F03") << QByteArray();
    QTest::newRow("delay") << "delay:NameQuery:1:30" << Hex("0E010F07")
                           << Hex("0E0F01075669727475616C50686F6E65001A");
    QTest::newRow("long reply bytewise")
        << "bytewise:NameQuery:1" << Hex("0E010F07") << Hex("0E0F01075669727475616C50686F6E65001A");
    // Aimed at the second such request while the test sends just one, so the reply must be sound.
    QTest::newRow("second only") << "check:MaxBlockIdQuery:2" << Hex("1402160606")
                                 << Hex("140410062A002C");
}

// After the aimed reply, a plain LinkQuery must get its own reply next: nothing else is sent.
// Paced, the line model must keep every byte and its order, with the latency on top.
void TestPhonesim::faults() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    const QStringList lines[] = {{}, {"--pace", "57600"}, {"--pace", "57600", "--latency", "5"}};
    // Each line setting gets a new phone, so that the count of requests a fault is aimed at starts
    // from the beginning.
    for (const QStringList& line : lines) {
        Phone phone;
        QVERIFY(phone.start(imageArguments() + line + QStringList{"--fault", fault}));
        QVERIFY(phone.boot());
        phone.write(request);
        QCOMPARE(phone.read(reply.size()).toHex(' '), reply.toHex(' '));
        QCOMPARE(phone.exchange(LinkQuery, LinkReply.size()).toHex(' '), LinkReply.toHex(' '));
    }
}

void TestPhonesim::bootFaults() {
    Phone phone;
    // Two faults at once: the first probe stays unanswered, and the first image gets a refusal in
    // place of its acknowledgement.
    QVERIFY(phone.start({"--fault", "silent:Probe:1", "--fault", "ack:Boot:1"}));
    phone.write(Hex("55"));
    QCOMPARE(phone.exchange(Hex("55"), 1), Hex("A0"));
    QCOMPARE(phone.exchange(BootBytes(), 1), Hex("5A"));
    // Only the acknowledgement was wrong: the image was taken and service mode answers.
    QCOMPARE(phone.exchange(LinkQuery, LinkReply.size()), LinkReply);
}

// A late reply waits for the next request and goes out ahead of that request's own reply, as
// from a phone that answers after the program has given up waiting.
void TestPhonesim::holdsALateReplyForTheNextRequest() {
    Phone phone;
    QVERIFY(phone.start(imageArguments() + QStringList{"--fault", "late:NameQuery:1:30"}));
    QVERIFY(phone.boot());
    const QByteArray nameReply = Hex("0E0F01075669727475616C50686F6E65001A");
    const QByteArray swReply = Hex("0E020C0345");
    phone.write(Hex("0E010F07"));
    // The wait of 100 ms is longer than the fault's 30, so a reply that was merely delayed would
    // show up here.
    QVERIFY(!phone.readable(100));
    // Both replies are read as one run of bytes, which checks their order as well as their
    // content.
    QCOMPARE(phone.exchange(Hex("0E010F03"), nameReply.size() + swReply.size()).toHex(' '),
             (nameReply + swReply).toHex(' '));
    QCOMPARE(phone.exchange(LinkQuery, LinkReply.size()), LinkReply);
}

void TestPhonesim::hangsUpOnDemand() {
    Phone phone;
    QVERIFY(phone.start(imageArguments() + QStringList{"--fault", "hangup:BlockInfoQuery:2"}));
    QVERIFY(phone.boot());
    QCOMPARE(phone.exchange(Hex("140410052A002F"), 8), Hex("140511051F00071D"));
    // The aimed request still gets its reply, then the line goes dead.
    QCOMPARE(phone.exchange(Hex("140410052A002F"), 8), Hex("140511051F00071D"));
    // By now both replies have been read to their last byte, as hungUp() demands an empty line.
    QVERIFY(phone.hungUp());
    QVERIFY(phone.process.waitForFinished(ReplyBoundMs));
    // A hang-up that was asked for is a normal end, unlike the exit code 1 of a strict phone that
    // met a violation.
    QCOMPARE(phone.process.exitCode(), 0);
}

// Each row breaks one rule and keeps the others. In "length", 14 03 17 06 00 06 has a right header
// and frame check but one byte too many for its sub-code; in "area", block 5000 is asked for with
// 05 where its own sub-code is 15. "Data before info" sends a piece for a block that no write has
// announced.
void TestPhonesim::ignoresViolations_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("header check") << Hex("02010014");
    QTest::newRow("frame check") << Hex("1402160607");
    QTest::newRow("length") << Hex("140317060006");
    QTest::newRow("unknown sub-code") << Hex("0E010F55");
    QTest::newRow("area") << Hex("1404100588139E");
    QTest::newRow("data before info") << Hex("140612022A00000028");
}

// The same request is tried twice: a normal phone logs it, sends nothing and goes on working,
// while a strict one ends by itself with exit code 1.
void TestPhonesim::ignoresViolations() {
    QFETCH(QByteArray, request);
    const QString logFile = dir.filePath(QStringLiteral("violation.log"));
    {
        Phone phone;
        QVERIFY(phone.start({"--log", logFile}));
        QVERIFY(phone.boot());
        phone.write(request);
        // Waiting for the log entry first makes sure the bad request has been dealt with before
        // the next one is written.
        QVERIFY(WaitForLogLine(logFile, " !! violation"));
        QCOMPARE(phone.exchange(LinkQuery, LinkReply.size()), LinkReply);
    }
    Phone strict;
    QVERIFY(strict.start({"--strict"}));
    QVERIFY(strict.boot());
    strict.write(request);
    QVERIFY(strict.process.waitForFinished(ReplyBoundMs));
    QCOMPARE(strict.process.exitCode(), 1);
}

// A request sent again because its reply was lost is answered as a sound phone answers it.
void TestPhonesim::answersRepeatedRequests() {
    const QString logFile = dir.filePath(QStringLiteral("repeated.log"));
    Phone phone;
    // Under --strict a repeat taken for a violation would end the phone, so each further reply
    // also shows that the repeat was accepted.
    QVERIFY(phone.start(imageArguments() + QStringList{"--strict", "--log", logFile}));
    QVERIFY(phone.boot());
    const QByteArray info = Hex("14071311881303000188"); // block 5000, 3 bytes, version 1
    const QByteArray data = Hex("14091D1288130000AABBCC54");
    const QByteArray again = Hex("14091D1288130000DDEEFF45"); // the same piece, other bytes
    const QByteArray ok = Hex("14041013881388");
    // Info and data are each repeated before the block is closed, then the piece comes once more
    // with other bytes, and the closing request is sent twice. Each repeat must bring the same
    // reply as the first time.
    const QByteArray steps[][2] = {
        {info, Hex("1402161111")}, {data, Hex("1402161212")},  {info, Hex("1402161111")},
        {data, Hex("1402161212")}, {again, Hex("1402161212")}, {ok, Hex("1402161313")},
        {ok, Hex("1402161313")},
    };
    for (const auto& step : steps)
        QCOMPARE(phone.exchange(step[0], step[1].size()).toHex(' '), step[1].toHex(' '));
    // What the last piece brought stands.
    QCOMPARE(phone.exchange(Hex("14081C148813000003008C"), 8).toHex(' '),
             Hex("14051114DDEEFFD8").toHex(' '));
    QVERIFY(phone.process.state() == QProcess::Running);
    // The second closing request finds no write in progress. The log entry shows that it was
    // recognised as a repeat.
    QVERIFY(WaitForLogLine(logFile, "block 5000 stored already"));
}

// Probes reach a phone left in service mode, and a LinkQuery reaches a boot loader, when Init
// looks for such a phone: neither is answered, neither is a violation.
void TestPhonesim::leftInServiceModeOrProbed_data() {
    QTest::addColumn<bool>("inServiceMode");
    QTest::newRow("probes in service mode") << true;
    QTest::newRow("a LinkQuery in the boot loader") << false;
}

void TestPhonesim::leftInServiceModeOrProbed() {
    QFETCH(bool, inServiceMode);
    Phone phone;
    QVERIFY(phone.start({"--strict"}));
    if (inServiceMode)
        QVERIFY(phone.boot());
    for (int probe = 0; probe < 3; ++probe) {
        phone.write(inServiceMode ? Hex("55") : LinkQuery);
        // Silence is required after each one, so a phone that reacts to the second or third is
        // caught too.
        QVERIFY(!phone.readable(150));
    }
    // The boot loader has to start normally after three stray LinkQuery frames, so none of their
    // bytes may be kept as the start of something else.
    if (!inServiceMode)
        QVERIFY(phone.boot());
    QCOMPARE(phone.exchange(LinkQuery, LinkReply.size()), LinkReply);
    QVERIFY(phone.process.state() == QProcess::Running);
}

void TestPhonesim::dropsWhatStopsShort() {
    const QString logFile = dir.filePath(QStringLiteral("short.log"));
    Phone phone;
    QVERIFY(phone.start({"--log", logFile}));
    QVERIFY(phone.boot());
    phone.write(Hex("140410052A00")); // a BlockInfoQuery without its frame check
    // The header promises four bytes and three were sent. Without this wait the 02 that opens the
    // LinkQuery could be taken for the missing check.
    QVERIFY(WaitForLogLine(logFile, "request stopped short"));
    QCOMPARE(phone.exchange(LinkQuery, LinkReply.size()), LinkReply);
}

void TestPhonesim::refusesAnImageThatStopsShort() {
    Phone phone;
    QVERIFY(phone.start({}));
    QCOMPARE(phone.exchange(Hex("55"), 1), Hex("A0"));
    // The last ten bytes, FE among them, never come. The phone has to refuse after a silence, as
    // nothing further arrives to prompt it.
    QCOMPARE(phone.exchange(BootBytes().chopped(10), 1), Hex("5A"));
    QVERIFY(phone.boot());
}

// What the noise spoils is logged, not answered, and no violation even under --strict; the
// seed is told so that a run can be repeated.
void TestPhonesim::noiseIsNoViolation() {
    const QString logFile = dir.filePath(QStringLiteral("noise.log"));
    Phone phone;
    // A chance of 1 per byte spoils the single probe for certain, so the test does not depend on
    // what seed 3 happens to draw.
    QVERIFY(phone.start({"--strict", "--log", logFile, "--noise", "1:3", "--noise-kind", "flip"}));
    phone.write(Hex("55"));
    QVERIFY(WaitForLogLine(logFile, "spoiled by the line noise"));
    QVERIFY(WaitForLogLine(logFile, "line noise 1 per byte (flip), seed 3"));
    QVERIFY(phone.process.state() == QProcess::Running);
}

QTEST_GUILESS_MAIN(TestPhonesim)
#include "tst_phonesim.moc"
