// SPDX-License-Identifier: GPL-3.0-or-later
#include "Requests.h"

#include "FrameReceiver.h"
#include "Frames.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {

// How one try ended.
struct Try {
    std::optional<ReplyProblem> Problem = std::nullopt;
    bool NotThere = false; // timed: no byte within the time
    bool Late = false;     // timed: the reply came whole only after the time
    bool Missing = false;  // no byte at all: its reply may still come, behind a later one
    bool Final = false;    // sending again cannot help: the phone keeps answering 0x50
};

// "4 of 8 bytes": how much of a frame came before it stopped.
QString IncompleteText(const FrameReceiver& reply) {
    if (reply.Buffer.size() < 3)
        return QStringLiteral("%1 of the 3 header bytes").arg(reply.Buffer.size());
    return QStringLiteral("%1 of %2 bytes").arg(reply.Buffer.size()).arg(reply.Length + 3);
}

// After an interim 0x50 reply the real one follows without a new request, within the run's
// bound; a phone that stays busy past it is not helped by being asked again.
ReplyEnd ThroughInterim(PhoneLink& link, const QueryDef& query, ReplyEnd end, bool& interimSeen,
                        bool& runOut) {
    const QDeadlineTimer run(link.Bounds().InterimRunMs, Qt::PreciseTimer);
    while (query.Interim && end == ReplyEnd::Reply && link.Receiver().SubCode == InterimSubCode) {
        interimSeen = true;
        if (run.hasExpired()) {
            runOut = true;
            return ReplyEnd::NoReply;
        }
        end = link.WaitForNextReply(query, int(std::max<qint64>(1, run.remainingTime())));
        runOut = end == ReplyEnd::NoReply;
    }
    return end;
}

// How long a try waits for its reply to begin: not long while tries are left, the whole bound
// on the last. Erase and garbage collection take their time on every try.
int FirstByteMs(const PhoneLink& link, const QueryDef& query, bool last) {
    return last || query.Slow ? link.ReplyBoundMs(query) : link.Bounds().FirstByteMs;
}

Try OneTry(PhoneLink& link, const QueryDef& query, const QByteArray& request,
           const ReplyCheck& check, std::optional<int> timeoutMs, bool last) {
    bool interimSeen = false;
    bool runOut = false;
    const int firstByte = FirstByteMs(link, query, last);
    const ReplyEnd end =
        ThroughInterim(link, query, link.ServiceExchange(request, query, timeoutMs, firstByte),
                       interimSeen, runOut);
    const LinkBounds& bounds = link.Bounds();
    const int bound = interimSeen ? bounds.InterimRunMs : timeoutMs ? bounds.ReplyMs : firstByte;
    const ReplyProblem noReply{LinkFailure::NoReply, WithinText(bound)};
    switch (end) {
    case ReplyEnd::TimedOut:
        return {.NotThere = true};
    case ReplyEnd::NoReply:
        if (runOut)
            return {.Problem = noReply, .Final = true};
        // A timed query's bound lies past its time: it is not there.
        if (timeoutMs)
            return {.NotThere = true};
        return {.Problem = noReply, .Missing = true};
    case ReplyEnd::BrokenOff:
        // The literal protocol waits out the whole bound for the rest.
        if (!link.Retrying())
            return {.Problem = noReply};
        return {.Problem = ReplyProblem{LinkFailure::BrokenOff, IncompleteText(link.Receiver())}};
    case ReplyEnd::Reply:
        break;
    }
    if (timeoutMs && link.TimeoutFlag())
        return {.Problem =
                    ReplyProblem{LinkFailure::NoReply,
                                 QStringLiteral("within %1 ms (it came later)").arg(*timeoutMs)},
                .Late = true};
    return {.Problem = check(link.Receiver())};
}

struct TriesEnd {
    std::optional<FailedTries> Failed;
    bool NotThere = false;
};

