// SPDX-License-Identifier: GPL-3.0-or-later
// FrameReceiver on any byte stream, in reads of any size. Input: one byte giving the bytes per
// read (1 to 16), then the stream. The receiver keeps every byte, completes exactly when the
// frame is whole, and ends the same however the bytes arrive; the reply readers cope with it.
#include "FrameReceiver.h"
#include "Frames.h"
#include "FuzzCheck.h"
#include "Identification.h"

#include <cstddef>
#include <cstdint>

namespace {

// The status the receiver must show after the first `taken` bytes of stream.
ReceiveStatus ExpectedStatus(const QByteArray& stream, qsizetype taken) {
    const int length = taken >= 2 ? quint8(stream[1]) : 0;
    // A frame completes on its last byte, which is the fourth byte at the earliest.
    if (length >= 1 && taken >= 4 && taken >= length + 3)
        return ReceiveStatus::Complete;
    if (taken >= 3 && quint8(stream[2]) != (quint8(stream[0]) ^ quint8(stream[1])))
        return ReceiveStatus::HeaderCheckWrong;
    return ReceiveStatus::Pending;
}

void CheckFields(const FrameReceiver& receiver, const QByteArray& stream, qsizetype taken) {
    FUZZ_CHECK(receiver.Buffer.size() == taken);
    FUZZ_CHECK(receiver.Status == ExpectedStatus(stream, taken));
    FUZZ_CHECK(receiver.Command == (taken >= 1 ? quint8(stream[0]) : 0));
    FUZZ_CHECK(receiver.Length == (taken >= 2 ? quint8(stream[1]) : 0));
    FUZZ_CHECK(receiver.SubCode == (taken >= 4 ? quint8(stream[3]) : 0));
}

// What the link reads out of a reply must never reach past it.
void ReadReply(const FrameReceiver& receiver) {
    const QString name = NameFromReply(receiver.Buffer, receiver.Length);
    FUZZ_CHECK(name.size() <= qMax(0, receiver.Length - 1));
    FUZZ_CHECK(SwVersionFromByte(receiver.LastByte()) <= 99);
    const bool checkRight = receiver.FrameCheckRight();
    FUZZ_CHECK(!checkRight || receiver.Buffer.size() >= receiver.Length + 2);
    const auto echo = receiver.EchoProblem(receiver.Command, receiver.SubCode);
    FUZZ_CHECK(echo.has_value() == (receiver.Status == ReceiveStatus::HeaderCheckWrong));
    const auto checked = receiver.ChecksummedProblem(receiver.Command, receiver.SubCode);
    FUZZ_CHECK(checked.has_value() == (echo.has_value() || !checkRight));
    // What the trace says of it, whichever query it answers: a reply is good only when whole.
    for (const QueryDef& query :
         {Queries::LinkQuery, Queries::BlockInfoQuery, Queries::WBlockDataQuery}) {
        const QString verdict = receiver.VerdictFor(query);
        FUZZ_CHECK(!verdict.isEmpty());
        FUZZ_CHECK(verdict != QLatin1String("ok") || receiver.Status == ReceiveStatus::Complete);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const qsizetype perRead = data[0] % 16 + 1;
    const QByteArray stream =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    FrameReceiver inReads;
    for (qsizetype at = 0; at < stream.size(); at += perRead) {
        inReads.Take(stream.mid(at, perRead));
        CheckFields(inReads, stream, qMin(at + perRead, stream.size()));
        ReadReply(inReads);
    }
    FUZZ_CHECK(inReads.Buffer == stream);

    FrameReceiver byByte;
    for (const char byte : stream)
        byByte.Take(quint8(byte));
    FUZZ_CHECK(byByte.Buffer == inReads.Buffer && byByte.Status == inReads.Status);

    byByte.Reset();
    CheckFields(byByte, stream, 0);
    return 0;
}
