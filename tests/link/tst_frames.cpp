// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameReceiver.h"
#include "Identification.h"
#include "LinkTestSupport.h"
#include "ServiceBoot.h"

#include <QObject>

// Pins the bytes of the link with literal frames: what the builders put on the line, what the
// receiver makes of a reply, and how the decoders turn reply bytes into values and texts. No port
// is opened, so a failure here points at the layout and not at timing. A framed request is
// command, length, XOR of these two, sub-code, then any data. The tests share no state; where a
// test has rows, a _data method fills them for the method of the same name.
class FramesTest : public QObject {
    Q_OBJECT
private slots:
    // The XOR starts from 0, so no bytes give 0. 0x14 ^ 0x04 = 0x10 and 0x0E ^ 0x01 = 0x0F are
    // also the header checks of frames that begin with these pairs.
    void xorCheck_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("check");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("14 04") << Hex("1404") << 0x10;
        QTest::newRow("0E 01") << Hex("0E01") << 0x0F;
    }
    void xorCheck() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, check);
        QCOMPARE(int(XorCheck(bytes)), check);
    }

    // Words go out low byte first: 5000 is 0x1388 and becomes 88 13. The zero at the end of the
    // raw array shows that the conversion goes by size and does not stop at a zero.
    void wordToText() {
        QCOMPARE(WordToText(5000), Hex("8813"));
        const quint8 raw[] = {0x01, 0xFF, 0x00};
        QCOMPARE(BytesToText(raw), Hex("01FF00"));
    }

    // The length byte counts what follows the header check, the closing check included. That
    // closing byte is the XOR from the sub-code on: for block 42, 05 ^ 2A ^ 00 = 2F, with length
    // 4. Block 5000 belongs to the other area, whose sub-codes are 0x10 higher: 15 ^ 88 ^ 13 = 8E.
    // The short requests carry no closing check.
    void requests_data() {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("LinkQuery") << ShortRequest(Queries::LinkQuery) << Hex("02010314");
        QTest::newRow("ChipsetQuery") << ShortRequest(Queries::ChipsetQuery) << Hex("05010421");
        QTest::newRow("NameQuery") << ShortRequest(Queries::NameQuery) << Hex("0E010F07");
        QTest::newRow("SWQuery") << ShortRequest(Queries::SWQuery) << Hex("0E010F03");
        QTest::newRow("language group")
            << ShortRequest(Queries::LanguageGroupQuery) << Hex("0E010F09");
        QTest::newRow("ExitQuery") << ShortRequest(Queries::ExitQuery) << Hex("0E010F04");
        QTest::newRow("MaxBlockId EElite") << MaxBlockIdRequest(false) << Hex("1402160606");
        QTest::newRow("MaxBlockId EEfull") << MaxBlockIdRequest(true) << Hex("1402161616");
        QTest::newRow("BlockInfo 42") << BlockInfoRequest(42) << Hex("140410052A002F");
        QTest::newRow("BlockInfo 5000") << BlockInfoRequest(5000) << Hex("140410158813 8E");
        QTest::newRow("BlockData 42 0 30")
            << BlockDataRequest(42, 0, 30) << Hex("14081C042A0000001E0030");
        QTest::newRow("BlockData 42 30 1")
            << BlockDataRequest(42, 30, 1) << Hex("14081C042A001E00010031");
        QTest::newRow("CollectEEFULLGarbage")
            << ChecksummedRequest(Queries::CollectEEFULLGarbageQuery, {}) << Hex("1402161B1B");
        QTest::newRow("EraseEEP") << ChecksummedRequest(Queries::EraseEEPQuery, {})
                                  << Hex("1402160909");
        QTest::newRow("WBlockInfo 5000")
            << WBlockInfoRequest(5000, 3, 1) << Hex("14071311881303000188");
        QTest::newRow("WBlockData 5000")
            << WBlockDataRequest(5000, 0, Hex("AABBCC")) << Hex("14091D1288130000AABBCC54");
        QTest::newRow("WBlockOK 5000") << WBlockOKRequest(5000) << Hex("14041013881388");
        QTest::newRow("WBlockData empty 42")
            << WBlockDataRequest(42, 0, {}) << Hex("140612022A00000028");
    }
    void requests() {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QCOMPARE(built.toHex(' '), expected.toHex(' '));
    }

    // The number belongs to the query and not to the name shown: LanguageGroupQuery shows
    // NameQuery with №12. A query turned to the other area by ForArea keeps its number and name.
    void errorTexts() {
        QCOMPARE(ErrorText(Queries::BlockInfoQuery), QString("Error №5 (BlockInfoQuery)..."));
        QCOMPARE(ErrorText(Queries::BootAcknowledgement), QString("Error №2 (&HA5)..."));
        QCOMPARE(ErrorText(Queries::LanguageGroupQuery), QString("Error №12 (NameQuery)..."));
        QCOMPARE(ErrorText(ForArea(Queries::WBlockDataQuery, true)),
                 QString("Error №16 (WBlockDataQuery)..."));
    }

    // What a lost port's message names as the link's doing.
    void doingTexts_data() {
        // The block number is read back out of the request's own bytes. MaxBlockId and EraseEEP
        // share the command byte 0x14 with the block requests but carry no number, and the probe
        // is a single byte, so these must be told apart before a number is taken.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QueryDef>("query");
        QTest::addColumn<QString>("doing");
        QTest::newRow("LinkQuery")
            << ShortRequest(Queries::LinkQuery) << Queries::LinkQuery << "during the LinkQuery";
        QTest::newRow("probe") << Hex("55") << Queries::BootProbe
                               << "while waiting for the boot loader";
        QTest::newRow("MaxBlockId")
            << MaxBlockIdRequest(true) << Queries::MaxBlockIdQuery << "during the MaxBlockIdQuery";
        QTest::newRow("EraseEEP") << ChecksummedRequest(Queries::EraseEEPQuery, {})
                                  << Queries::EraseEEPQuery << "during the EraseEEPQuery";
        QTest::newRow("BlockInfo 5000") << BlockInfoRequest(5000) << Queries::BlockInfoQuery
                                        << "during BlockInfoQuery for block 5000";
        QTest::newRow("BlockData 52") << BlockDataRequest(52, 30, 10) << Queries::BlockDataQuery
                                      << "during BlockDataQuery for block 52";
        QTest::newRow("WBlockData 20")
            << WBlockDataRequest(20, 0, Hex("AA")) << Queries::WBlockDataQuery
            << "during WBlockDataQuery for block 20";
        QTest::newRow("WBlockOK 32767") << WBlockOKRequest(32767) << Queries::WBlockOKQuery
                                        << "during WBlockOKQuery for block 32767";
    }
    void doingTexts() {
        QFETCH(QByteArray, request);
        QFETCH(QueryDef, query);
        QFETCH(QString, doing);
        QCOMPARE(DoingText(query, RequestBlockId(request)), doing);
    }

    // The size is checked first, since first(4) and last(4) need that many bytes and a failing
    // QCOMPARE leaves the method. The XOR over all 104 bytes also notices a single changed byte
    // between the two ends.
    void bootImage() {
        const QByteArray image = ServiceBootImage();
        QCOMPARE(image.size(), 104);
        QCOMPARE(image.first(4), Hex("A55AA5A5"));
        QCOMPARE(image.last(4), Hex("B748B7B7"));
        QCOMPARE(int(XorCheck(image)), int(Boot::ImageCheck));
    }

    // One byte per read and everything in one read end the same.
    void receiverChunking_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("short reply") << Hex("0E020C0345");
        QTest::newRow("surplus") << Hex("0E020C034599AA");
        QTest::newRow("wrong header") << Hex("0E020D0345");
        QTest::newRow("length 0") << Hex("0E000E0345");
    }
    void receiverChunking() {
        QFETCH(QByteArray, reply);
        FrameReceiver whole;
        whole.Take(reply);
        FrameReceiver bytewise;
        for (const char byte : reply)
            bytewise.Take(QByteArray(1, byte));
        QCOMPARE(bytewise.Buffer, whole.Buffer);
        QCOMPARE(bytewise.Command, whole.Command);
        QCOMPARE(bytewise.Length, whole.Length);
        QCOMPARE(bytewise.SubCode, whole.SubCode);
        QCOMPARE(bytewise.Status, whole.Status);
    }

    // A frame is whole at three header bytes plus its length: 3 + 2 = 5 here. Four bytes already
    // hold the sub-code, yet the status stays Pending until the fifth comes.
    void receiverFields() {
        FrameReceiver receiver;
        const QByteArray reply = Hex("0E020C0345");
        receiver.Take(reply.first(4));
        QCOMPARE(receiver.Status, ReceiveStatus::Pending);
        receiver.Take(reply.sliced(4));
        QCOMPARE(receiver.Status, ReceiveStatus::Complete);
        QCOMPARE(receiver.Command, quint8(0x0E));
        QCOMPARE(receiver.Length, qint16(2));
        QCOMPARE(receiver.SubCode, quint8(0x03));
    }

    // 0E ^ 02 is 0C, so 0D is wrong, and the status says so as soon as the third byte is in.
    void receiverHeaderCheck() {
        FrameReceiver receiver;
        receiver.Take(Hex("0E020D"));
        QCOMPARE(receiver.Status, ReceiveStatus::HeaderCheckWrong);
        // Completion overrides a header check that nobody looked at in time.
        receiver.Take(Hex("0345"));
        QCOMPARE(receiver.Status, ReceiveStatus::Complete);
    }

    // Bytes past the fifth stay in Buffer, and LastByte gives the last one received, 0x88, not the
    // frame's own last byte 0x45.
    void receiverSurplus() {
        FrameReceiver receiver;
        receiver.Take(Hex("0E020C03457788"));
        QCOMPARE(receiver.Status, ReceiveStatus::Complete);
        QCOMPARE(receiver.Buffer, Hex("0E020C03457788"));
        QCOMPARE(receiver.LastByte(), quint8(0x88));
    }

    // By its length this frame would end with its header, at three bytes. Seven bytes in, the
    // receiver still waits, so a caller needs a time bound of its own.
    void receiverLengthZeroNeverCompletes() {
        FrameReceiver receiver;
        receiver.Take(Hex("0E000E03454647"));
        QCOMPARE(receiver.Status, ReceiveStatus::Pending);
    }

    // The name starts after the sub-code and ends at the first zero, or with the data if there is
    // none: 41 42 00 43 gives AB. A byte becomes the character of the same code, so E9 FF is not
    // read as UTF-8.
    void nameDecoding_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("name");
        QTest::newRow("cut at zero") << Hex("0E050B07414200 43") << "AB";
        QTest::newRow("no zero") << Hex("0E050B0741424344") << "ABCD";
        QTest::newRow("nothing after sub-code") << Hex("0E010F07") << "";
        QTest::newRow("bytes as characters") << Hex("0E030D07E9FF") << "\u00E9\u00FF";
    }
    void nameDecoding() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, name);
        FrameReceiver receiver;
        receiver.Take(reply);
        QCOMPARE(NameFromReply(receiver.Buffer, receiver.Length), name);
    }

    // The two hex digits are read as a decimal number that ends at the first digit above 9: 0x45
    // gives 45, 0x4A gives 4, and 0xA4 gives 0 since nothing stands before the A.
    void swDecoding_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("version");
        QTest::newRow("45") << 0x45 << 45;
        QTest::newRow("05") << 0x05 << 5;
        QTest::newRow("4A") << 0x4A << 4;
        QTest::newRow("A4") << 0xA4 << 0;
        QTest::newRow("99") << 0x99 << 99;
    }
    void swDecoding() {
        QFETCH(int, byte);
        QFETCH(int, version);
        QCOMPARE(int(SwVersionFromByte(quint8(byte))), version);
    }
};

QTEST_GUILESS_MAIN(FramesTest)

#include "tst_frames.moc"
