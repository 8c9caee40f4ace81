// SPDX-License-Identifier: GPL-3.0-or-later
#include "Identification.h"

#include "Frames.h"
#include "PhoneLink.h"

namespace {
bool LinkQueryTry(PhoneLink& link) {
    const QueryDef& query = Queries::LinkQuery;
    link.ServiceExchange(ShortRequest(query), query, link.Bounds().QueryTimeoutMs);
    const FrameReceiver& reply = link.Receiver();
    return !link.TimeoutFlag() && !reply.EchoProblem(query.Command, query.SubCode) &&
           reply.LastByte() == LinkReplyLastByte;
}

void FailUnlessGood(PhoneLink& link, const QueryDef& query) {
    if (const auto problem = link.Receiver().EchoProblem(query.Command, query.SubCode))
        link.Fail(query, *problem);
}

quint16 ChipsetFromReply(PhoneLink& link) {
    const QueryDef& query = Queries::ChipsetQuery;
    link.ServiceExchange(ShortRequest(query), query);
    FailUnlessGood(link, query);
    const QByteArray& buffer = link.Receiver().Buffer;
    if (buffer.size() < 6)
        link.Fail(query, LinkFailure::UnusableReply, QStringLiteral("the reply has no value"));
    return quint16(quint8(buffer[4]) | quint8(buffer[5]) << 8);
}

// The timed queries: a reply after the time-out is passed over, a wrong one in time fails.
// Returns false when the query is passed over.
bool TimedQuery(PhoneLink& link, const QueryDef& query) {
    link.ServiceExchange(ShortRequest(query), query, link.Bounds().QueryTimeoutMs);
    const FrameReceiver& reply = link.Receiver();
    if (reply.Status == ReceiveStatus::Pending && !reply.Buffer.isEmpty())
        link.Fail(query, LinkFailure::NoReply, WithinText(link.Bounds().ReplyMs));
    if (link.TimeoutFlag())
        return false;
    FailUnlessGood(link, query);
    return true;
}
} // namespace

QString NameFromReply(const QByteArray& buffer, qint16 length) {
    QByteArray text = buffer.right(qMax(0, length - 1));
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    return QString::fromLatin1(text);
}

quint16 SwVersionFromByte(quint8 byte) {
    // The byte's hex digits read as decimal, as far as they are decimal digits.
    const QString hex = QString::number(byte, 16).toUpper();
    quint16 value = 0;
    for (const QChar digit : hex) {
        if (!digit.isDigit())
            break;
        value = quint16(value * 10 + digit.digitValue());
    }
    return value;
}

bool LinkAnswers(PhoneLink& link) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (LinkQueryTry(link))
            return true;
    }
    return false;
}

IdentifyResult IdentifyPhone(PhoneLink& link, PhoneIdentity& identity) {
    if (!LinkAnswers(link))
        return IdentifyResult::NoLink;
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
