// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockPhone.h"
#include "Transfers.h"

#include <QObject>

namespace {
// Ties a fake phone to the link that LinkFixture sets up and collects what the transfers report.
// The hooks capture this, so they work on this object's phone and progress list. A test that sets
// its own responder on the port later has to call phone.Answer itself, or the phone sees and
// records nothing.
struct TransferFixture : LinkFixture {
    BlockPhone phone;
    QList<QPair<int, int>> progress;
    TransferHooks hooks;

    explicit TransferFixture(const LinkBounds& bounds = TestBounds()) : LinkFixture(bounds) {
        phone.Attach(*port);
        hooks.Progress = [this](int value, int maximum) { progress.append({value, maximum}); };
    }
    // The hook compares with >=, so once the count is reached the answer stays true however late
    // the transfer asks. InfoAsked also grows with repeated queries for the same block, so count
    // means queries, not different blocks.
    void StopAfterInfoQueries(int count) {
        hooks.ShouldStop = [this, count] { return phone.InfoAsked.size() >= count; };
    }
};

// Both ends are included: Numbers(5000, 5002) gives three numbers, and a last below first gives an
// empty list. Counting in int and narrowing at the append keeps the loop from wrapping at 32767.
QList<qint16> Numbers(int first, int last) {
    QList<qint16> numbers;
    for (int n = first; n <= last; ++n)
        numbers.append(qint16(n));
    return numbers;
}
} // namespace

// Runs the transfer functions against a fake phone and judges them by two records: the queries and
// commands the phone received, and the progress and results handed back. Each test builds its own
// fixture, so nothing carries over between tests or data rows. A slot ending in _data supplies the
// rows for the slot of the same name without the ending.
class TransfersTest : public QObject {
    Q_OBJECT
private slots:
    void fullReadRanges_data() {
        QTest::addColumn<int>("highestLite");
        QTest::addColumn<int>("highestFull");
        QTest::addColumn<QList<qint16>>("asked");
        // The highest numbers are included: 0 to 3 and 5000 to 5002 make seven queries, with
        // nothing asked in the gap between the areas.
        QTest::newRow("both areas") << 3 << 5002 << Numbers(0, 3) + Numbers(5000, 5002);
        // The second area starts at 5000, so a highest number of 100 there leaves no number to ask
        // for.
        QTest::newRow("no EEfull numbers") << 4 << 100 << Numbers(0, 4);
        QTest::newRow("EEfull up to 5000") << 0 << 5000 << QList<qint16>{0, 5000};
    }
    void fullReadRanges() {
        QFETCH(int, highestLite);
        QFETCH(int, highestFull);
        QFETCH(QList<qint16>, asked);
        TransferFixture f;
        f.phone.HighestLite = qint16(highestLite);
        f.phone.HighestFull = qint16(highestFull);
        // The set has holes at 1 and 5001, so some numbers asked for have no block. Block 4000
        // lies between the areas and is not asked for in any row, and block 4 is past the end in
        // the first and third rows.
        for (qint16 id : {0, 2, 3, 4, 4000, 5000, 5002})
            f.phone.Blocks[id] = Block(id, id % 40);
        f.phone.Blocks[2].Data.clear(); // length 0 is kept, with empty data

        const FullReadResult result = ReadAllPhoneBlocks(*f.link, f.hooks);
        QCOMPARE(result.End, TransferEnd::Finished);
        QCOMPARE(f.phone.InfoAsked, asked);
        QList<EepromBlock> expected;
        // A number without a block is still queried but adds nothing to the result. In the first
        // row seven numbers are asked and five blocks come back: 0, 2, 3, 5000 and 5002.
        for (qint16 id : asked) {
            if (f.phone.Blocks.contains(id))
                expected.append(f.phone.Blocks[id]);
        }
        QCOMPARE(result.Blocks, expected);
        // Progress counts the numbers asked, not the blocks found, so the first row ends at 7 of 7
        // with five blocks read.
        const QPair<int, int> last{int(asked.size()), int(asked.size())};
        QCOMPARE(f.progress.first(), qMakePair(0, int(asked.size())));
        QCOMPARE(f.progress.last(), last);
    }

