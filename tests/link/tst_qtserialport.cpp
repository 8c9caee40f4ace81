// SPDX-License-Identifier: GPL-3.0-or-later
#include "Identification.h"
#include "LinkTestSupport.h"
#include "PtyPhone.h"
#include "QtSerialPort.h"

#include <QObject>

#include <unistd.h>

namespace {
// A block data reply long enough that the port is told to wait for its rest.
QByteArray LongReply() {
    return Frame(0x14, 0x04, QByteArray(20, '\x5A'));
}
// Once the request has come, the phone sends the pieces one after another, delayMs apart.
void SendInPieces(PtyPhone& phone, const QList<QByteArray>& pieces, int delayMs,
                  const QueryDef& request = Queries::BlockDataQuery) {
    phone.After(0, [&phone, pieces, delayMs, size = ShortRequest(request).size()] {
        phone.Take(int(size));
        for (const QByteArray& piece : pieces) {
            if (&piece != &pieces.front())
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            phone.Sent(piece);
        }
    });
}
QList<QByteArray> Split(const QByteArray& bytes, const QList<int>& sizes) {
    QList<QByteArray> pieces;
    qsizetype at = 0;
    for (int size : sizes) {
        pieces.append(bytes.mid(at, size));
        at += size;
    }
    if (at < bytes.size())
        pieces.append(bytes.sliced(at));
    return pieces;
}
bool OpenOn(PhoneLink& link, const QString& path) {
    const auto error = ErrorOf([&] { link.Open(path); });
    if (error)
        qWarning("%s", error->what());
    return !error;
}
// A link through the real port code to a PtyPhone, bounded for tests unless told otherwise.
struct PtyLink {
    PtyPhone phone;
    PhoneLink link{new QtSerialPort};

    explicit PtyLink(bool bounded = true) {
        if (bounded)
            link.SetBounds(TestBounds());
    }
    bool HasPty() const { return !phone.slavePath.isEmpty(); }
    bool Open() { return OpenOn(link, phone.slavePath); }
};
// The real port alone, opened on a PtyPhone.
struct PtyPort {
    PtyPhone phone;
    QtSerialPort port;

    bool Open() {
        if (phone.slavePath.isEmpty())
            return false;
        port.SetPortName(phone.slavePath);
        PortOpenFailure whyNot;
        return port.Open(whyNot);
    }
};
// Long enough that a wait which misses what should end it fails its row, short enough that
// it fails in seconds.
constexpr int LongWaitMs = 3000;
} // namespace

