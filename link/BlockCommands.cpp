// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockCommands.h"

#include "Frames.h"
#include "PhoneLink.h"
#include "Requests.h"

namespace {

quint16 WordAt(const QByteArray& buffer, int index) {
    return quint16(quint8(buffer[index]) | quint8(buffer[index + 1]) << 8);
}

std::optional<ReplyProblem> TooShort(const FrameReceiver& reply, int count) {
    if (reply.Buffer.size() < count)
        return ReplyProblem{LinkFailure::UnusableReply, QStringLiteral("the reply is too short")};
    return std::nullopt;
}

// The block command's own checks, then the length its fields need.
ReplyCheck Checksummed(const QueryDef& query, int needed = 0) {
    return [query, needed](const FrameReceiver& reply) -> std::optional<ReplyProblem> {
        if (const auto problem = ChecksummedProblem(reply, query))
            return problem;
        return TooShort(reply, needed);
    };
}

// Any reply with 0x32 means the phone has no such block, before any check.
ReplyCheck BlockInfoCheck(const QueryDef& query) {
    return [query](const FrameReceiver& reply) -> std::optional<ReplyProblem> {
        if (reply.SubCode == NotFoundSubCode)
            return std::nullopt;
        if (const auto problem = Checksummed(query, 8)(reply))
            return problem;
        const int length = WordAt(reply.Buffer, 4);
        if (length > MaxBlockLength)
            return ReplyProblem{
                LinkFailure::UnusableReply,
                QStringLiteral("block length %1 is above %2").arg(length).arg(MaxBlockLength)};
        return std::nullopt;
    };
}

QByteArray PieceOf(const FrameReceiver& reply) {
    return reply.Buffer.mid(4, qMax(0, reply.Length - 2));
}

QByteArray ReadBlockData(PhoneLink& link, qint16 blockId, int length) {
    const QueryDef query = ForArea(Queries::BlockDataQuery, IsEEfull(blockId));
    QByteArray data;
    do {
        const int count = qMin(length - int(data.size()), ReadPieceSize);
        // Asking again for the same offset would never end.
        const auto brought = [query, count](const FrameReceiver& reply) {
            auto problem = Checksummed(query)(reply);
            if (!problem && PieceOf(reply).isEmpty() && count > 0)
                problem = ReplyProblem{LinkFailure::UnusableReply,
                                       QStringLiteral("the reply brought no data")};
            return problem;
        };
        Request(link, query, BlockDataRequest(blockId, qint16(data.size()), qint16(count)),
                brought);
        data.append(PieceOf(link.Receiver()));
    } while (data.size() < length);
    return data;
}

// A block is read at most this many times more than twice before its reads stand as
// disagreeing: as often as a request is sent again.
int MaxReads(const PhoneLink& link) {
    return 2 + link.Bounds().Retries;
}

// Asks until two answers agree, when reads are confirmed: two replies spoiled in the same way
// are as unlikely as a spoiled reply that passes the frame check is not. An answer taken
// before reads were confirmed counts as the first.
template <typename Value, typename Ask>
Value Confirmed(PhoneLink& link, const QueryDef& query, const QString& what, const Ask& ask,
                std::optional<Value> earlier = std::nullopt) {
    QList<Value> answers{earlier ? *earlier : ask()};
    if (!link.ConfirmsReads())
        return answers.first();
    while (answers.size() < MaxReads(link)) {
        if (answers.size() >= 2)
            link.NoteRetry(query, int(answers.size()) - 1, MaxReads(link) - 2,
                           what + QStringLiteral(": the reads disagree"));
        const Value next = ask();
        if (answers.contains(next)) {
            link.NoteRecovered(int(answers.size()) - 1);
            return next;
        }
        answers.append(next);
    }
    link.Fail(
        query, LinkFailure::ReadsDisagree,
        QStringLiteral("%1 read %2 times, never the same twice").arg(what).arg(answers.size()));
}

} // namespace

qint16 MaxBlockIdQuery(PhoneLink& link, bool full) {
    const QueryDef query = ForArea(Queries::MaxBlockIdQuery, full);
    Request(link, query, MaxBlockIdRequest(full), Checksummed(query, 7));
    return qint16(qMin<quint16>(WordAt(link.Receiver().Buffer, 4), 32767));
}

qint16 ConfirmedMaxBlockId(PhoneLink& link, bool full) {
    const QueryDef query = ForArea(Queries::MaxBlockIdQuery, full);
    // Asked before any retry could tell that the line spoils bytes, and too cheap to risk.
    std::optional<ConfirmedReads> always;
    if (link.Retrying())
        always.emplace(link);
    return Confirmed<qint16>(link, query,
                             full ? QStringLiteral("the highest EEfull number")
                                  : QStringLiteral("the highest EElite number"),
                             [&] { return MaxBlockIdQuery(link, full); });
}

