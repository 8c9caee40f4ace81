// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockCommands.h"
#include "BlockPhone.h"

#include <QObject>

using Answer = FakePhonePort::Answer;
using Chunk = FakePhonePort::Chunk;
using Pieces = QList<QPair<int, int>>;

namespace {
// The port is opened by the base class before the phone is attached. With nothing queued, the
// phone answers each write from its own blocks.
struct BlockFixture : LinkFixture {
    BlockPhone phone;
    BlockFixture() { phone.Attach(*port); }
};

// Turns offset and count pairs into the data requests the link should send, in the same order.
QList<QByteArray> DataRequests(qint16 id, const Pieces& pieces) {
    QList<QByteArray> requests;
    for (const auto& [offset, count] : pieces)
        requests.append(BlockDataRequest(id, qint16(offset), qint16(count)));
    return requests;
}
} // namespace

// Checks reading and writing of EEPROM blocks by the exact requests sent and by the result or
// error that comes back. BlockFixture has a phone that keeps blocks; the other fixtures play
// queued replies. LiteralFixture sets the retries to 0, so that a bad reply ends the call at once
// and the number of writes is exact.
class BlockCommandsTest : public QObject {
    Q_OBJECT
private slots:
    // A block is read in pieces of at most 30 bytes, so 61 bytes take three requests: 30, 30 and
    // 1. Length 0 still takes one data request, for 0 bytes at offset 0.
    void readPieces_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<Pieces>("pieces");
        QTest::newRow("30 bytes") << 30 << Pieces{{0, 30}};
        QTest::newRow("31 bytes") << 31 << Pieces{{0, 30}, {30, 1}};
        QTest::newRow("61 bytes") << 61 << Pieces{{0, 30}, {30, 30}, {60, 1}};
        QTest::newRow("length 0: found, empty") << 0 << Pieces{{0, 0}};
    }
    void readPieces() {
        QFETCH(int, length);
        QFETCH(Pieces, pieces);
        BlockFixture f;
        // Block fills the data with a pattern that does not repeat within these lengths, so pieces
        // put together in the wrong order would show. Version 9 differs from the default of 1.
        f.phone.Blocks[42] = Block(42, length, 9);
        const auto block = ReadPhoneBlock(*f.link, 42);
        QVERIFY(block.has_value());
        QCOMPARE(*block, f.phone.Blocks[42]);
        QCOMPARE(f.port->Writes(),
                 QList<QByteArray>{BlockInfoRequest(42)} + DataRequests(42, pieces));
    }

    // Blocks from 5000 up use sub-codes with 0x10 added. The number is compared as signed: -1
    // counts as below 5000, though its two bytes on the line would read as 65535.
    void readAreas_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("infoSub");
        QTest::addColumn<int>("dataSub");
        QTest::newRow("4999") << 4999 << 0x05 << 0x04;
        QTest::newRow("5000") << 5000 << 0x15 << 0x14;
        QTest::newRow("-1") << -1 << 0x05 << 0x04;
    }
    void readAreas() {
        QFETCH(int, id);
        QFETCH(int, infoSub);
        QFETCH(int, dataSub);
        BlockFixture f;
        f.phone.Blocks[qint16(id)] = Block(qint16(id), 3);
        QVERIFY(ReadPhoneBlock(*f.link, qint16(id)));
        // Three bytes fit in one piece, so there is one info request and one data request. Byte 3
        // of each is its sub-code.
        QCOMPARE(f.port->Writes().size(), 2);
        QCOMPARE(int(quint8(f.port->Writes()[0][3])), infoSub);
        QCOMPARE(int(quint8(f.port->Writes()[1][3])), dataSub);
    }

    // A shorter piece than asked is followed by a request for the rest.
    void shortPieceAsksForTheRest() {
        // The info reply gives length 5, low byte first, and version 3. The first data reply
        // brings two bytes, so the next request must start at offset 2 and ask for 3.
        LinkFixture f;
        f.port->QueueReply(Frame(0x14, 0x05, Hex("0500 03")));
        f.port->QueueReply(Frame(0x14, 0x04, Hex("0102")));
        f.port->QueueReply(Frame(0x14, 0x04, Hex("030405")));
        const auto block = ReadPhoneBlock(*f.link, 42);
        QCOMPARE(block->Data, Hex("0102030405"));
        QCOMPARE(block->BlockVer, quint8(3));
        QCOMPARE(f.port->Writes().last(), BlockDataRequest(42, 2, 3));
    }

    // The reply 0x32 to the info request means that there is no such block. That is an empty
    // result and not an error, and it counts even when the frame check is wrong.
    void notFound_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("0x32") << Frame(0x14, 0x32);
        QTest::newRow("0x32 with a wrong frame check") << WithWrongCheck(Frame(0x14, 0x32));
    }
    void notFound() {
        QFETCH(QByteArray, reply);
        LinkFixture f;
        f.port->QueueReply(reply);
        QVERIFY(!ReadPhoneBlock(*f.link, 42).has_value());
        // No data request follows, and the info request is not repeated although this fixture
        // leaves the retries on.
        QCOMPARE(f.port->Writes().size(), 1);
    }

    // The message tells which query failed, the info query (№5) or the data query (№6), and the
    // reason tells what was wrong with the reply.
    void readFailures_data() {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QString>("message");
        QTest::addColumn<LinkFailure>("reason");
        // A good info reply: length 3, version 1. The rows that fail in the data query need it to
        // get that far.
        const QByteArray info = Frame(0x14, 0x05, Hex("0300 01"));
        QTest::newRow("info frame check")
            << QList<QByteArray>{WithWrongCheck(info)} << "Error №5 (BlockInfoQuery)..."
            << LinkFailure::FrameCheckWrong;
        // The frame check is right here; the reply is refused for its command, 0x15 in place of
        // 0x14.
        QTest::newRow("info command")
            << QList<QByteArray>{Frame(0x15, 0x05, Hex("030001"))} << "Error №5 (BlockInfoQuery)..."
            << LinkFailure::UnexpectedReply;
        // The bytes 00 80, low first, make 32768, one more than a signed 16-bit length can hold.
        QTest::newRow("info length above 32767")
            << QList<QByteArray>{Frame(0x14, 0x05, Hex("0080 01"))}
            << "Error №5 (BlockInfoQuery)..." << LinkFailure::UnusableReply;
        // 0x32 stands for a missing block only in answer to the info query; here, after a good
        // info reply, it is an error.
        QTest::newRow("data 0x32")
            << QList<QByteArray>{info, Frame(0x14, 0x32, Hex("AABBCC"))}
            << "Error №6 (BlockDataQuery)..." << LinkFailure::UnexpectedReply;
        QTest::newRow("data frame check")
            << QList<QByteArray>{info, WithWrongCheck(Frame(0x14, 0x04, Hex("AABBCC")))}
            << "Error №6 (BlockDataQuery)..." << LinkFailure::FrameCheckWrong;
        // The first piece brings one byte of three and the next brings none. Such a reply must end
        // the read, as asking again for the same rest would make no progress.
        QTest::newRow("data without bytes")
            << QList<QByteArray>{info, Frame(0x14, 0x04, Hex("AA")), Frame(0x14, 0x04)}
            << "Error №6 (BlockDataQuery)..." << LinkFailure::UnusableReply;
        // An empty chunk leaves nothing to read, so the fake port's wait goes on to its deadline,
        // as with a silent phone.
        QTest::newRow("info silence") << QList<QByteArray>{QByteArray()}
                                      << "Error №5 (BlockInfoQuery)..." << LinkFailure::NoReply;
    }
    void readFailures() {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QString, message);
        QFETCH(LinkFailure, reason);
        LiteralFixture f;
        for (const QByteArray& reply : replies)
            f.port->QueueReply(reply);
        EXPECT_LINK_ERROR(ReadPhoneBlock(*f.link, 42), message, reason);
        // One request for each queued reply: nothing is sent after the one that failed.
        QCOMPARE(f.port->Writes().size(), replies.size());
    }

    void headerCheckSeenFails() {
        LiteralFixture f;
        const QByteArray info = Frame(0x14, 0x05, Hex("030001"));
        QByteArray bad = info;
        bad[2] = char(0x00);
        // The third byte should be 0x14 ^ 0x05 = 0x11. The frame has to come in two reads: after
        // three bytes the receiver shows the wrong header check, whereas a frame taken in whole
        // would count as complete.
        f.port->QueueAnswer({Chunk{bad.first(3)}, Chunk{bad.sliced(3), 20}});
        EXPECT_LINK_ERROR(ReadPhoneBlock(*f.link, 42), "Error №5 (BlockInfoQuery)...",
                          LinkFailure::HeaderCheckWrong);
    }

    // The number comes low byte first: E8 03 is 0x03E8 = 1000 and 88 13 is 0x1388 = 5000. FF FF
    // would be 65535 and is cut down to 32767, the largest block number.
    void maxBlockId_data() {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("highest");
        QTest::newRow("EElite") << false << Frame(0x14, 0x06, Hex("E803")) << 1000;
        QTest::newRow("EEfull") << true << Frame(0x14, 0x16, Hex("8813")) << 5000;
        QTest::newRow("above 32767") << false << Frame(0x14, 0x06, Hex("FFFF")) << 32767;
    }
    void maxBlockId() {
        QFETCH(bool, full);
        QFETCH(QByteArray, reply);
        QFETCH(int, highest);
        LinkFixture f;
        f.port->QueueReply(reply);
        QCOMPARE(int(MaxBlockIdQuery(*f.link, full)), highest);
        QCOMPARE(f.port->Writes(), QList<QByteArray>{MaxBlockIdRequest(full)});
    }

    // Both replies carry a readable 1000, which must not be used: one has a wrong frame check, the
    // other answers for the other area (0x16 where 0x06 was asked).
    void maxBlockIdRejected_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<LinkFailure>("reason");
        QTest::newRow("frame check")
            << WithWrongCheck(Frame(0x14, 0x06, Hex("E803"))) << LinkFailure::FrameCheckWrong;
        QTest::newRow("EEfull sub-code")
            << Frame(0x14, 0x16, Hex("E803")) << LinkFailure::UnexpectedReply;
    }
    void maxBlockIdRejected() {
        QFETCH(QByteArray, reply);
        QFETCH(LinkFailure, reason);
        LiteralFixture f;
        f.port->QueueReply(reply);
        EXPECT_LINK_ERROR(MaxBlockIdQuery(*f.link, false), "Error №4 (MaxBlockIdQuery)...", reason);
    }

    // Writing uses smaller pieces than reading, at most 20 bytes: 45 bytes go out as 20, 20 and 5.
    // An empty block still sends one data request, without bytes.
    void writePieces_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<Pieces>("pieces");
        QTest::newRow("20 bytes") << 20 << Pieces{{0, 20}};
        QTest::newRow("21 bytes") << 21 << Pieces{{0, 20}, {20, 1}};
        QTest::newRow("45 bytes") << 45 << Pieces{{0, 20}, {20, 20}, {40, 5}};
        QTest::newRow("empty") << 0 << Pieces{{0, 0}};
    }
    void writePieces() {
        QFETCH(int, length);
        QFETCH(Pieces, pieces);
        BlockFixture f;
        const EepromBlock block = Block(5000, length, 4);
        WritePhoneBlock(*f.link, block);
        // The order matters: number, length and version first, then the data in rising offsets,
        // and the OK request last.
        QList<QByteArray> expected{WBlockInfoRequest(5000, qint16(length), 4)};
        for (const auto& [offset, count] : pieces)
            expected.append(WBlockDataRequest(5000, qint16(offset), block.Data.mid(offset, count)));
        expected.append(WBlockOKRequest(5000));
        QCOMPARE(f.port->Writes(), expected);
        // The phone adds a block to Written when the OK request comes, so this also shows that the
        // write was finished, and once only.
        QCOMPARE(f.phone.Written, QList<EepromBlock>{block});
    }

    void writeAreas() {
        BlockFixture f;
        WritePhoneBlock(*f.link, Block(4999, 1));
        WritePhoneBlock(*f.link, Block(5000, 1));
        // The same three steps for each block, with 0x10 added to the sub-codes from number 5000
        // on.
        QCOMPARE(f.phone.Commands, (QList<QByteArray>{Hex("01"), Hex("02"), Hex("03"), Hex("11"),
                                                      Hex("12"), Hex("13")}));
    }

    // Interim 0x50 replies are waited through without sending the request again.
    void interimRuns_data() {
        QTest::addColumn<int>("step"); // 0 info, 1 first data piece
        QTest::addColumn<int>("interims");
        QTest::addColumn<bool>("oneRead"); // the interim and the real reply arrive together
        QTest::newRow("info, one") << 0 << 1 << false;
        QTest::newRow("info, four") << 0 << 4 << false;
        QTest::newRow("data, three") << 1 << 3 << false;
        QTest::newRow("info, one, same read") << 0 << 1 << true;
        QTest::newRow("data, two, same read") << 1 << 2 << true;
    }
    // Three answers are queued, for the info, data and OK requests; the one at the chosen step has
    // interim replies in front of its real reply.
    void interimRuns() {
        QFETCH(int, step);
        QFETCH(int, interims);
        QFETCH(bool, oneRead);
        LinkFixture f;
        const quint8 subs[] = {0x01, 0x02, 0x03};
        for (int i = 0; i < 3; ++i) {
            Answer answer;
            if (i == step) {
                // Each delay counts from the chunk before, so with four interims the real reply
                // comes after about 25 ms.
                for (int k = 0; k < interims; ++k)
                    answer.append(Chunk{Frame(0x14, 0x50), 5});
            }
            answer.append(Chunk{Frame(0x14, subs[i]), 5});
            if (oneRead) {
                // Joined into one chunk, the frames come in a single read. The link must then keep
                // what follows an interim reply and find the real one in it.
                QByteArray together;
                for (const Chunk& chunk : answer)
                    together += chunk.Bytes;
                answer = {Chunk{together, 5}};
            }
            f.port->QueueAnswer(answer);
        }
        WritePhoneBlock(*f.link, Block(42, 3));
        // A repeated request would show as a fourth write, and would also take the answer meant
        // for the next step.
        QCOMPARE(f.port->Writes().size(), 3);
    }

    // The interim reply 0x50 is accepted for the info and data requests of a write. For collect,
    // erase and OK it is an unexpected reply.
    void rejectedWrites_data() {
        QTest::addColumn<int>("failingStep"); // 0 collect, 1 erase, 2 info, 3 data, 4 OK
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<LinkFailure>("reason");
        const QByteArray interim = Frame(0x14, 0x50);
        QTest::newRow("collect 0x50") << 0 << interim << "Error №19 (CollectEEFULLGarbageQuery)..."
                                      << LinkFailure::UnexpectedReply;
        QTest::newRow("erase 0x50")
            << 1 << interim << "Error №9 (EraseEEPQuery)..." << LinkFailure::UnexpectedReply;
        QTest::newRow("OK 0x50") << 4 << interim << "Error №17 (WBlockOKQuery)..."
                                 << LinkFailure::UnexpectedReply;
        QTest::newRow("info frame check")
            << 2 << WithWrongCheck(Frame(0x14, 0x01)) << "Error №15 (WBlockInfoQuery)..."
            << LinkFailure::FrameCheckWrong;
        // 0x03 would be the right answer to the OK request, but not to a data request.
        QTest::newRow("data sub-code") << 3 << Frame(0x14, 0x03) << "Error №16 (WBlockDataQuery)..."
                                       << LinkFailure::UnexpectedReply;
        QTest::newRow("erase silence")
            << 1 << QByteArray() << "Error №9 (EraseEEPQuery)..." << LinkFailure::NoReply;
    }
    void rejectedWrites() {
        QFETCH(int, failingStep);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(LinkFailure, reason);
        LiteralFixture f;
        // Sub-codes in the order of the calls below. The block has 3 bytes and so needs one data
        // request, which makes five requests in all.
        const quint8 subs[] = {0x1B, 0x09, 0x01, 0x02, 0x03};
        for (int i = 0; i < 5; ++i)
            f.port->QueueReply(i == failingStep ? reply : Frame(0x14, subs[i]));
        EXPECT_LINK_ERROR(
            {
                CollectEEFULLGarbageQuery(*f.link);
                EraseEEPQuery(*f.link);
                WritePhoneBlock(*f.link, Block(42, 3));
            },
            message, reason);
        // The steps count from 0, so a failure in step 2 means three writes: no later request went
        // out.
        QCOMPARE(f.port->Writes().size(), failingStep + 1);
    }

    // The run outlasts its bound by far: only the bound can end the wait while the phone is
    // still busy.
    void interimRunRunsOut() {
        LiteralFixture f;
        Answer endless;
        // 3000 chunks at 1 ms each take at least 3 seconds, ten times the 300 ms that TestBounds
        // allows for InterimRunMs.
        for (int k = 0; k < 3000; ++k)
            endless.append(Chunk{Frame(0x14, 0x50), 1});
        f.port->QueueAnswer(endless);
        EXPECT_LINK_ERROR(WritePhoneBlock(*f.link, Block(42, 3)), "Error №15 (WBlockInfoQuery)...",
                          LinkFailure::NoReply);
        QCOMPARE(f.port->Writes().size(), 1);
        // Chunks were still to come, so the wait did not end for lack of replies.
        QVERIFY(f.port->StillAnswering());
    }

    // An interim reply alone does not count as an answer: when nothing follows it, the write fails
    // as if the phone had been silent.
    void interimThenSilence() {
        LiteralFixture f;
        f.port->QueueReply(Frame(0x14, 0x50));
        EXPECT_LINK_ERROR(WritePhoneBlock(*f.link, Block(42, 3)), "Error №15 (WBlockInfoQuery)...",
                          LinkFailure::NoReply);
    }
};

QTEST_GUILESS_MAIN(BlockCommandsTest)

#include "tst_blockcommands.moc"