class QtSerialPortTest : public QObject {
    Q_OBJECT
private slots:
    void comNamesMapToDevices_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("COM1") << "COM1"
                              << "/dev/ttyS0";
        QTest::newRow("COM4") << "COM4"
                              << "/dev/ttyS3";
        QTest::newRow("COM5 as it is") << "COM5"
                                       << "COM5";
        QTest::newRow("a path as it is") << "/dev/ttyUSB0"
                                         << "/dev/ttyUSB0";
    }
    void comNamesMapToDevices() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(QtSerialPort::SystemPortPath(name), path);
    }

    void missingDeviceIsNamed() {
        auto* port = new QtSerialPort;
        PhoneLink link(port);
        // Qt locks the name before it opens the device: one name per test process.
        const QString path = QStringLiteral("/dev/dravemot-no-such-port-%1").arg(::getpid());
        const auto error = ErrorOf([&] { link.Open(path); });
        QVERIFY(error);
        QCOMPARE(error->Reason(), LinkFailure::PortNotOpened);
        QCOMPARE(
            error->Message(),
            QStringLiteral("The port %1 cannot be opened: there is no such device.").arg(path));
    }

    // The real port code on a pseudo-terminal: an exchange, then the other end goes away.
    void exchangeAndPortLost() {
        PtyLink pty;
        if (!pty.HasPty())
            QSKIP("no pseudo-terminal available");
        QVERIFY(pty.Open());

        const QByteArray request = ShortRequest(Queries::SWQuery);
        QByteArray taken;
        pty.phone.After(0, [&] {
            taken = pty.phone.Take(int(request.size()));
            pty.phone.Sent(Hex("0E020C0345"));
        });
        pty.link.ServiceExchange(request, Queries::SWQuery);
        QCOMPARE(pty.link.Receiver().Buffer, Hex("0E020C0345"));
        QCOMPARE(taken, request);

        pty.phone.After(10, [&] { pty.phone.Hangup(); });
        EXPECT_LINK_ERROR(pty.link.ServiceExchange(request, Queries::SWQuery),
                          "The connection to the phone was lost (" + pty.phone.slavePath + ").",
                          LinkFailure::PortLost);
        QVERIFY(!pty.link.IsOpen());
    }

    // However the line splits a reply, the port wakes the wait for all of it.
    void replyInPiecesOverThePty_data() {
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("whole") << QList<int>{};
        QTest::newRow("first byte, then the rest") << QList<int>{1};
        QTest::newRow("length known, then the rest") << QList<int>{2};
        QTest::newRow("header, then the rest") << QList<int>{4};
        QTest::newRow("byte by byte") << QList<int>(LongReply().size() - 1, 1);
    }
    void replyInPiecesOverThePty() {
        QFETCH(QList<int>, sizes);
        PtyLink pty;
        if (!pty.HasPty())
            QSKIP("no pseudo-terminal available");
        QVERIFY(pty.Open());
        SendInPieces(pty.phone, Split(LongReply(), sizes), 2);
        pty.link.ServiceExchange(ShortRequest(Queries::BlockDataQuery), Queries::BlockDataQuery);
        QCOMPARE(pty.link.Receiver().Buffer.toHex(' '), LongReply().toHex(' '));
        QCOMPARE(pty.link.Receiver().Status, ReceiveStatus::Complete);
    }

    // Bytes held below the port's threshold are read when the bound comes, before it decides:
    // the reply's whole bound in the literal protocol, the gap of a broken reply with retries.
    void replyStoppingShortIsReadAtTheBound_data() {
        QTest::addColumn<LinkBounds>("bounds");
        LinkBounds retrying = TestBounds();
        retrying.BrokenReplyGapMs = 100; // well past the 20 ms between the pieces
        QTest::newRow("literal") << LiteralBounds();
        QTest::newRow("with retries") << retrying;
    }
    void replyStoppingShortIsReadAtTheBound() {
        QFETCH(LinkBounds, bounds);
        PtyLink pty;
        if (!pty.HasPty())
            QSKIP("no pseudo-terminal available");
        pty.link.SetBounds(bounds);
        QVERIFY(pty.Open());
        const QByteArray begun = LongReply().first(6);
        SendInPieces(pty.phone, Split(begun, {2}), 20);
        QCOMPARE(pty.link.ServiceExchange(ShortRequest(Queries::BlockDataQuery),
                                          Queries::BlockDataQuery),
                 ReplyEnd::BrokenOff);
        QCOMPARE(pty.link.Receiver().Buffer.toHex(' '), begun.toHex(' '));
    }

    // The time-out ends a timed wait only while nothing has come, however little has.
    void timedWaitSeesABegunReply() {
        PtyLink pty;
        if (!pty.HasPty())
            QSKIP("no pseudo-terminal available");
        pty.link.SetBounds(LiteralBounds()); // with retries, 100 ms of silence breaks the reply
        QVERIFY(pty.Open());
        const QByteArray reply = Hex("0E020C0345");
        SendInPieces(pty.phone, Split(reply, {1}), 100, Queries::SWQuery);
        pty.link.ServiceExchange(ShortRequest(Queries::SWQuery), Queries::SWQuery, 30);
        QCOMPARE(pty.link.Receiver().Buffer, reply);
        QVERIFY(pty.link.TimeoutFlag());
    }

    // A wrong header check (here a length byte that claims more than comes) is seen as soon
    // as the header is there, within the time-out, not when the rest would have come.
    void wrongHeaderIsSeenAtOnce() {
        PtyLink pty;
        if (!pty.HasPty())
            QSKIP("no pseudo-terminal available");
        QVERIFY(pty.Open());
        SendInPieces(pty.phone, Split(Hex("0E0900074142"), {2}), 5, Queries::NameQuery);
        pty.link.ServiceExchange(ShortRequest(Queries::NameQuery), Queries::NameQuery, 400);
        QCOMPARE(pty.link.Receiver().Status, ReceiveStatus::HeaderCheckWrong);
        QVERIFY(!pty.link.TimeoutFlag());
    }

    // Between exchanges single bytes are readable again, as the boot handshake needs them.
    void singleBytesAreReadableAfterAnExchange() {
        PtyLink pty;
        if (!pty.HasPty())
            QSKIP("no pseudo-terminal available");
        QVERIFY(pty.Open());
        SendInPieces(pty.phone, Split(LongReply(), {2}), 2);
        pty.link.ServiceExchange(ShortRequest(Queries::BlockDataQuery), Queries::BlockDataQuery);
        pty.phone.Send(Hex("A5"));
        pty.link.SetReadLength(1);
        QByteArray read;
        for (int pass = 0; pass < 20 && read.isEmpty(); ++pass) {
            pty.link.TimedPause(5, Queries::BootAcknowledgement);
            read = pty.link.ReadBytes(Queries::BootAcknowledgement);
        }
        QCOMPARE(read, Hex("A5"));
    }

    // A wait ends once the bytes asked for are there, not at the first of them.
    void aWaitEndsOnceTheCountHasCome() {
        PtyPort pty;
        if (!pty.Open())
            QSKIP("no pseudo-terminal available");
        pty.phone.Send(Hex("0E02"));
        pty.phone.After(20, [&] { pty.phone.Sent(Hex("0C0345")); });
        QCOMPARE(pty.port.WaitForBytes(5, QDeadlineTimer(LongWaitMs)), PortWait::Ready);
        QCOMPARE(pty.port.Read(), Hex("0E020C0345"));
    }

    // Interrupt() ends the wait under way, from another thread, or else the next one; it is
    // used up by the wait it ends.
    void interruptEndsAWait_data() {
        QTest::addColumn<bool>("during");
        QTest::newRow("before the wait") << false;
        QTest::newRow("during the wait, from another thread") << true;
    }
    void interruptEndsAWait() {
        QFETCH(bool, during);
        PtyPort pty;
        if (!pty.Open())
            QSKIP("no pseudo-terminal available");
        if (during)
            pty.phone.After(20, [&] { pty.port.Interrupt(); });
        else
            pty.port.Interrupt();
        QCOMPARE(pty.port.WaitForBytes(1, QDeadlineTimer(LongWaitMs)), PortWait::Interrupted);
        QCOMPARE(pty.port.WaitForBytes(1, QDeadlineTimer(20)), PortWait::Deadline);
    }

    // A wait for no byte is a pause: what comes does not end it, the other end going away does.
    void aPauseEndsAtItsDeadlineOrWhenTheLineGoes() {
        PtyPort pty;
        if (!pty.Open())
            QSKIP("no pseudo-terminal available");
        pty.phone.Send(Hex("A0"));
        QCOMPARE(pty.port.WaitForBytes(0, QDeadlineTimer(30)), PortWait::Deadline);
        pty.phone.After(10, [&] { pty.phone.Hangup(); });
        QCOMPARE(pty.port.WaitForBytes(0, QDeadlineTimer(LongWaitMs)), PortWait::Lost);
        QVERIFY(!pty.port.IsOpen());
        QCOMPARE(pty.port.LossReason(), QString()); // a hang-up: the system said nothing more
    }

    // More than the driver takes at once: the rest goes out while a reply is awaited, or
    // while the port waits until all is sent, with no event loop to hand it over.
    void writesReachTheLineWithoutAnEventLoop_data() {
        QTest::addColumn<bool>("awaitingReply");
        QTest::newRow("waiting until sent") << false;
        QTest::newRow("awaiting the reply") << true;
    }
    void writesReachTheLineWithoutAnEventLoop() {
        QFETCH(bool, awaitingReply);
        PtyPort pty;
        if (!pty.Open())
            QSKIP("no pseudo-terminal available");
        QByteArray request(256 * 1024, Qt::Uninitialized);
        for (qsizetype k = 0; k < request.size(); ++k)
            request[k] = char(k * 7);
        QByteArray taken;
        pty.phone.After(0, [&] {
            taken = pty.phone.Take(int(request.size()));
            pty.phone.Sent(Hex("A5"));
        });
        pty.port.Write(request);
        if (awaitingReply)
            QCOMPARE(pty.port.WaitForBytes(1, QDeadlineTimer(LongWaitMs)), PortWait::Ready);
        else
            QVERIFY(pty.port.WaitUntilSent(LongWaitMs));
        QCOMPARE(pty.port.WaitForBytes(1, QDeadlineTimer(LongWaitMs)), PortWait::Ready);
        QCOMPARE(taken.size(), request.size());
        QVERIFY(taken == request);
    }

    void exitLeavesThePortBeforeClosing() {
        PtyLink pty{/*bounded=*/false};
        if (!pty.HasPty())
            QSKIP("no pseudo-terminal available");
        QVERIFY(pty.Open());
        ExitServiceMode(pty.link);
        QVERIFY(!pty.link.IsOpen());
        QCOMPARE(pty.phone.Take(4), Hex("0E010F04"));
    }
};

QTEST_GUILESS_MAIN(QtSerialPortTest)

#include "tst_qtserialport.moc"