std::optional<EepromBlock> ReadPhoneBlock(PhoneLink& link, qint16 blockId) {
    const QueryDef query = ForArea(Queries::BlockInfoQuery, IsEEfull(blockId));
    Request(link, query, BlockInfoRequest(blockId), BlockInfoCheck(query));
    if (link.Receiver().SubCode == NotFoundSubCode)
        return std::nullopt;
    const QByteArray& info = link.Receiver().Buffer;
    EepromBlock block;
    block.BlockId = blockId;
    block.BlockVer = quint8(info[6]);
    block.Data = ReadBlockData(link, blockId, WordAt(info, 4));
    return block;
}

std::optional<EepromBlock> ReadConfirmedBlock(PhoneLink& link, qint16 blockId) {
    const QueryDef query = ForArea(Queries::BlockInfoQuery, IsEEfull(blockId));
    return Confirmed<std::optional<EepromBlock>>(link, query,
                                                 QStringLiteral("block %1").arg(blockId),
                                                 [&] { return ReadPhoneBlock(link, blockId); });
}

std::optional<EepromBlock> ConfirmEarlierRead(PhoneLink& link, qint16 blockId,
                                              const std::optional<EepromBlock>& earlier) {
    const QueryDef query = ForArea(Queries::BlockInfoQuery, IsEEfull(blockId));
    return Confirmed<std::optional<EepromBlock>>(
        link, query, QStringLiteral("block %1").arg(blockId),
        [&] { return ReadPhoneBlock(link, blockId); }, earlier);
}

void CollectEEFULLGarbageQuery(PhoneLink& link) {
    const QueryDef& query = Queries::CollectEEFULLGarbageQuery;
    Request(link, query, ChecksummedRequest(query, {}), Checksummed(query));
}

void EraseEEPQuery(PhoneLink& link) {
    const QueryDef& query = Queries::EraseEEPQuery;
    Request(link, query, ChecksummedRequest(query, {}), Checksummed(query));
}

namespace {

// WBlockInfoQuery and the WBlockDataQuery pieces. A piece sent again carries its block number
// and offset, so it lands on the same bytes.
void SendBlock(PhoneLink& link, const EepromBlock& block) {
    const bool eefull = IsEEfull(block.BlockId);
    const QueryDef info = ForArea(Queries::WBlockInfoQuery, eefull);
    Request(link, info, WBlockInfoRequest(block.BlockId, qint16(block.Data.size()), block.BlockVer),
            Checksummed(info));
    const QueryDef data = ForArea(Queries::WBlockDataQuery, eefull);
    int offset = 0;
    do {
        const QByteArray piece = block.Data.mid(offset, WritePieceSize);
        Request(link, data, WBlockDataRequest(block.BlockId, qint16(offset), piece),
                Checksummed(data));
        offset += int(piece.size());
    } while (offset < block.Data.size());
}

} // namespace

void WritePhoneBlock(PhoneLink& link, const EepromBlock& block) {
    const bool eefull = IsEEfull(block.BlockId);
    if (block.Data.size() > MaxBlockLength)
        link.Fail(ForArea(Queries::WBlockInfoQuery, eefull), LinkFailure::UnusableReply,
                  QStringLiteral("block %1 is longer than %2 bytes")
                      .arg(block.BlockId)
                      .arg(MaxBlockLength));
    const QueryDef ok = ForArea(Queries::WBlockOKQuery, eefull);
    const int retries = link.Bounds().Retries;
    int okTries = 0;
    for (int writes = 1;; ++writes) {
        SendBlock(link, block);
        // A lost reply leaves it open whether the block was stored: asked once more only.
        const auto failed =
            TryRequest(link, ok, WBlockOKRequest(block.BlockId), Checksummed(ok), qMin(retries, 1));
        if (!failed)
            return;
        okTries += failed->Tries;
        if (retries == 0)
            FailWith(link, ok, {failed->Problem, okTries});
        // The read itself tells whether the phone stored what was sent; comparing is its check.
        if (ReadPhoneBlock(link, block.BlockId) == block) {
            link.NoteRecovered(writes);
            return;
        }
        if (writes > retries)
            FailWith(link, ok, {failed->Problem, okTries});
        link.NoteRetry(ForArea(Queries::WBlockInfoQuery, eefull), writes, retries,
                       QStringLiteral("block %1 is not stored as sent").arg(block.BlockId));
    }
}