    void fullReadStopKeepsNothing() {
        TransferFixture f;
        f.phone.HighestLite = 10;
        for (qint16 id : {0, 1, 2})
            f.phone.Blocks[id] = Block(id, 5);
        // The phone has eleven numbers to ask for in the first area, so stopping after two queries
        // ends the read well before its end.
        f.StopAfterInfoQueries(2);
        const FullReadResult result = ReadAllPhoneBlocks(*f.link, f.hooks);
        QCOMPARE(result.End, TransferEnd::Stopped);
        // Block 0 had already been read by then, yet a stopped full read hands back no partial
        // list.
        QVERIFY(result.Blocks.isEmpty());
        QCOMPARE(f.phone.InfoAsked, (QList<qint16>{0, 1}));
        // The last report after a stop puts the value back to 0, although two numbers had been
        // asked.
        QCOMPARE(f.progress.last().first, 0);
    }

    void fullReadFailurePropagates() {
        TransferFixture f;
        f.phone.HighestLite = 5;
        // The phone holds no blocks, so the numbers are simply asked in turn. The port goes away
        // once 0 and 1 are recorded, which makes block 2 the one the failure has to name.
        f.phone.OnRequest = [&](quint8) {
            if (f.phone.InfoAsked.size() == 2)
                f.port->Lose("device removed");
        };
        EXPECT_LINK_ERROR(ReadAllPhoneBlocks(*f.link, f.hooks),
                          "The connection to the phone was lost (COM1).", LinkFailure::PortLost);
        // The thrown error carries the general text for the user, while the link keeps the detail
        // about the command and block that were under way.
        QCOMPARE(f.link->Failure()->ReasonText(),
                 QString("during BlockInfoQuery for block 2: device removed"));
    }