TriesEnd RunTries(PhoneLink& link, const QueryDef& query, const QByteArray& request,
                  const ReplyCheck& check, int retries, std::optional<int> timeoutMs) {
    bool missedBefore = false;
    for (int tries = 1;; ++tries) {
        const Try done = OneTry(link, query, request, check, timeoutMs, tries > retries);
        if (done.NotThere)
            return {std::nullopt, true};
        if (!done.Problem) {
            // The reply to a try that had none may still come: it must not begin the next one.
            if (missedBefore)
                link.LetLineFallQuiet(query);
            link.NoteRecovered(tries - 1);
            return {};
        }
        if (tries > retries || done.Final) {
            // Only ever late, the query is passed over as the literal protocol does at once.
            if (done.Late)
                return {std::nullopt, true};
            return {FailedTries{*done.Problem, tries}};
        }
        missedBefore = missedBefore || done.Missing;
        link.LetLineFallQuiet(query);
        link.NoteRetry(query, tries, retries,
                       ReasonText(done.Problem->Reason, done.Problem->Detail));
    }
}

std::optional<ReplyProblem> Problem(std::optional<LinkFailure> failure) {
    if (!failure)
        return std::nullopt;
    return ReplyProblem{*failure};
}

} // namespace

std::optional<ReplyProblem> ChecksummedProblem(const FrameReceiver& reply, const QueryDef& query) {
    return Problem(reply.ChecksummedProblem(query.Command, query.SubCode));
}

std::optional<ReplyProblem> EchoedProblem(const FrameReceiver& reply, const QueryDef& query) {
    return Problem(reply.EchoProblem(query.Command, query.SubCode));
}

void Request(PhoneLink& link, const QueryDef& query, const QByteArray& request,
             const ReplyCheck& check) {
    if (const auto failed = TryRequest(link, query, request, check, link.Bounds().Retries))
        FailWith(link, query, *failed);
}

bool TimedRequest(PhoneLink& link, const QueryDef& query, const QByteArray& request,
                  const ReplyCheck& check) {
    const TriesEnd end =
        RunTries(link, query, request, check, link.Bounds().Retries, link.Bounds().QueryTimeoutMs);
    if (end.Failed)
        FailWith(link, query, *end.Failed);
    return !end.NotThere;
}

bool RequestTries(PhoneLink& link, const QueryDef& query, const QByteArray& request,
                  const ReplyCheck& check, int tries) {
    for (int done = 0; done < tries; ++done) {
        const ReplyEnd end = link.ServiceExchange(request, query, link.Bounds().QueryTimeoutMs);
        if (end == ReplyEnd::Reply && !link.TimeoutFlag() && !check(link.Receiver()))
            return true;
        // What a spoiled reply leaves behind must not begin the next one.
        if (link.Retrying())
            link.LetLineFallQuiet(query);
    }
    return false;
}

std::optional<FailedTries> TryRequest(PhoneLink& link, const QueryDef& query,
                                      const QByteArray& request, const ReplyCheck& check,
                                      int retries) {
    return RunTries(link, query, request, check, retries, std::nullopt).Failed;
}

void FailWith(PhoneLink& link, const QueryDef& query, const FailedTries& failed) {
    link.Fail(query, failed.Problem.Reason, failed.Problem.Detail, failed.Tries);
}

QString RepeatedText(const LinkCounts& counts) {
    if (counts.Retries == 0)
        return {};
    return counts.Retries == 1
               ? QStringLiteral("1 request repeated after line errors")
               : QStringLiteral("%1 requests repeated after line errors").arg(counts.Retries);
}

QString UnreliableLineText(const LinkCounts& counts) {
    return QStringLiteral("%1 of %2 requests went through only when sent again: the cable or the "
                          "adapter is unreliable. Nothing was taken from a spoiled reply, but a "
                          "shorter cable, another adapter or another USB port makes commands "
                          "quicker and surer.")
        .arg(counts.Recovered)
        .arg(counts.Exchanges);
}
