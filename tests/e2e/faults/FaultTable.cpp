// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaultTable.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Builds the exact first line expected for a failed query: Error(2, "&HA5") gives "Error №2
// (&HA5)...". The query's name matters beyond the message, because BlockBrokenOff and WrittenWhole
// search the row's text for "WBlock" and "WBlockOKQuery" to work out how far a write came.
QString Error(int number, const char* query) {
    return QStringLiteral("Error №%1 (%2)...").arg(number).arg(QLatin1String(query));
}

// Only the opening of the reason, up to the space where the waiting time follows, so it is matched
// as a prefix. PlainReason compares a row's reason with this constant and the next three by
// equality: a row must use the constants themselves, not a spelling of its own, to get the
// window's sentence.
const QString NoReply = QStringLiteral("no reply within ");
const QString FrameCheck = QStringLiteral("frame check wrong");
const QString HeaderCheck = QStringLiteral("header check wrong");
const QString Unexpected = QStringLiteral("unexpected command or sub-code");
// PORT is a placeholder that FirstLine replaces with the port in use. The query and the block are
// told in the reason, which LostDuring builds.
const QString Lost = QStringLiteral("The connection to the phone was lost (PORT).");
// The argument must have the shape "during QUERY for block N", since the expression "lost" in
// PlainReason takes the block number, and the W of a write query, back out of the finished text.
// Change the wording here and there together.
QString LostDuring(const char* doing) {
    return QLatin1String(doing) + QStringLiteral(": the device was unplugged or closed");
}
// The phone sends its real reply right behind a refused 0x50: arriving in the same read, it
// is surplus that fails the frame check first; arriving later, the 0x50 itself is refused.
const QString InterimRefused = FrameCheck + u'|' + Unexpected;

using M = Moment;

// Stores a block as a write would: one with the same number is replaced where it stands, any other
// goes to the end. A number therefore stays unique if it was so before, but the order is not by
// number, which is why ExpectedImage sorts afterwards.
void Put(QList<EepromBlock>& blocks, const EepromBlock& block) {
    const auto same = std::find_if(blocks.begin(), blocks.end(), [&](const EepromBlock& b) {
        return b.BlockId == block.BlockId;
    });
    if (same == blocks.end())
        blocks.append(block);
    else
        *same = block;
}

} // namespace