    // Confirmed reads read every block twice and take it when both agree; they are asked for,
    // or follow a retry in the same command, the block it came in included, and the blocks
    // read once before it are read again at the end. With retries the highest numbers are
    // always confirmed.
    void confirmedReads_data() {
        QTest::addColumn<LinkBounds>("bounds");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("spoiled"); // its first data reply spoiled unseen, or -1
        QTest::addColumn<int>("silent");  // its first BlockInfoQuery has no reply, or -1
        QTest::addColumn<QList<qint16>>("infoAsked");
        QTest::addColumn<int>("highestAsked"); // MaxBlockIdQuery requests of each area
        QTest::addColumn<int>("retries");
        const LinkBounds bounds = TestBounds();
        // Without retries the highest number of each area is asked once. The rows with TestBounds
        // expect 2, even where the blocks themselves are read once.
        QTest::newRow("retries 0, not asked: each once")
            << LiteralBounds() << false << -1 << -1 << QList<qint16>{0, 1, 2} << 1 << 0;
        QTest::newRow("not asked, no retry: each once")
            << bounds << false << -1 << -1 << QList<qint16>{0, 1, 2} << 2 << 0;
        QTest::newRow("asked: each twice")
            << bounds << true << -1 << -1 << QList<qint16>{0, 0, 1, 1, 2, 2} << 2 << 0;
        // The unanswered query does not appear in infoAsked, because the responder drops it before
        // the phone sees it. The two 1s are the repeated query and its confirmation; block 2 is
        // then read twice, and block 0, read once before the retry, comes last.
        QTest::newRow("a retry at block 1: from there on twice, block 0 at the end")
            << bounds << false << -1 << 1 << QList<qint16>{0, 1, 1, 2, 2, 0} << 2 << 1;
        // At the end block 0 is read again and differs from the spoiled first read, so a third
        // read has to settle it; block 1 agrees at once. The two retries are the lost reply and
        // the disagreement.
        QTest::newRow("block 0 spoiled before a retry at block 2: put right at the end")
            << bounds << false << 0 << 2 << QList<qint16>{0, 1, 2, 2, 0, 0, 1} << 2 << 2;
        // The first read of block 1 is spoiled and the second is good, so they differ; the third
        // agrees with the second. The disagreement counts as one retry.
        QTest::newRow("two reads of block 1 differ: read again until two agree")
            << bounds << true << 1 << -1 << QList<qint16>{0, 0, 1, 1, 1, 2, 2} << 2 << 1;
        QTest::newRow("spoiled unseen, no retry: only asking confirms")
            << bounds << true << 0 << -1 << QList<qint16>{0, 0, 0, 1, 1, 2, 2} << 2 << 1;
    }
    void confirmedReads() {
        QFETCH(LinkBounds, bounds);
        QFETCH(bool, asked);
        QFETCH(int, spoiled);
        QFETCH(int, silent);
        QFETCH(QList<qint16>, infoAsked);
        QFETCH(int, highestAsked);
        QFETCH(int, retries);
        TransferFixture f(bounds);
        f.phone.HighestLite = 2;
        for (qint16 id : {0, 1, 2})
            f.phone.Blocks[id] = Block(id, 5);
        f.link->SetConfirmReads(asked);
        bool silenced = false;
        bool spoilt = false;
        f.port->SetResponder([&](const QByteArray& request) -> FakePhonePort::Answer {
            const quint8 sub = quint8(request[3]);
            // Only these two sub-codes are taken to carry a block number here. For other requests
            // -2 matches neither a block nor the -1 that means no fault in this row.
            const int number = sub == 0x04 || sub == 0x05 ? BlockPhone::Word(request, 4) : -2;
            // The flag limits the silence to one query, so the repeat gets its answer. Returning
            // before phone.Answer also keeps the dropped query out of InfoAsked.
            if (sub == 0x05 && number == silent && !silenced) {
                silenced = true;
                return {};
            }
            FakePhonePort::Answer answer = f.phone.Answer(request);
            // A data piece spoiled in a way the frame check cannot see: two bits of one column.
            if (sub == 0x04 && number == spoiled && !spoilt) {
                // One spoiled reply is enough: later reads of the block get the true bytes, so two
                // of them can agree. Spoiling each reply the same way would make wrong data look
                // confirmed.
                spoilt = true;
                SpoilUnseen(answer, 4, 5, 0x10);
            }
            return answer;
        });
        const FullReadResult result = ReadAllPhoneBlocks(*f.link, f.hooks);
        // The order is the phone's own even where block 0 was read again last, so a block put
        // right at the end takes its old place in the result.
        QCOMPARE(result.Blocks, f.phone.Blocks.values());
        QCOMPARE(f.phone.InfoAsked, infoAsked);
        QCOMPARE(int(f.phone.Commands.count(Hex("06"))), highestAsked);
        QCOMPARE(int(f.phone.Commands.count(Hex("16"))), highestAsked);
        QCOMPARE(f.link->CommandCounts().Retries, retries);
    }

