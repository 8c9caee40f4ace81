// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class PhoneLink;

// What the phone told about itself. Each value changes only on a good reply to its own query,
// so a query passed over keeps the value of an earlier identification.
struct PhoneIdentity {
    QString PhoneName;
    quint16 SwVersion = 0;
    QString LanguageGroup;
    quint16 ChipsetId = 0; // both reply bytes, unsigned: values of 32768 and more are kept
};

// The LinkQuery's own tries: it is asked again at once when a try fails, never more often.
inline constexpr int LinkQueryTries = 5;

enum class IdentifyResult {
    Identified,
    NoLink, // five LinkQuery tries failed; the port should be closed, no message shown
};

// LinkQuery (up to five tries), ChipsetQuery, NameQuery, SWQuery and the language group
// NameQuery, updating `identity`. A wrong reply throws LinkError with that query's message,
// after the retries of Requests.h.
IdentifyResult IdentifyPhone(PhoneLink& link, PhoneIdentity& identity);

// LinkQuery tries, one right after the other: true when the phone answered one of them in
// service mode, in time.
bool LinkAnswers(PhoneLink& link, int tries = LinkQueryTries);

// Writes the ExitQuery, waits until it has left the port, and closes the port. After a link
// failure nothing is sent: the port is only closed. True when the ExitQuery went out.
bool ExitServiceMode(PhoneLink& link);

// Reply decodings, exposed for tests.
QString NameFromReply(const QByteArray& buffer, qint16 length);
quint16 SwVersionFromByte(quint8 byte);