// Request counts below follow the sample image: a full read asks for every number from 0 to
// 600 (BlockInfoQuery n is number n - 1), then from 5000; its data pieces go to block 1
// (length 0, piece 1), 3 (piece 2), 8, 9, 10 (piece 5), 13 (pieces 6, 7), 15, 17, ...
const QList<FaultRow>& FaultRows() {
    // Built on the first call and then shared, so the references handed out stay valid; the text
    // constants above must be initialised by then. Designated initialisers have to follow the
    // order of FaultRow's fields, and a field left out keeps its default. In a fault, N counts
    // requests of that name from 1, "*" means each of them and "3+" the third and those after it.
    // Done has to agree with N: "silent:BlockInfoQuery:2" in a selected read hits block 10, the
    // second listed, so Done is 1.
    static const QList<FaultRow> rows{
        // --- Init: the service boot and identification ---
        {.Name = "Init: no boot acknowledgement",
         .Faults = {"silent:Boot:1"},
         .At = M::Init,
         .CliExit = LinkFails,
         .Message = Error(2, "&HA5"),
         .Reason = NoReply},
        {.Name = "Init: wrong boot acknowledgement",
         .Faults = {"ack:Boot:1"},
         .At = M::Init,
         .CliExit = LinkFails,
         .Message = Error(2, "&HA5"),
         .Reason = QStringLiteral("the boot loader answered 5A instead of A5")},
        {.Name = "Init: every LinkQuery reply ends in AB",
         .Faults = {"endab:LinkQuery:*"},
         .At = M::Init,
         .CliExit = NoPhone},
        {.Name = "Init: four LinkQuery replies end in AB, the fifth is good",
         .Faults = {"endab:LinkQuery:1", "endab:LinkQuery:2", "endab:LinkQuery:3",
                    "endab:LinkQuery:4"},
         .At = M::Init,
         .CliExit = Succeeds},
        // A begun reply is awaited to its bound; then the try has failed, and the next one works.
        {.Name = "Init: half a LinkQuery reply",
         .Faults = {"half:LinkQuery:1"},
         .At = M::Init,
         .CliExit = Succeeds,
         .Waited = Spent::Reply},
        {.Name = "Init: surplus bytes after a LinkQuery reply",
         .Faults = {"surplus:LinkQuery:1"},
         .At = M::Init,
         .CliExit = Succeeds},
        {.Name = "Init: ChipsetQuery wrong sub-code",
         .Faults = {"subcode:ChipsetQuery:1"},
         .At = M::Init,
         .CliExit = LinkFails,
         .Message = Error(2, "ChipsetQuery"),
         .Reason = Unexpected},
        {.Name = "Init: ChipsetQuery unanswered",
         .Faults = {"silent:ChipsetQuery:1"},
         .At = M::Init,
         .CliExit = LinkFails,
         .Message = Error(2, "ChipsetQuery"),
         .Reason = NoReply,
         .Waited = Spent::Reply},
        {.Name = "Init: NameQuery unanswered",
         .Faults = {"silent:NameQuery:1"},
         .At = M::Init,
         .CliExit = Succeeds,
         .PhoneName = {}},
        {.Name = "Init: SWQuery unanswered",
         .Faults = {"silent:SWQuery:1"},
         .At = M::Init,
         .CliExit = Succeeds,
         .SwVersion = {}},
        {.Name = "Init: half a NameQuery reply",
         .Faults = {"half:NameQuery:1"},
         .At = M::Init,
         .CliExit = LinkFails,
         .Message = Error(3, "NameQuery"),
         .Reason = NoReply,
         .Waited = Spent::Reply},
        // Half the frame, so the wrong header check is seen before any completion hides it.
        {.Name = "Init: NameQuery wrong header check",
         .Faults = {"header:NameQuery:1", "half:NameQuery:1"},
         .At = M::Init,
         .CliExit = LinkFails,
         .Message = Error(3, "NameQuery"),
         .Reason = HeaderCheck},
        {.Name = "Init: language group NameQuery wrong sub-code",
         .Faults = {"subcode:LanguageGroupQuery:1"},
         .At = M::Init,
         .CliExit = LinkFails,
         .Message = Error(12, "NameQuery"),
         .Reason = Unexpected},

        // --- Full read ---
        {.Name = "Full read: EEfull MaxBlockIdQuery wrong frame check",
         .Faults = {"check:MaxBlockIdQuery:2"},
         .At = M::FullRead,
         .CliExit = LinkFails,
         .Message = Error(4, "MaxBlockIdQuery"),
         .Reason = FrameCheck},
        // Whole in one read, the completion hides the header check; the frame check catches it.
        {.Name = "Full read: BlockInfoQuery wrong header check",
         .Faults = {"header:BlockInfoQuery:4"},
         .At = M::FullRead,
         .CliExit = LinkFails,
         .Message = Error(5, "BlockInfoQuery"),
         .Reason = FrameCheck},
        {.Name = "Full read: BlockDataQuery wrong header check",
         .Faults = {"header:BlockDataQuery:5", "half:BlockDataQuery:5"},
         .At = M::FullRead,
         .CliExit = LinkFails,
         .Message = Error(6, "BlockDataQuery"),
         .Reason = HeaderCheck},
        {.Name = "Full read: 0x32 to a data piece",
         .Faults = {"absent:BlockDataQuery:6"},
         .At = M::FullRead,
         .CliExit = LinkFails,
         .Message = Error(6, "BlockDataQuery"),
         .Reason = Unexpected},
        {.Name = "Full read: 0x32 to a BlockInfoQuery leaves the block out",
         .Faults = {"absent:BlockInfoQuery:4"},
         .At = M::FullRead,
         .CliExit = Succeeds,
         .LeftOut = {3}},
        {.Name = "Full read: BlockInfoQuery unanswered",
         .Faults = {"silent:BlockInfoQuery:30"},
         .At = M::FullRead,
         .CliExit = LinkFails,
         .Message = Error(5, "BlockInfoQuery"),
         .Reason = NoReply,
         .Waited = Spent::Reply},
        {.Name = "Full read: half a data piece",
         .Faults = {"half:BlockDataQuery:7"},
         .At = M::FullRead,
         .CliExit = LinkFails,
         .Message = Error(6, "BlockDataQuery"),
         .Reason = NoReply,
         .Waited = Spent::Reply},
        // Arriving with the reply, the surplus becomes its last byte, which fails the frame check.
        {.Name = "Full read: surplus bytes after a BlockInfoQuery reply",
         .Faults = {"surplus:BlockInfoQuery:2"},
         .At = M::FullRead,
         .CliExit = LinkFails,
         .Message = Error(5, "BlockInfoQuery"),
         .Reason = FrameCheck},
        {.Name = "Full read: replies one byte per write",
         .Faults = {"bytewise:BlockInfoQuery:4", "bytewise:BlockDataQuery:10"},
         .At = M::FullRead,
         .CliExit = Succeeds},
        {.Name = "Full read: hang-up in the middle",
         .Faults = {"silent:BlockDataQuery:40", "hangup:BlockDataQuery:40"},
         .At = M::FullRead,
         .CliExit = LinkFails,
         .Message = Lost,
         .Reason = LostDuring("during BlockDataQuery for block 32")},

        // --- Selected read of 3, 10, 17, 5004, 5298: pieces 1 (3), 2 (10), 3 to 12 (17) ---
        {.Name = "Selected read: BlockDataQuery wrong frame check",
         .Faults = {"check:BlockDataQuery:5"},
         .At = M::SelectedRead,
         .CliExit = LinkFails,
         .Message = Error(6, "BlockDataQuery"),
         .Reason = FrameCheck,
         .Done = 2},
        {.Name = "Selected read: EEfull BlockInfoQuery wrong sub-code",
         .Faults = {"subcode:BlockInfoQuery:4"},
         .At = M::SelectedRead,
         .CliExit = LinkFails,
         .Message = Error(5, "BlockInfoQuery"),
         .Reason = Unexpected,
         .Done = 3},
        {.Name = "Selected read: hang-up in the middle",
         .Faults = {"silent:BlockInfoQuery:2", "hangup:BlockInfoQuery:2"},
         .At = M::SelectedRead,
         .CliExit = LinkFails,
         .Message = Lost,
         .Reason = LostDuring("during BlockInfoQuery for block 10"),
         .Done = 1},
        {.Name = "Selected read: a slow reply within the bound",
         .Faults = {"delay:BlockDataQuery:2:300"},
         .At = M::SelectedRead,
         .CliExit = Succeeds,
         .Done = 5},

        // --- Full write of 20, 21, 22, 5001, 5002, 5003: pieces 1, 2 go to 20, 3, 4 to 21, ... ---
        {.Name = "Full write: 0x50 to CollectEEFULLGarbageQuery",
         .Faults = {"interim:CollectEEFULLGarbageQuery:1"},
         .At = M::FullWrite,
         .CliExit = LinkFails,
         .Message = Error(19, "CollectEEFULLGarbageQuery"),
         .Reason = InterimRefused},
        {.Name = "Full write: CollectEEFULLGarbageQuery unanswered",
         .Faults = {"silent:CollectEEFULLGarbageQuery:1"},
         .At = M::FullWrite,
         .CliExit = LinkFails,
         .Message = Error(19, "CollectEEFULLGarbageQuery"),
         .Reason = NoReply,
         .Waited = Spent::SlowReply},
        // The phone erases before it answers.
        {.Name = "Full write: 0x50 to EraseEEPQuery",
         .Faults = {"interim:EraseEEPQuery:1"},
         .At = M::FullWrite,
         .CliExit = LinkFails,
         .Message = Error(9, "EraseEEPQuery"),
         .Reason = InterimRefused,
         .Erased = true},
        {.Name = "Full write: three 0x50 to a WBlockInfoQuery",
         .Faults = {"interim:WBlockInfoQuery:2:3"},
         .At = M::FullWrite,
         .CliExit = Succeeds,
         .Done = 6,
         .Erased = true},
        // The phone has taken the block when it answers 0x50 and then OK.
        {.Name = "Full write: 0x50 to a WBlockOKQuery",
         .Faults = {"interim:WBlockOKQuery:2"},
         .At = M::FullWrite,
         .CliExit = LinkFails,
         .Message = Error(17, "WBlockOKQuery"),
         .Reason = InterimRefused,
         .Done = 2,
         .Erased = true},
        {.Name = "Full write: WBlockDataQuery wrong frame check",
         .Faults = {"check:WBlockDataQuery:5"},
         .At = M::FullWrite,
         .CliExit = LinkFails,
         .Message = Error(16, "WBlockDataQuery"),
         .Reason = FrameCheck,
         .Done = 2,
         .Erased = true},
        {.Name = "Full write: hang-up in the middle",
         .Faults = {"half:WBlockDataQuery:8", "hangup:WBlockDataQuery:8"},
         .At = M::FullWrite,
         .CliExit = LinkFails,
         .Message = Lost,
         .Reason = LostDuring("during WBlockDataQuery for block 5001"),
         .Done = 3,
         .Erased = true},
        {.Name = "Full write: replies one byte per write",
         .Faults = {"bytewise:WBlockInfoQuery:*", "bytewise:WBlockDataQuery:*",
                    "bytewise:WBlockOKQuery:*"},
         .At = M::FullWrite,
         .CliExit = Succeeds,
         .Done = 6,
         .Erased = true},
        {.Name = "Full write: half a WBlockOKQuery reply",
         .Faults = {"half:WBlockOKQuery:3"},
         .At = M::FullWrite,
         .CliExit = LinkFails,
         .Message = Error(17, "WBlockOKQuery"),
         .Reason = NoReply,
         .Waited = Spent::Reply,
         .Done = 3,
         .Erased = true},

        // --- Selected write of 20, 22, 5001, 5003, without erase ---
        {.Name = "Selected write: CollectEEFULLGarbageQuery wrong frame check",
         .Faults = {"check:CollectEEFULLGarbageQuery:1"},
         .At = M::SelectedWrite,
         .CliExit = LinkFails,
         .Message = Error(19, "CollectEEFULLGarbageQuery"),
         .Reason = FrameCheck},
        {.Name = "Selected write: half a WBlockDataQuery reply",
         .Faults = {"half:WBlockDataQuery:2"},
         .At = M::SelectedWrite,
         .CliExit = LinkFails,
         .Message = Error(16, "WBlockDataQuery"),
         .Reason = NoReply,
         .Waited = Spent::Reply},
        {.Name = "Selected write: EEfull WBlockInfoQuery wrong sub-code",
         .Faults = {"subcode:WBlockInfoQuery:3"},
         .At = M::SelectedWrite,
         .CliExit = LinkFails,
         .Message = Error(15, "WBlockInfoQuery"),
         .Reason = Unexpected,
         .Done = 2},
        {.Name = "Selected write: five 0x50 to a WBlockDataQuery",
         .Faults = {"interim:WBlockDataQuery:3:5"},
         .At = M::SelectedWrite,
         .CliExit = Succeeds,
         .Done = 4},

        // --- With retries: a fault once is recovered, a fault on every try stands ---
        {.Name = "Retries, Init: half a NameQuery reply, then a good one",
         .Faults = {"half:NameQuery:1"},
         .Retries = 4,
         .At = M::Init,
         .CliExit = Succeeds,
         .Repeated = 1},
        {.Name = "Retries, Init: every ChipsetQuery reply with a wrong sub-code",
         .Faults = {"subcode:ChipsetQuery:*"},
         .Retries = 4,
         .At = M::Init,
         .CliExit = LinkFails,
         .Message = Error(2, "ChipsetQuery"),
         .Reason = Unexpected + QStringLiteral(", 5 tries")},
        // The image was taken, but the acknowledgement spoiled: probes go unanswered, and a
        // LinkQuery between them finds the phone in service mode.
        {.Name = "Retries, Init: a spoiled boot acknowledgement",
         .Faults = {"ack:Boot:1"},
         .Retries = 4,
         .At = M::Init,
         .CliExit = Succeeds,
         .Repeated = 1},
        {.Name = "Retries, full read: frame check, header, sub-code, half a reply and no reply, "
                 "each once",
         .Faults = {"check:BlockInfoQuery:4", "header:BlockDataQuery:5", "half:BlockDataQuery:5",
                    "subcode:BlockInfoQuery:9", "half:BlockDataQuery:7",
                    "silent:BlockInfoQuery:30"},
         .Retries = 4,
         .At = M::FullRead,
         .CliExit = Succeeds,
         .Repeated = 5},
        {.Name = "Retries, full read: no reply to any try",
         .Faults = {"silent:BlockInfoQuery:30+"},
         .Retries = 4,
         .At = M::FullRead,
         .CliExit = LinkFails,
         .Message = Error(5, "BlockInfoQuery"),
         .Reason = NoReply,
         .Waited = Spent::Reply},
        {.Name = "Retries, selected read: a wrong frame check once",
         .Faults = {"check:BlockDataQuery:5"},
         .Retries = 4,
         .At = M::SelectedRead,
         .CliExit = Succeeds,
         .Done = 5,
         .Repeated = 1},
        {.Name = "Retries, full write: a wrong frame check and a lost OK reply",
         .Faults = {"check:WBlockDataQuery:5", "silent:WBlockOKQuery:2"},
         .Retries = 4,
         .At = M::FullWrite,
         .CliExit = Succeeds,
         .Done = 6,
         .Erased = true,
         .Repeated = 2},
        // The phone stores the block at the first OK; the reply to it and to the one sent again
        // are lost: the block read back is as sent, and the write goes on.
        {.Name = "Retries, full write: two OK replies lost, the block stored",
         .Faults = {"silent:WBlockOKQuery:2", "silent:WBlockOKQuery:3"},
         .Retries = 4,
         .At = M::FullWrite,
         .CliExit = Succeeds,
         .Done = 6,
         .Erased = true,
         .Repeated = 1},
        {.Name = "Retries, selected write: every WBlockInfoQuery reply from the third with a "
                 "wrong sub-code",
         .Faults = {"subcode:WBlockInfoQuery:3+"},
         .Retries = 4,
         .At = M::SelectedWrite,
         .CliExit = LinkFails,
         .Message = Error(15, "WBlockInfoQuery"),
         .Reason = Unexpected + QStringLiteral(", 5 tries"),
         .Done = 2},
    };
    return rows;
}

