#include "FaultTable.h"

#include <algorithm>

namespace {

QString Error(int number, const char* query) {
    return QStringLiteral("Error №%1 (%2)...").arg(number).arg(QLatin1String(query));
}

const QString NoReply = QStringLiteral("no reply within ");
const QString FrameCheck = QStringLiteral("frame check wrong");
const QString HeaderCheck = QStringLiteral("header check wrong");
const QString Unexpected = QStringLiteral("unexpected command or sub-code");
const QString Lost = QStringLiteral("The connection to the phone was lost (PORT).");
QString LostDuring(const char* doing) {
    return QLatin1String(doing) + QStringLiteral(": the device was unplugged or closed");
}
// The phone sends its real reply right behind a refused 0x50: arriving in the same read, it
// is surplus that fails the frame check first; arriving later, the 0x50 itself is refused.
const QString InterimRefused = FrameCheck + u'|' + Unexpected;

// Request counts below follow the sample image: a full read asks for every number from 0 to
// 600 (BlockInfoQuery n is number n - 1), then from 5000; its data pieces go to block 1
// (length 0, piece 1), 3 (piece 2), 8, 9, 10 (piece 5), 13 (pieces 6, 7), 15, 17, ...
QList<FaultRow> MakeRows() {
    using M = Moment;
    QList<FaultRow> rows;

    // --- Init: the service boot and identification ---
    rows.append({"Init: no boot acknowledgement",
                 {"silent:Boot:1"},
                 M::Init,
                 LinkFails,
                 Error(2, "&HA5"),
                 NoReply});
    rows.append({"Init: wrong boot acknowledgement",
                 {"ack:Boot:1"},
                 M::Init,
                 LinkFails,
                 Error(2, "&HA5"),
                 QStringLiteral("the boot loader answered 5A instead of A5")});
    rows.append(
        {"Init: every LinkQuery reply ends in AB", {"endab:LinkQuery:*"}, M::Init, NoPhone});
    rows.append(
        {"Init: four LinkQuery replies end in AB, the fifth is good",
         {"endab:LinkQuery:1", "endab:LinkQuery:2", "endab:LinkQuery:3", "endab:LinkQuery:4"},
         M::Init,
         Succeeds});
    // A begun reply is awaited to its bound; then the try has failed, and the next one works.
    rows.append({"Init: half a LinkQuery reply",
                 {"half:LinkQuery:1"},
                 M::Init,
                 Succeeds,
                 {},
                 {},
                 Spent::Reply});
    rows.append({"Init: surplus bytes after a LinkQuery reply",
                 {"surplus:LinkQuery:1"},
                 M::Init,
                 Succeeds});
    rows.append({"Init: ChipsetQuery wrong sub-code",
                 {"subcode:ChipsetQuery:1"},
                 M::Init,
                 LinkFails,
                 Error(2, "ChipsetQuery"),
                 Unexpected});
    rows.append({"Init: ChipsetQuery unanswered",
                 {"silent:ChipsetQuery:1"},
                 M::Init,
                 LinkFails,
                 Error(2, "ChipsetQuery"),
                 NoReply,
                 Spent::Reply});
    FaultRow noName{"Init: NameQuery unanswered", {"silent:NameQuery:1"}, M::Init, Succeeds};
    noName.PhoneName.clear();
    rows.append(noName);
    FaultRow noVersion{"Init: SWQuery unanswered", {"silent:SWQuery:1"}, M::Init, Succeeds};
    noVersion.SwVersion.clear();
    rows.append(noVersion);
    rows.append({"Init: half a NameQuery reply",
                 {"half:NameQuery:1"},
                 M::Init,
                 LinkFails,
                 Error(3, "NameQuery"),
                 NoReply,
                 Spent::Reply});
    // Half the frame, so the wrong header check is seen before any completion hides it.
    rows.append({"Init: NameQuery wrong header check",
                 {"header:NameQuery:1", "half:NameQuery:1"},
                 M::Init,
                 LinkFails,
                 Error(3, "NameQuery"),
                 HeaderCheck});
    rows.append({"Init: language group NameQuery wrong sub-code",
                 {"subcode:LanguageGroupQuery:1"},
                 M::Init,
                 LinkFails,
                 Error(12, "NameQuery"),
                 Unexpected});

    // --- Full read ---
    rows.append({"Full read: EEfull MaxBlockIdQuery wrong frame check",
                 {"check:MaxBlockIdQuery:2"},
                 M::FullRead,
                 LinkFails,
                 Error(4, "MaxBlockIdQuery"),
                 FrameCheck});
    // Whole in one read, the completion hides the header check; the frame check catches it.
    rows.append({"Full read: BlockInfoQuery wrong header check",
                 {"header:BlockInfoQuery:4"},
                 M::FullRead,
                 LinkFails,
                 Error(5, "BlockInfoQuery"),
                 FrameCheck});
    rows.append({"Full read: BlockDataQuery wrong header check",
                 {"header:BlockDataQuery:5", "half:BlockDataQuery:5"},
                 M::FullRead,
                 LinkFails,
                 Error(6, "BlockDataQuery"),
                 HeaderCheck});
    rows.append({"Full read: 0x32 to a data piece",
                 {"absent:BlockDataQuery:6"},
                 M::FullRead,
                 LinkFails,
                 Error(6, "BlockDataQuery"),
                 Unexpected});
    FaultRow notFound{"Full read: 0x32 to a BlockInfoQuery leaves the block out",
                      {"absent:BlockInfoQuery:4"},
                      M::FullRead,
                      Succeeds};
    notFound.LeftOut = {3};
    rows.append(notFound);
    rows.append({"Full read: BlockInfoQuery unanswered",
                 {"silent:BlockInfoQuery:30"},
                 M::FullRead,
                 LinkFails,
                 Error(5, "BlockInfoQuery"),
                 NoReply,
                 Spent::Reply});
    rows.append({"Full read: half a data piece",
                 {"half:BlockDataQuery:7"},
                 M::FullRead,
                 LinkFails,
                 Error(6, "BlockDataQuery"),
                 NoReply,
                 Spent::Reply});
    // Arriving with the reply, the surplus becomes its last byte, which fails the frame check.
    rows.append({"Full read: surplus bytes after a BlockInfoQuery reply",
                 {"surplus:BlockInfoQuery:2"},
                 M::FullRead,
                 LinkFails,
                 Error(5, "BlockInfoQuery"),
                 FrameCheck});
    rows.append({"Full read: replies one byte per write",
                 {"bytewise:BlockInfoQuery:4", "bytewise:BlockDataQuery:10"},
                 M::FullRead,
                 Succeeds});
    rows.append({"Full read: hang-up in the middle",
                 {"silent:BlockDataQuery:40", "hangup:BlockDataQuery:40"},
                 M::FullRead,
                 LinkFails,
                 Lost,
                 LostDuring("during BlockDataQuery for block 32")});

    // --- Selected read of 3, 10, 17, 5004, 5298: pieces 1 (3), 2 (10), 3 to 12 (17) ---
    FaultRow pieceCheck{"Selected read: BlockDataQuery wrong frame check",
                        {"check:BlockDataQuery:5"},
                        M::SelectedRead,
                        LinkFails,
                        Error(6, "BlockDataQuery"),
                        FrameCheck};
    pieceCheck.Done = 2;
    rows.append(pieceCheck);
    FaultRow infoSubCode{"Selected read: EEfull BlockInfoQuery wrong sub-code",
                         {"subcode:BlockInfoQuery:4"},
                         M::SelectedRead,
                         LinkFails,
                         Error(5, "BlockInfoQuery"),
                         Unexpected};
    infoSubCode.Done = 3;
    rows.append(infoSubCode);
    FaultRow readHangUp{"Selected read: hang-up in the middle",
                        {"silent:BlockInfoQuery:2", "hangup:BlockInfoQuery:2"},
                        M::SelectedRead,
                        LinkFails,
                        Lost,
                        LostDuring("during BlockInfoQuery for block 10")};
    readHangUp.Done = 1;
    rows.append(readHangUp);
    FaultRow slowPiece{"Selected read: a slow reply within the bound",
                       {"delay:BlockDataQuery:2:600"},
                       M::SelectedRead,
                       Succeeds};
    slowPiece.Done = 5;
    rows.append(slowPiece);

    // --- Full write of 20, 21, 22, 5001, 5002, 5003: pieces 1, 2 go to 20, 3, 4 to 21, ... ---
    rows.append({"Full write: 0x50 to CollectEEFULLGarbageQuery",
                 {"interim:CollectEEFULLGarbageQuery:1"},
                 M::FullWrite,
                 LinkFails,
                 Error(19, "CollectEEFULLGarbageQuery"),
                 InterimRefused});
    FaultRow slowCollect{"Full write: CollectEEFULLGarbageQuery unanswered",
                         {"silent:CollectEEFULLGarbageQuery:1"},
                         M::FullWrite,
                         LinkFails,
                         Error(19, "CollectEEFULLGarbageQuery"),
                         NoReply,
                         Spent::SlowReply};
    slowCollect.CliToo = false; // its bound is a minute there
    rows.append(slowCollect);
    // The phone erases before it answers.
    FaultRow eraseInterim{"Full write: 0x50 to EraseEEPQuery",
                          {"interim:EraseEEPQuery:1"},
                          M::FullWrite,
                          LinkFails,
                          Error(9, "EraseEEPQuery"),
                          InterimRefused};
    eraseInterim.Erased = true;
    rows.append(eraseInterim);
    FaultRow infoInterim{"Full write: three 0x50 to a WBlockInfoQuery",
                         {"interim:WBlockInfoQuery:2:3"},
                         M::FullWrite,
                         Succeeds};
    infoInterim.Done = 6;
    infoInterim.Erased = true;
    rows.append(infoInterim);
    // The phone has taken the block when it answers 0x50 and then OK.
    FaultRow okInterim{"Full write: 0x50 to a WBlockOKQuery",
                       {"interim:WBlockOKQuery:2"},
                       M::FullWrite,
                       LinkFails,
                       Error(17, "WBlockOKQuery"),
                       InterimRefused};
    okInterim.Done = 2;
    okInterim.Erased = true;
    rows.append(okInterim);
    FaultRow pieceFrame{"Full write: WBlockDataQuery wrong frame check",
                        {"check:WBlockDataQuery:5"},
                        M::FullWrite,
                        LinkFails,
                        Error(16, "WBlockDataQuery"),
                        FrameCheck};
    pieceFrame.Done = 2;
    pieceFrame.Erased = true;
    rows.append(pieceFrame);
    FaultRow writeHangUp{"Full write: hang-up in the middle",
                         {"half:WBlockDataQuery:8", "hangup:WBlockDataQuery:8"},
                         M::FullWrite,
                         LinkFails,
                         Lost,
                         LostDuring("during WBlockDataQuery for block 5001")};
    writeHangUp.Done = 3;
    writeHangUp.Erased = true;
    rows.append(writeHangUp);
    FaultRow bytewise{
        "Full write: replies one byte per write",
        {"bytewise:WBlockInfoQuery:*", "bytewise:WBlockDataQuery:*", "bytewise:WBlockOKQuery:*"},
        M::FullWrite,
        Succeeds};
    bytewise.Done = 6;
    bytewise.Erased = true;
    rows.append(bytewise);
    FaultRow halfOk{"Full write: half a WBlockOKQuery reply",
                    {"half:WBlockOKQuery:3"},
                    M::FullWrite,
                    LinkFails,
                    Error(17, "WBlockOKQuery"),
                    NoReply,
                    Spent::Reply};
    halfOk.Done = 3;
    halfOk.Erased = true;
    rows.append(halfOk);

    // --- Selected write of 20, 22, 5001, 5003, without erase ---
    rows.append({"Selected write: CollectEEFULLGarbageQuery wrong frame check",
                 {"check:CollectEEFULLGarbageQuery:1"},
                 M::SelectedWrite,
                 LinkFails,
                 Error(19, "CollectEEFULLGarbageQuery"),
                 FrameCheck});
    rows.append({"Selected write: half a WBlockDataQuery reply",
                 {"half:WBlockDataQuery:2"},
                 M::SelectedWrite,
                 LinkFails,
                 Error(16, "WBlockDataQuery"),
                 NoReply,
                 Spent::Reply});
    FaultRow infoRefused{"Selected write: EEfull WBlockInfoQuery wrong sub-code",
                         {"subcode:WBlockInfoQuery:3"},
                         M::SelectedWrite,
                         LinkFails,
                         Error(15, "WBlockInfoQuery"),
                         Unexpected};
    infoRefused.Done = 2;
    rows.append(infoRefused);
    FaultRow pieceInterim{"Selected write: five 0x50 to a WBlockDataQuery",
                          {"interim:WBlockDataQuery:3:5"},
                          M::SelectedWrite,
                          Succeeds};
    pieceInterim.Done = 4;
    rows.append(pieceInterim);
    return rows;
}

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

const QList<FaultRow>& FaultRows() {
    static const QList<FaultRow> rows = MakeRows();
    return rows;
}

QList<qint16> SelectedReadIds() {
    return {3, 10, 17, 5004, 5298};
}

QList<EepromBlock> BlocksToWrite() {
    QList<EepromBlock> blocks;
    for (qint16 id : {20, 21, 22, 5001, 5002, 5003})
        blocks.append({id, QByteArray(25, char(id & 0x7F)), quint8(id % 7)});
    return blocks;
}

QList<int> SelectedWritePositions() {
    return {0, 2, 3, 5};
}

QList<EepromBlock> SelectedBlocksToWrite() {
    const QList<EepromBlock> all = BlocksToWrite();
    QList<EepromBlock> selected;
    for (int position : SelectedWritePositions())
        selected.append(all.at(position));
    return selected;
}

bool NothingWritten(const FaultRow& row) {
    const bool writes = row.At == Moment::FullWrite || row.At == Moment::SelectedWrite;
    return !writes || (row.Done == 0 && !row.Erased);
}

QList<EepromBlock> ExpectedImage(const FaultRow& row, const QList<EepromBlock>& before) {
    if (NothingWritten(row))
        return ById(before);
    QList<EepromBlock> image = row.Erased ? QList<EepromBlock>{} : before;
    const QList<EepromBlock> written =
        row.At == Moment::FullWrite ? BlocksToWrite() : SelectedBlocksToWrite();
    for (const EepromBlock& block : written.first(row.Done))
        Put(image, block);
    return ById(image);
}

int LongestExpectedMs(const FaultRow& row, const LinkBounds& bounds) {
    const int rest = 10000;
    switch (row.Waited) {
    case Spent::Nothing:
        return rest;
    case Spent::Reply:
        return bounds.ReplyMs + rest;
    case Spent::SlowReply:
        return bounds.SlowReplyMs + rest;
    }
    return rest;
}

QString FirstLine(const FaultRow& row, const QString& port) {
    QString line = row.Message;
    return line.replace(QStringLiteral("PORT"), port);
}

bool ReasonFits(const FaultRow& row, const QString& line) {
    const QStringList reasons = row.Reason.split(u'|');
    return std::any_of(reasons.begin(), reasons.end(),
                       [&](const QString& reason) { return line.startsWith(reason); });
}

QStringList FaultOptions(const FaultRow& row) {
    QStringList options;
    for (const QString& fault : row.Faults)
        options << QStringLiteral("--fault") << fault;
    return options;
}

QList<EepromBlock> ById(QList<EepromBlock> blocks) {
    std::stable_sort(blocks.begin(), blocks.end(), [](const EepromBlock& a, const EepromBlock& b) {
        return a.BlockId < b.BlockId;
    });
    return blocks;
}

QList<EepromBlock> Without(QList<EepromBlock> blocks, const QList<qint16>& ids) {
    blocks.removeIf([&](const EepromBlock& block) { return ids.contains(block.BlockId); });
    return blocks;
}