    void selectedRead() {
        TransferFixture f;
        // Block 8 is left out and block 5001 has empty data, so the test tells a missing block
        // from an empty one: the handler gets no value for the first and a value without bytes for
        // the second.
        f.phone.Blocks[7] = Block(7, 12);
        f.phone.Blocks[5001] = Block(5001, 0);
        QList<std::optional<EepromBlock>> seen;
        QList<QPair<int, qint16>> calls;
        const BlockReadHandler onBlock = [&](int entry, qint16 id,
                                             const std::optional<EepromBlock>& read) {
            calls.append({entry, id});
            seen.append(read);
            return ReadVerdict::Continue;
        };
        const TransferEnd end = ReadSelectedPhoneBlocks(*f.link, {7, 8, 5001}, onBlock, f.hooks);
        QCOMPARE(end, TransferEnd::Finished);
        // Checked before seen is indexed: a failed QCOMPARE leaves the test, so the accesses below
        // can count on three calls having been made.
        QCOMPARE(calls, (QList<QPair<int, qint16>>{{0, 7}, {1, 8}, {2, 5001}}));
        QCOMPARE(*seen[0], f.phone.Blocks[7]);
        QVERIFY(!seen[1].has_value());
        QCOMPARE(*seen[2], f.phone.Blocks[5001]);
        // The missing block counts as a step too, so progress reaches 3 of 3.
        QCOMPARE(f.progress, (QList<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    }

    // A selected read confirms as a full read does: an entry read once before the first retry
    // is read again at the end and handed over once more when it was wrong.
    void selectedReadPutRight_data() {
        QTest::addColumn<bool>("firstMissing"); // else its first data reply is spoiled unseen
        QTest::newRow("spoiled data: the entry again") << false;
        QTest::newRow("first missing, then there: the reads disagree") << true;
    }
    void selectedReadPutRight() {
        QFETCH(bool, firstMissing);
        TransferFixture f;
        for (qint16 id : {1, 2, 3})
            f.phone.Blocks[id] = Block(id, 5);
        bool silenced = false;
        bool spoilt = false;
        f.port->SetResponder([&](const QByteArray& request) -> FakePhonePort::Answer {
            const quint8 sub = quint8(request[3]);
            const int number = BlockPhone::Word(request, 4);
            // Losing the first query for the last block forces a retry there. Blocks 1 and 2 were
            // read once before it, so they are the ones to be confirmed at the end.
            if (sub == 0x05 && number == 3 && !silenced) {
                silenced = true;
                return {};
            }
            // The block is taken out while the phone builds its answer and put back before
            // returning. The phone thus reports block 1 as missing once, and the confirming read
            // finds it.
            if (number == 1 && !spoilt && firstMissing) {
                spoilt = true;
                const EepromBlock held = f.phone.Blocks.take(1);
                FakePhonePort::Answer missing = f.phone.Answer(request);
                f.phone.Blocks[1] = held;
                return missing;
            }
            FakePhonePort::Answer answer = f.phone.Answer(request);
            if (sub == 0x04 && number == 1 && !spoilt) {
                spoilt = true;
                SpoilUnseen(answer, 4, 6, 0x01);
            }
            return answer;
        });
        QList<int> entries;
        QMap<qint16, std::optional<EepromBlock>> kept;
        const BlockReadHandler onBlock = [&](int entry, qint16 id,
                                             const std::optional<EepromBlock>& read) {
            entries.append(entry);
            kept.insert(id, read);
            return ReadVerdict::Continue;
        };
        // Present against missing is not settled by a further read as differing bytes are; the
        // read ends with an error instead.
        if (firstMissing) {
            EXPECT_LINK_ERROR(ReadSelectedPhoneBlocks(*f.link, {1, 2, 3}, onBlock, f.hooks),
                              "Error №5 (BlockInfoQuery)...", LinkFailure::ReadsDisagree);
            QCOMPARE(f.link->Failure()->ReasonText(),
                     QString("the reads disagree: block 1 read as missing first, as there when "
                             "confirmed"));
            return;
        }
        QCOMPARE(ReadSelectedPhoneBlocks(*f.link, {1, 2, 3}, onBlock, f.hooks),
                 TransferEnd::Finished);
        // Entry 0 is handed over twice because its first data was wrong. Entry 1 is also read
        // again, as the queries below show, but it agreed and is not handed over a second time.
        QCOMPARE(entries, (QList<int>{0, 1, 2, 0}));
        QCOMPARE(f.phone.InfoAsked, (QList<qint16>{1, 2, 3, 3, 1, 1, 2}));
        // kept.insert replaces an earlier value for the same number, so this checks what a caller
        // holds when the later handover wins.
        for (qint16 id : {1, 2, 3})
            QCOMPARE(kept.value(id), std::optional<EepromBlock>(f.phone.Blocks[id]));
    }

    void selectedReadCancelAndStop_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("end");
        QTest::newRow("cancel on the missing block") << true << int(TransferEnd::Cancelled);
        QTest::newRow("stop after the second block") << false << int(TransferEnd::Stopped);
    }
    void selectedReadCancelAndStop() {
        QFETCH(bool, cancel);
        QFETCH(int, end);
        TransferFixture f;
        f.phone.Blocks[1] = Block(1, 3);
        f.phone.Blocks[3] = Block(3, 3);
        // In the cancel row no stop hook is set, so the handler's verdict on missing block 2 is
        // what ends the read. Either way block 3 must not be queried.
        if (!cancel)
            f.StopAfterInfoQueries(2);
        const BlockReadHandler onBlock = [&](int, qint16, const std::optional<EepromBlock>& read) {
            return !read && cancel ? ReadVerdict::Cancel : ReadVerdict::Continue;
        };
        QCOMPARE(int(ReadSelectedPhoneBlocks(*f.link, {1, 2, 3}, onBlock, f.hooks)), end);
        QCOMPARE(f.phone.InfoAsked, (QList<qint16>{1, 2}));
    }

    void writeModes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<int>>("handedOut");
        QTest::addColumn<QList<QByteArray>>("commands");
        // The three commands that write one block, in order. Their number in the expected list
        // shows how many blocks were sent.
        const QList<QByteArray> info{Hex("01"), Hex("02"), Hex("03")};
        QTest::newRow("all") << int(WriteMode::All) << QList<int>{0, 1}
                             << QList<QByteArray>{Hex("1B"), Hex("09")} + info + info;
        // A selected write leaves out the 09 that erases in a full write, so the phone's other
        // blocks stay. The 1B comes first in both modes, even with nothing selected.
        QTest::newRow("selected") << int(WriteMode::Selected) << QList<int>{1}
                                  << QList<QByteArray>{Hex("1B")} + info;
        QTest::newRow("selected, none")
            << int(WriteMode::Selected) << QList<int>{} << QList<QByteArray>{Hex("1B")};
    }
    void writeModes() {
        QFETCH(int, mode);
        QFETCH(QList<int>, handedOut);
        QFETCH(QList<QByteArray>, commands);
        TransferFixture f;
        const QList<EepromBlock> store{Block(10, 4), Block(11, 20)};
        const BlockToWrite blockAt = [&](int position) -> std::optional<EepromBlock> {
            if (!handedOut.contains(position))
                return std::nullopt;
            return store[position];
        };
        const TransferEnd end =
            WritePhoneBlocks(*f.link, WriteMode(mode), int(store.size()), blockAt, f.hooks);
        QCOMPARE(end, TransferEnd::Finished);
        QCOMPARE(f.phone.Commands, commands);
        // Progress counts positions passed, not blocks written, so it runs to 2 of 2 even when
        // blockAt gives no block for either.
        QCOMPARE(f.progress, (QList<QPair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
    }

    void emptyFullWriteStillErases() {
        TransferFixture f;
        // With a count of 0 there is no position to ask for, so an empty blockAt will do.
        WritePhoneBlocks(*f.link, WriteMode::All, 0, {}, f.hooks);
        QCOMPARE(f.phone.Commands, (QList<QByteArray>{Hex("1B"), Hex("09")}));
    }

    // The selection is read when the loop reaches a position, not at the start.
    void selectionReadAtTheMoment() {
        TransferFixture f;
        QList<bool> selected{true, false, false};
        f.phone.OnRequest = [&](quint8 sub) {
            if (sub == 0x03) // the first block is done: the user selects the last row
                selected[2] = true;
        };
        const BlockToWrite blockAt = [&](int position) -> std::optional<EepromBlock> {
            if (!selected[position])
                return std::nullopt;
            return Block(qint16(position), 2);
        };
        WritePhoneBlocks(*f.link, WriteMode::Selected, 3, blockAt, f.hooks);
        // Positions 0 and 2 are written and 1 is skipped. A selection copied at the start would
        // have given one block.
        QCOMPARE(f.phone.Written.size(), 2);
        QCOMPARE(f.phone.Written[1].BlockId, qint16(2));
    }

    void writeStops_data() {
        QTest::addColumn<int>("stopAfterCommands");
        QTest::addColumn<QList<QByteArray>>("commands");
        const QList<QByteArray> info{Hex("01"), Hex("02"), Hex("03")};
        // A stop here comes before the 09, so the phone has not been erased yet.
        QTest::newRow("after garbage collection") << 1 << QList<QByteArray>{Hex("1B")};
        QTest::newRow("during the first block")
            << 3 << QList<QByteArray>{Hex("1B"), Hex("09")} + info;
    }
    void writeStops() {
        QFETCH(int, stopAfterCommands);
        QFETCH(QList<QByteArray>, commands);
        TransferFixture f;
        // The third command is the first of block 0's three, and a block once begun is finished.
        // The stop takes effect at five commands, which is why the hook compares with >= and not
        // with ==.
        f.hooks.ShouldStop = [&] { return f.phone.Commands.size() >= stopAfterCommands; };
        const BlockToWrite blockAt = [](int position) -> std::optional<EepromBlock> {
            return Block(qint16(position), 3);
        };
        QCOMPARE(WritePhoneBlocks(*f.link, WriteMode::All, 3, blockAt, f.hooks),
                 TransferEnd::Stopped);
        QCOMPARE(f.phone.Commands, commands);
        QCOMPARE(f.progress.last().first, 0);
    }

    // How far the write came, also when a block's exchanges broke off: that block may be in the
    // phone, whole or in part.
    void writeProgressTellsTheBlockInPart_data() {
        QTest::addColumn<quint8>("failing"); // the sub-code of the second block that fails
        QTest::addColumn<int>("written");
        QTest::addColumn<std::optional<qint16>>("inPart");
        QTest::newRow("its info request") << quint8(0x01) << 1 << std::optional<qint16>(11);
        // The phone has kept block 11 by now, but without its reply the write cannot know that.
        // Written therefore stays at 1 and the block is named in InPart.
        QTest::newRow("its OK reply") << quint8(0x03) << 1 << std::optional<qint16>(11);
        QTest::newRow("none: stopped after it") << quint8(0) << 2 << std::optional<qint16>();
    }
    void writeProgressTellsTheBlockInPart() {
        QFETCH(quint8, failing);
        QFETCH(int, written);
        QFETCH(std::optional<qint16>, inPart);
        TransferFixture f(LiteralBounds()); // one failure ends the write
        int seen = 0;
        f.port->SetResponder([&](const QByteArray& request) {
            // The phone keeps the block at its OK request, also when the reply is lost.
            FakePhonePort::Answer answer = f.phone.Answer(request);
            // The count goes up only for the failing sub-code, and its second occurrence belongs
            // to the second block, 11. With failing 0 no reply is dropped and the stop hook ends
            // the write.
            if (quint8(request[3]) == failing && ++seen == 2)
                return FakePhonePort::Answer{};
            return answer;
        });
        f.hooks.ShouldStop = [&] { return f.phone.Written.size() == 2; };
        const QList<EepromBlock> blocks{Block(10, 4), Block(11, 4), Block(12, 4)};
        WriteProgress progress;
        const auto blockAt = [&](int position) { return std::optional(blocks[position]); };
        // The progress object belongs to the caller and is filled during the write, so it can
        // still be read after the error has ended the call.
        const auto error = ErrorOf(
            [&] { WritePhoneBlocks(*f.link, WriteMode::All, 3, blockAt, f.hooks, &progress); });
        QCOMPARE(error.has_value(), failing != 0);
        QVERIFY(progress.Erased);
        QCOMPARE(progress.Written, written);
        QCOMPARE(progress.InPart, inPart);
    }
};

QTEST_GUILESS_MAIN(TransfersTest)

#include "tst_transfers.moc"