// The order counts, because the rows' request numbers and Done follow it. BlockInfoQuery 4 is the
// one for 5004, the first number of the upper area, and by then three blocks have been read.
// Another number, or one of another length, shifts the data pieces that the selected read rows aim
// at.
QList<qint16> SelectedReadIds() {
    return {3, 10, 17, 5004, 5298};
}

// The number, order and length of these blocks are built into the write rows: with two pieces a
// block, WBlockDataQuery 5 is the first piece of block 22, so two blocks are complete before it,
// and WBlockDataQuery 8 is the second piece of 5001. A change here means counting those rows
// again.
QList<EepromBlock> BlocksToWrite() {
    QList<EepromBlock> blocks;
    // Each block gets contents of its own, so that one stored under a wrong number shows up in a
    // comparison. The fill bytes are 20, 21, 22, 9, 10 and 11 (5001 & 0x7F is 9), and the
    // remainders by 7 are 6, 0, 1, 3, 4 and 5. The mask keeps the value within char, whether that
    // is signed or not.
    for (qint16 id : {20, 21, 22, 5001, 5002, 5003})
        blocks.append({id, QByteArray(25, char(id & 0x7F)), quint8(id % 7)});
    return blocks;
}

// Indexes, not block numbers: they pick 20, 22, 5001 and 5003, which leaves out one block of each
// area. Each must stay below the size of BlocksToWrite(), because SelectedBlocksToWrite reads them
// with at().
QList<int> SelectedWritePositions() {
    return {0, 2, 3, 5};
}

