// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockCommands.h"

#include "Frames.h"
#include "PhoneLink.h"

namespace {
void CheckReply(PhoneLink& link, const QueryDef& query) {
    if (const auto problem = link.Receiver().ChecksummedProblem(query.Command, query.SubCode))
        link.Fail(query, *problem);
}

// One exchange and its checks. The write info and data queries may be answered with 0x50
// first: the real reply is awaited then.
void Exchange(PhoneLink& link, const QueryDef& query, const QByteArray& request) {
    link.ServiceExchange(request, query);
    if (query.Interim)
        link.WaitThroughInterim(query);
    CheckReply(link, query);
}

quint16 WordAt(const QByteArray& buffer, int index) {
    return quint16(quint8(buffer[index]) | quint8(buffer[index + 1]) << 8);
}

void RequireBytes(PhoneLink& link, const QueryDef& query, int count) {
    if (link.Receiver().Buffer.size() < count)
        link.Fail(query, LinkFailure::UnusableReply, QStringLiteral("the reply is too short"));
}

QByteArray ReadBlockData(PhoneLink& link, qint16 blockId, int length) {
    const QueryDef query = ForArea(Queries::BlockDataQuery, IsEEfull(blockId));
    QByteArray data;
    do {
        const int count = qMin(length - int(data.size()), ReadPieceSize);
        Exchange(link, query, BlockDataRequest(blockId, qint16(data.size()), qint16(count)));
        const FrameReceiver& reply = link.Receiver();
        const QByteArray piece = reply.Buffer.mid(4, qMax(0, reply.Length - 2));
        // Asking again for the same offset would never end.
        if (piece.isEmpty() && count > 0)
            link.Fail(query, LinkFailure::UnusableReply,
                      QStringLiteral("the reply brought no data"));
        data.append(piece);
    } while (data.size() < length);
    return data;
}
} // namespace

qint16 MaxBlockIdQuery(PhoneLink& link, bool full) {
    const QueryDef query = ForArea(Queries::MaxBlockIdQuery, full);
    Exchange(link, query, MaxBlockIdRequest(full));
    RequireBytes(link, query, 7);
    return qint16(qMin<quint16>(WordAt(link.Receiver().Buffer, 4), 32767));
}

std::optional<EepromBlock> ReadPhoneBlock(PhoneLink& link, qint16 blockId) {
    const QueryDef query = ForArea(Queries::BlockInfoQuery, IsEEfull(blockId));
    link.ServiceExchange(BlockInfoRequest(blockId), query);
    // Before the checks: any reply with 0x32 means the phone has no such block.
    if (link.Receiver().SubCode == NotFoundSubCode)
        return std::nullopt;
    CheckReply(link, query);
    RequireBytes(link, query, 8);
    const QByteArray& info = link.Receiver().Buffer;
    const int length = WordAt(info, 4);
    if (length > MaxBlockLength)
        link.Fail(query, LinkFailure::UnusableReply,
                  QStringLiteral("block length %1 is above %2").arg(length).arg(MaxBlockLength));
    EepromBlock block;
    block.BlockId = blockId;
    block.BlockVer = quint8(info[6]);
    block.Data = ReadBlockData(link, blockId, length);
    return block;
}

void CollectEEFULLGarbageQuery(PhoneLink& link) {
    const QueryDef& query = Queries::CollectEEFULLGarbageQuery;
    Exchange(link, query, ChecksummedRequest(query, {}));
}

void EraseEEPQuery(PhoneLink& link) {
    const QueryDef& query = Queries::EraseEEPQuery;
    Exchange(link, query, ChecksummedRequest(query, {}));
}

void WritePhoneBlock(PhoneLink& link, const EepromBlock& block) {
    const bool eefull = IsEEfull(block.BlockId);
    if (block.Data.size() > MaxBlockLength)
        link.Fail(ForArea(Queries::WBlockInfoQuery, eefull), LinkFailure::UnusableReply,
                  QStringLiteral("block %1 is longer than %2 bytes")
                      .arg(block.BlockId)
                      .arg(MaxBlockLength));
    const qint16 length = qint16(block.Data.size());
    Exchange(link, ForArea(Queries::WBlockInfoQuery, eefull),
             WBlockInfoRequest(block.BlockId, length, block.BlockVer));
    int offset = 0;
    do {
        const QByteArray piece = block.Data.mid(offset, WritePieceSize);
        Exchange(link, ForArea(Queries::WBlockDataQuery, eefull),
                 WBlockDataRequest(block.BlockId, qint16(offset), piece));
        offset += int(piece.size());
    } while (offset < block.Data.size());
    Exchange(link, ForArea(Queries::WBlockOKQuery, eefull), WBlockOKRequest(block.BlockId));
}
