// SPDX-License-Identifier: GPL-3.0-or-later
#include "Identification.h"

#include "Frames.h"
#include "PhoneLink.h"
#include "Requests.h"

namespace {
// Identifies the phone by a fixed series of queries and ends service mode. IdentifyPhone first
// makes sure that the phone answers, then asks for chipset, name, software version and language
// group. Each request gets a check that accepts or refuses the reply, and the value is taken from
// the link's receiver straight after its own request, before the next one goes out.
ReplyCheck Echoed(const QueryDef& query, int needed = 0, const char* missing = nullptr) {
    return [query, needed, missing](const FrameReceiver& reply) -> std::optional<ReplyProblem> {
        if (const auto problem = EchoedProblem(reply, query))
            return problem;
        if (reply.Buffer.size() < needed)
            return ReplyProblem{LinkFailure::UnusableReply, QString::fromLatin1(missing)};
        return std::nullopt;
    };
}

quint16 ChipsetFromReply(PhoneLink& link) {
    const QueryDef& query = Queries::ChipsetQuery;
    // Six bytes are demanded because the value sits in bytes 4 and 5, after the sub-code; without
    // that check the indexing below could run past the buffer.
    Request(link, query, ShortRequest(query), Echoed(query, 6, "the reply has no value"));
    const QByteArray& buffer = link.Receiver().Buffer;
    return quint16(quint8(buffer[4]) | quint8(buffer[5]) << 8);
}

// The timed queries: no reply in time passes the query over, a wrong one in time fails.
bool TimedQuery(PhoneLink& link, const QueryDef& query) {
    return TimedRequest(link, query, ShortRequest(query), Echoed(query));
}
} // namespace

bool LinkAnswers(PhoneLink& link, int tries) {
    const QueryDef& query = Queries::LinkQuery;
    const auto good = [&query](const FrameReceiver& reply) -> std::optional<ReplyProblem> {
        if (const auto problem = EchoedProblem(reply, query))
            return problem;
        // A matching echo is not enough here: the reply must also end in 0xAA to count as an
        // answer.
        if (reply.LastByte() != LinkReplyLastByte)
            return ReplyProblem{LinkFailure::UnexpectedReply};
        return std::nullopt;
    };
    return RequestTries(link, query, ShortRequest(query), good, tries);
}

QString NameFromReply(const QByteArray& buffer, qint16 length) {
    // The length counts the sub-code too, so the text is one byte shorter: length 6 takes the last
    // five bytes. qMax keeps a length of 0 from asking for a negative count.
    QByteArray text = buffer.right(qMax(0, length - 1));
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    return QString::fromLatin1(text);
}

quint16 SwVersionFromByte(quint8 byte) {
    // The byte's hex digits read as decimal, as far as they are decimal digits.
    const QString hex = QString::number(byte, 16).toUpper();
    // 0x45 gives 45, 0x4A stops at the A and gives 4, and 0xA4 gives 0.
    quint16 value = 0;
    for (const QChar digit : hex) {
        if (!digit.isDigit())
            break;
        value = quint16(value * 10 + digit.digitValue());
    }
    return value;
}

IdentifyResult IdentifyPhone(PhoneLink& link, PhoneIdentity& identity) {
    if (!LinkAnswers(link, LinkQueryTries))
        return IdentifyResult::NoLink;
    // Not a timed query: a failure leaves by exception, and the queries below are not asked.
    identity.ChipsetId = ChipsetFromReply(link);
    if (TimedQuery(link, Queries::NameQuery))
        identity.PhoneName = NameFromReply(link.Receiver().Buffer, link.Receiver().Length);
    if (TimedQuery(link, Queries::SWQuery))
        identity.SwVersion = SwVersionFromByte(link.Receiver().LastByte());
    if (TimedQuery(link, Queries::LanguageGroupQuery))
        identity.LanguageGroup = NameFromReply(link.Receiver().Buffer, link.Receiver().Length);
    return IdentifyResult::Identified;
}

bool ExitServiceMode(PhoneLink& link) {
    // Settled before Close, since the result is returned when the port is already closed.
    const bool sending = !link.Failure() && link.IsOpen() && !link.IsAborted();
    if (sending) {
        link.SetReadLength(0);
        link.WriteBytes(ShortRequest(Queries::ExitQuery), Queries::ExitQuery);
        // QSerialPort buffers writes: closing at once could drop the four bytes.
        link.WaitUntilSent();
    }
    link.Close();
    return sending;
}