// Derived from the two functions above rather than listed again, so the blocks expected in the
// phone cannot drift from the positions chosen for the command. Ascending positions keep the
// blocks in number order, which the Done counts of the selected write rows rely on.
QList<EepromBlock> SelectedBlocksToWrite() {
    const QList<EepromBlock> all = BlocksToWrite();
    QList<EepromBlock> selected;
    for (int position : SelectedWritePositions())
        selected.append(all.at(position));
    return selected;
}

// Looks at what the phone stores, not at what was attempted. A read row is true whatever its Done
// says, since there Done counts blocks read. A selected write broken off in its first block is
// true as well, with Done 0 and no erase, although LeavesHalfWritten is also true for it.
bool NothingWritten(const FaultRow& row) {
    const bool writes = row.At == Moment::FullWrite || row.At == Moment::SelectedWrite;
    return !writes || (row.Done == 0 && !row.Erased);
}

namespace {
// Gives 6 for a full write and 4 for a selected one. Any other moment falls into the second
// branch, so the result means something for write rows only.
int BlocksToBeWritten(const FaultRow& row) {
    return int(row.At == Moment::FullWrite ? BlocksToWrite().size()
                                           : SelectedBlocksToWrite().size());
}

// A block's exchanges failed: it is told as one that may be in the phone in part.
bool BlockBrokenOff(const FaultRow& row) {
    // Both texts are searched because a hang-up has the general Lost message and names its query
    // only in the reason. The leading W keeps read queries such as BlockInfoQuery out, and neither
    // CollectEEFULLGarbageQuery nor EraseEEPQuery contains the word, so a failure before the first
    // block does not count.
    return (row.Message + row.Reason).contains(QStringLiteral("WBlock"));
}

// Blocks told as written: those whose OK reply passed.
int WrittenWhole(const FaultRow& row) {
    // Done includes the block whose OK request arrived, while the sender knows of it only from the
    // reply. When that reply is what failed, one is taken off: a spoiled reply to WBlockOKQuery 2
    // has Done 2, but 1 block told as written. The row must name the query in Message, the only
    // text looked at here.
    return row.Done - (row.Message.contains(QStringLiteral("WBlockOKQuery")) ? 1 : 0);
}
} // namespace

