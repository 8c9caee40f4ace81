// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameReceiver.h"

#include "Frames.h"

// Builds up one reply frame a byte at a time and judges the result. Take fills in command, length,
// header check and sub-code by position, and moves Status from Pending to Complete once the length
// byte's count has arrived. The problem methods then compare that state with the request and
// return the first failure found, while VerdictFor puts the same state into words for the trace.
// They read only what Take has stored, so Reset must come before the next frame.
void FrameReceiver::Take(const QByteArray& bytes) {
    for (const char byte : bytes)
        Take(quint8(byte));
}

void FrameReceiver::Take(quint8 byte) {
    const qsizetype before = Buffer.size();
    Buffer.append(char(byte));
    switch (before) {
    case 0:
        Command = byte;
        return;
    case 1:
        Length = byte;
        return;
    case 2:
        // Not a completion point: a wrong header is seen only until the frame is whole.
        if (byte != XorCheck(Buffer.first(2)))
            Status = ReceiveStatus::HeaderCheckWrong;
        return;
    case 3:
        SubCode = byte;
        break;
    default:
        break;
    }
    // Command, length and header check are not counted in Length: a length byte of 4 completes at
    // 7 bytes. Testing for equality lets later bytes pass without touching Status.
    if (Buffer.size() == Length + 3)
        Status = ReceiveStatus::Complete;
}

bool FrameReceiver::FrameCheckRight() const {
    // first() needs that many bytes to be there, so a shorter buffer is answered before the XOR.
    if (Buffer.isEmpty() || Length + 2 > Buffer.size())
        return false;
    return LastByte() == XorCheck(Buffer.first(Length + 2));
}

std::optional<LinkFailure> FrameReceiver::EchoProblem(quint8 command, quint8 subCode) const {
    if (Status == ReceiveStatus::HeaderCheckWrong)
        return LinkFailure::HeaderCheckWrong;
    if (Command != command || SubCode != subCode)
        return LinkFailure::UnexpectedReply;
    return std::nullopt;
}

std::optional<LinkFailure> FrameReceiver::ChecksummedProblem(quint8 command, quint8 subCode) const {
    if (Status == ReceiveStatus::HeaderCheckWrong)
        return LinkFailure::HeaderCheckWrong;
    // Tested before the echo, so a damaged command or sub-code is reported as a wrong frame check
    // and not as another query's reply.
    if (!FrameCheckRight())
        return LinkFailure::FrameCheckWrong;
    return EchoProblem(command, subCode);
}

namespace {
QString HexByte(quint8 byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

QString FrameReceiver::VerdictFor(const QueryDef& query) const {
    if (Buffer.isEmpty())
        return QStringLiteral("no reply");
    if (Status == ReceiveStatus::HeaderCheckWrong)
        return QStringLiteral("wrong header check");
    // With one byte the length is not known yet, so no total can be given.
    if (Status == ReceiveStatus::Pending)
        return Buffer.size() < 2 ? QStringLiteral("incomplete: 1 byte")
                                 : QStringLiteral("incomplete: %1 of %2 bytes")
                                       .arg(Buffer.size())
                                       .arg(Length + 3);
    if (query.Interim && SubCode == InterimSubCode)
        return QStringLiteral("interim 0x50");
    if (SameQuery(query, Queries::BlockInfoQuery) && SubCode == NotFoundSubCode)
        return QStringLiteral("no such block");
    if (HasFrameCheck(query) && !FrameCheckRight()) {
        // The check is made on the last byte taken in, which may come after the frame.
        const QByteArray frame = Buffer.first(Length + 3);
        const bool frameRight = quint8(frame.back()) == XorCheck(frame.first(Length + 2));
        return frameRight && Buffer.size() > frame.size()
                   ? QStringLiteral("wrong frame check: bytes after the frame")
                   : QStringLiteral("wrong frame check");
    }
    if (Command != query.Command)
        return QStringLiteral("unexpected command 0x") + HexByte(Command);
    if (SubCode != query.SubCode)
        return QStringLiteral("unexpected sub-code 0x") + HexByte(SubCode);
    if (SameQuery(query, Queries::LinkQuery) && LastByte() != LinkReplyLastByte)
        return QStringLiteral("ends in %1, not AA").arg(HexByte(LastByte()));
    return QStringLiteral("ok");
}
