// SPDX-License-Identifier: GPL-3.0-or-later
#include "Frames.h"

#include "EepromBlock.h"

// Turns queries into the bytes that go out on the line and into the words used for messages and
// the trace. Each block request packs its fields low byte first, picks the sub-code for the
// block's area with ForArea, and passes both to ChecksummedRequest, which adds the header and the
// frame check. RequestBlockId goes the other way and reads the block number back out of a finished
// request, so it depends on the field order used here.
QString ErrorText(const QueryDef& query) {
    return QStringLiteral("Error №%1 (%2)...")
        .arg(query.ErrorNumber)
        .arg(QString::fromLatin1(query.Name));
}

QString DoingText(const QueryDef& query, std::optional<qint16> blockId) {
    // A query's own wording wins, even when a block number is given.
    if (query.Doing)
        return QString::fromLatin1(query.Doing);
    const QString name = QString::fromLatin1(query.Name);
    if (blockId)
        return QStringLiteral("during %1 for block %2").arg(name).arg(*blockId);
    return QStringLiteral("during the %1").arg(name);
}

QString TraceNameOf(const QueryDef& query) {
    return QString::fromLatin1(query.TraceName ? query.TraceName : query.Name);
}

bool HasFrameCheck(const QueryDef& query) {
    // The block queries share one command byte, so comparing with any one of them covers the whole
    // group.
    return query.Command == Queries::BlockInfoQuery.Command;
}

bool SameQuery(const QueryDef& query, const QueryDef& other) {
    // Setting the offset bit on both sides removes the area: 0x05 and 0x15 both compare as 0x15.
    const auto anyArea = [](const QueryDef& q) { return q.SubCode | EEfullSubCodeOffset; };
    return query.Command == other.Command && anyArea(query) == anyArea(other);
}

QueryDef ForArea(const QueryDef& query, bool eefull) {
    QueryDef form = query;
    // Works on a copy, as the definitions are constants: BlockDataQuery's 0x04 becomes 0x14. The
    // query passed in must be in its EElite form, or the offset is added twice.
    if (eefull)
        form.SubCode = quint8(query.SubCode + EEfullSubCodeOffset);
    return form;
}

quint8 XorCheck(const QByteArray& bytes) {
    quint8 check = 0;
    for (const char byte : bytes)
        check ^= quint8(byte);
    return check;
}

QByteArray WordToText(quint16 value) {
    QByteArray text;
    text.append(char(value & 0xFF));
    text.append(char(value >> 8));
    return text;
}

QByteArray BytesToText(std::span<const quint8> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

static QByteArray Header(quint8 command, quint8 length) {
    QByteArray header;
    header.append(char(command));
    header.append(char(length));
    // The check is computed before it is appended, so it covers command and length only.
    header.append(char(XorCheck(header)));
    return header;
}

QByteArray ShortRequest(const QueryDef& query) {
    // The length 1 counts the sub-code alone, as no frame check follows: LinkQuery goes out as 02
    // 01 03 14.
    return Header(query.Command, 1) + char(query.SubCode);
}

QByteArray ChecksummedRequest(const QueryDef& query, const QByteArray& fields) {
    // The length counts the sub-code, the fields and the frame check.
    QByteArray frame = Header(query.Command, quint8(fields.size() + 2));
    frame.append(char(query.SubCode));
    frame.append(fields);
    // The three header bytes XOR to 0, so the check equals the XOR of sub-code and fields.
    // BlockInfoQuery for block 52 in EElite form is 14 04 10 05 34 00 31.
    frame.append(char(XorCheck(frame)));
    return frame;
}

QByteArray MaxBlockIdRequest(bool eefull) {
    return ChecksummedRequest(ForArea(Queries::MaxBlockIdQuery, eefull), {});
}

QByteArray BlockInfoRequest(qint16 blockId) {
    return ChecksummedRequest(ForArea(Queries::BlockInfoQuery, IsEEfull(blockId)),
                              WordToText(quint16(blockId)));
}

QByteArray BlockDataRequest(qint16 blockId, qint16 offset, qint16 count) {
    return ChecksummedRequest(ForArea(Queries::BlockDataQuery, IsEEfull(blockId)),
                              WordToText(quint16(blockId)) + WordToText(quint16(offset)) +
                                  WordToText(quint16(count)));
}

QByteArray WBlockInfoRequest(qint16 blockId, qint16 length, quint8 version) {
    return ChecksummedRequest(ForArea(Queries::WBlockInfoQuery, IsEEfull(blockId)),
                              WordToText(quint16(blockId)) + WordToText(quint16(length)) +
                                  char(version));
}

QByteArray WBlockDataRequest(qint16 blockId, qint16 offset, const QByteArray& piece) {
    return ChecksummedRequest(ForArea(Queries::WBlockDataQuery, IsEEfull(blockId)),
                              WordToText(quint16(blockId)) + WordToText(quint16(offset)) + piece);
}

QByteArray WBlockOKRequest(qint16 blockId) {
    return ChecksummedRequest(ForArea(Queries::WBlockOKQuery, IsEEfull(blockId)),
                              WordToText(quint16(blockId)));
}

std::optional<qint16> RequestBlockId(const QByteArray& request) {
    // Every block request with fields begins them with the block number; the others (highest
    // number, erase, garbage collection) have none.
    constexpr qsizetype FieldsStart = 4;
    const bool blockCommand =
        !request.isEmpty() && quint8(request[0]) == Queries::BlockInfoQuery.Command;
    // Four bytes before the fields, two of block number and one frame check make 7; a request
    // without fields has 5.
    if (!blockCommand || request.size() < FieldsStart + 3)
        return std::nullopt;
    return qint16(quint8(request[FieldsStart]) | quint8(request[FieldsStart + 1]) << 8);
}