// Meant for write rows that fail: a selected read has a Done above 0 too and would come out true.
// The third test is needed for a break in the very first block, where nothing was erased and no
// block is complete, yet the user must be told that one may be there in part.
bool LeavesHalfWritten(const FaultRow& row) {
    return row.Erased || WrittenWhole(row) > 0 || BlockBrokenOff(row);
}

// Puts the sentence together from the row's Done, Erased and query name. The hang-up at block 5001
// in a full write has Done 3 and Erased, which gives "The phone was erased and 3 of 6 blocks were
// written; block 5001 may be written in part."
QString UnfinishedWriteFacts(const FaultRow& row) {
    const int count = BlocksToBeWritten(row);
    const int written = WrittenWhole(row);
    const QList<EepromBlock> blocks =
        row.At == Moment::FullWrite ? BlocksToWrite() : SelectedBlocksToWrite();
    // With "written" blocks complete, the index "written" is that of the block in progress: after
    // 1 complete block of a full write it is 21. The index stays inside the list even when the
    // last OK reply fails, as WrittenWhole then gives one less than the count.
    const QString inPart =
        BlockBrokenOff(row)
            ? QStringLiteral("; block %1 may be written in part").arg(blocks.at(written).BlockId)
            : QString();
    // The verb follows the number written, not the total: "1 of 6 blocks was written", but "0 of 6
    // blocks were written".
    const QString writtenOf =
        QStringLiteral("%1 of %2 blocks %3 written")
            .arg(written)
            .arg(count)
            .arg(written == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    // Tested before the cases with nothing written, because an erased phone no longer holds its
    // old blocks even when the count is 0. A failed EraseEEPQuery reply gives "The phone was
    // erased and 0 of 6 blocks were written."
    if (row.Erased)
        return QStringLiteral("The phone was erased and ") + writtenOf + inPart + u'.';
    // Stands ahead of the plain zero case, which would otherwise claim that the phone is
    // unchanged. Half a reply to the second data piece of a selected write ends here, with block
    // 20.
    if (written == 0 && !inPart.isEmpty())
        return QStringLiteral("Block %1 may be written in part; no other block was written.")
            .arg(blocks.first().BlockId);
    // Left for failures before the first block and before any erase, such as those of
    // CollectEEFULLGarbageQuery.
    if (written == 0)
        return QStringLiteral("Nothing was written: the phone holds its blocks as before.");
    // A selected write that stops at its third WBlockInfoQuery gives "2 of 4 blocks were written;
    // block 5001 may be written in part."
    return writtenOf + inPart + u'.';
}

// Works out the image by replaying the first Done blocks of the write. The result is sorted in
// both branches, so the phone's image has to go through ById as well before the two are compared.
QList<EepromBlock> ExpectedImage(const FaultRow& row, const QList<EepromBlock>& before) {
    if (NothingWritten(row))
        return ById(before);
    // After an erase none of the earlier blocks may be left, so the replay starts from an empty
    // list; a write without erase keeps the blocks it does not touch.
    QList<EepromBlock> image = row.Erased ? QList<EepromBlock>{} : before;
    const QList<EepromBlock> written =
        row.At == Moment::FullWrite ? BlocksToWrite() : SelectedBlocksToWrite();
    // Uses Done and not WrittenWhole: a block whose OK reply was lost is in the phone all the
    // same. Done must not exceed the number of blocks, 6 or 4, because first() requires that many
    // elements. Read rows, whose Done has another meaning, have already returned.
    for (const EepromBlock& block : written.first(row.Done))
        Put(image, block);
    return ById(image);
}

int LongestExpectedMs(const FaultRow& row, const LinkBounds& bounds) {
    // Each try before the last waits a little for its reply, and for the line to fall quiet.
    // A full read is 900 exchanges, each a few wake-ups of the tool and the virtual phone: with
    // the machine busy (tests side by side, other builds) it takes several times as long.
    const int rest = 20000 + row.Retries * (bounds.FirstByteMs + 2 * bounds.BrokenReplyGapMs);
    // An ordinary reply bound is counted once, as the tries before the last are covered by the
    // allowance in "rest". The slow bound is counted for each try: 4 retries make 5 full waits of
    // SlowReplyMs. Without retries "rest" is just the 20000 ms.
    switch (row.Waited) {
    case Spent::Nothing:
        return rest;
    case Spent::Reply:
        return bounds.ReplyMs + rest;
    case Spent::SlowReply:
        return (row.Retries + 1) * bounds.SlowReplyMs + rest;
    }
    // Each value of Spent returns inside the switch. This line gives the function a result for any
    // other value, and having no default there lets a compiler warn when a new value is not
    // handled.
    return rest;
}

namespace {
// The separators before the number and the full stop after the phrase belong to the match, so that
// removing it leaves no stray comma: "read 300 blocks in T s, 3 requests repeated after line
// errors" becomes "read 300 blocks in T s". The group holds the 3, and the optional s also takes
// "1 request".
const QRegularExpression Repeats(QStringLiteral("[ ,;]*(\\d+) requests? repeated after line "
                                                "errors\\.?"));
} // namespace

// Text that says nothing of repeats counts as 0. That passes for a row without retries, and for
// one with retries whose Repeated is 0, such as the rows that fail on each try. With retries the
// number is a lower limit; without them it must be exactly 0.
bool RepeatsFit(const FaultRow& row, const QString& text) {
    const QRegularExpressionMatch match = Repeats.match(text);
    const int repeated = match.hasMatch() ? match.captured(1).toInt() : 0;
    return row.Retries == 0 ? repeated == 0 : repeated >= row.Repeated;
}

// Takes its own copy and cuts out each match, so the rest can be compared with a fixed text even
// though the number of repeats varies between runs.
QString WithoutRepeats(QString text) {
    return text.remove(Repeats);
}

// Works on a copy, since the rows are shared. Messages without the placeholder, such as those from
// Error, come back unchanged.
QString FirstLine(const FaultRow& row, const QString& port) {
    QString line = row.Message;
    return line.replace(QStringLiteral("PORT"), port);
}

// Compares beginnings only, because a real line may go on after the fixed part, as "no reply
// within " does with its time. InterimRefused is split into two reasons here, and either will do,
// depending on whether the surplus bytes came in the same read.
bool ReasonFits(const FaultRow& row, const QString& line) {
    const QStringList reasons = row.Reason.split(u'|');
    return std::any_of(reasons.begin(), reasons.end(),
                       [&](const QString& reason) { return line.startsWith(reason); });
}

namespace {

// The window's plain words for a reason as the tool gives it.
QString PlainReason(const QString& reason) {
    // "..., 5 tries": the sentence says how often the request was asked.
    static const QRegularExpression tries(QStringLiteral("^(.*), (\\d+) tries$"));
    // Takes the count off, translates the bare reason by calling itself, and puts the count back
    // in the window's words. "unexpected command or sub-code, 5 tries" becomes "The phone answered
    // something other than what was asked (asked 5 times)."
    if (const QRegularExpressionMatch match = tries.match(reason); match.hasMatch()) {
        QString plain = PlainReason(match.captured(1));
        // Only a whole sentence can take the count, just before its full stop. The openings
        // returned for NoReply, FrameCheck and HeaderCheck have no full stop and stay as they are,
        // because words added at their end would no longer match the line.
        if (plain.endsWith(u'.'))
            plain.insert(plain.size() - 1,
                         QStringLiteral(" (asked %1 times)").arg(match.captured(2)));
        return plain;
    }
    static const QRegularExpression lost(
        QStringLiteral("^during (W?)\\w+ for block (\\d+): the device was unplugged or closed$"));
    // The W captured from the query's name tells the direction: "during WBlockDataQuery for block
    // 5001" ends in "block 5001 was being written", and BlockDataQuery for block 32 in "block 32
    // was being read".
    if (const QRegularExpressionMatch match = lost.match(reason); match.hasMatch())
        return QStringLiteral("The device was unplugged or closed while block %1 was being %2.")
            .arg(match.captured(2),
                 match.captured(1).isEmpty() ? QStringLiteral("read") : QStringLiteral("written"));
    // This and the next two cases return just the opening of the window's sentence, as its
    // remainder holds details that the table does not fix. The caller checks the closing full stop
    // on the line itself.
    if (reason == NoReply)
        return QStringLiteral("The phone did not answer within ");
    if (reason == FrameCheck)
        return QStringLiteral("The phone's reply came damaged: its last byte");
    if (reason == HeaderCheck)
        return QStringLiteral("The phone's reply came damaged: its first bytes");
    if (reason == Unexpected)
        return QStringLiteral("The phone answered something other than what was asked.");
    // Any other reason is taken to be plain enough already and is only made a sentence: "The boot
    // loader answered 5A instead of A5." The reason must not be empty, because its first character
    // is read.
    QString sentence = reason;
    sentence[0] = sentence.at(0).toUpper();
    return sentence + u'.';
}

} // namespace

// Checks the form of the line first and its meaning second, so a line that begins correctly still
// fails if a query's name slipped in further on. Both the line and the row's Reason must hold
// text, as the first character of each is read.
bool WindowReasonFits(const FaultRow& row, const QString& line) {
    // A whole sentence, and no query's name in it.
    static const QRegularExpression queryName(QStringLiteral("\\w+Query"));
    if (!line.at(0).isUpper() || !line.endsWith(u'.') || line.contains(queryName))
        return false;
    // The alternatives are separated before translation: PlainReason knows single reasons only,
    // and the joined text of InterimRefused would equal none of its constants.
    const QStringList reasons = row.Reason.split(u'|');
    return std::any_of(reasons.begin(), reasons.end(),
                       [&](const QString& reason) { return line.startsWith(PlainReason(reason)); });
}

// Gives two arguments for each fault, in the row's order, in the form that the phone's command
// line takes. A row with "header:NameQuery:1" and "half:NameQuery:1" yields four strings.
QStringList FaultOptions(const FaultRow& row) {
    QStringList options;
    for (const QString& fault : row.Faults)
        options << QStringLiteral("--fault") << fault;
    return options;
}

// The list comes by value, so sorting it in place leaves the caller's list in its own order.
QList<EepromBlock> ById(QList<EepromBlock> blocks) {
    SortByBlockId(blocks);
    return blocks;
}

// Drops the blocks with the given numbers from a copy and keeps the others in order; a number that
// is not there changes nothing. It suits a row's LeftOut: the fault on BlockInfoQuery 4 hides
// number 3, as the requests start from number 0.
QList<EepromBlock> Without(QList<EepromBlock> blocks, const QList<qint16>& ids) {
    blocks.removeIf([&](const EepromBlock& block) { return ids.contains(block.BlockId); });
    return blocks;
}
