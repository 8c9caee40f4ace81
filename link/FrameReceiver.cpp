#include "FrameReceiver.h"

#include "Frames.h"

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
    if (Buffer.size() == Length + 3)
        Status = ReceiveStatus::Complete;
}

bool FrameReceiver::FrameCheckRight() const {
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
    if (!FrameCheckRight())
        return LinkFailure::FrameCheckWrong;
    return EchoProblem(command, subCode);
}
