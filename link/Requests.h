// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LinkError.h"
#include "PhoneLink.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct FrameReceiver;
struct QueryDef;

// Every service-mode request goes out through these, and only these decide what happens when
// its reply fails: the one retry policy of the link. A reply that fails its check, breaks off
// or does not begin within FirstByteMs is thrown away once the line has fallen quiet, and the
// same request goes out again, up to the link's Retries more times; the last try waits the
// whole reply bound. Only then does the failure stand, with the query's message and how many
// tries were made. With Retries 0 the first failure stands, as the literal protocol has it.
// How a wait blocks is the link's business, not theirs.

// What is wrong with a reply, in the words of a failure's reason.
struct ReplyProblem {
    LinkFailure Reason;
    QString Detail = {};
};

// Nothing when the reply in the receiver is what the request wants, else why it is not.
using ReplyCheck = std::function<std::optional<ReplyProblem>(const FrameReceiver& reply)>;

// The checks of a block command's reply: header, frame check, command and sub-code.
std::optional<ReplyProblem> ChecksummedProblem(const FrameReceiver& reply, const QueryDef& query);
// The checks of an identification reply: header, command and sub-code.
std::optional<ReplyProblem> EchoedProblem(const FrameReceiver& reply, const QueryDef& query);

// Sends the request until a reply passes the check; the reply then stands in the receiver.
// Interim 0x50 replies of the queries that may give them are waited through (the retries
// count per request, not per reply). Throws the LinkError that stands after the last try.
void Request(PhoneLink& link, const QueryDef& query, const QByteArray& request,
             const ReplyCheck& check);

// The same for a query that has a time of its own (QueryTimeoutMs): a reply that has not
// begun within it means the phone does not have what is asked, and it is not asked again;
// false then. A reply that began in time and came whole only after it is asked for again; when
// every try came late, the query is passed over as well (false).
bool TimedRequest(PhoneLink& link, const QueryDef& query, const QByteArray& request,
                  const ReplyCheck& check);

// A timed query that the protocol itself tries a number of times until a reply passes the
// check in time (the LinkQuery's five tries): false when none did. These tries are the
// protocol's own, not retries after line errors: they are not counted as such.
bool RequestTries(PhoneLink& link, const QueryDef& query, const QByteArray& request,
                  const ReplyCheck& check, int tries);

// Up to 1 + retries tries of the request; nothing when one passed the check, else the problem
// of the last try and how many were made. Nothing fails here: the caller decides what stands.
struct FailedTries {
    ReplyProblem Problem;
    int Tries = 1;
};
std::optional<FailedTries> TryRequest(PhoneLink& link, const QueryDef& query,
                                      const QByteArray& request, const ReplyCheck& check,
                                      int retries);

// Throws the failure of the tries with the query's message.
[[noreturn]] void FailWith(PhoneLink& link, const QueryDef& query, const FailedTries& failed);

// Both front ends report the line's counts in these words.
// ", 3 requests repeated after line errors"; empty when none was.
QString RepeatedText(const LinkCounts& counts);
// What is said once when LineUnreliable(): "12 of 300 requests went through only when sent
// again: the cable or the adapter is unreliable. ..."
QString UnreliableLineText(const LinkCounts& counts);
