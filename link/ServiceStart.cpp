// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceStart.h"

#include "PhoneLink.h"
#include "ServiceBoot.h"

// Takes a phone through port opening, service boot and identification in a fixed order, and gives
// the words for each step. An early ending returned as a result passes through one helper that
// closes the port; a thrown LinkError skips that helper.
QString StartStepText(StartStep step) {
    switch (step) {
    case StartStep::Scanning:
        return QStringLiteral("Scanning...");
    case StartStep::SendingBoot:
        return QStringLiteral("Sending service boot...");
    case StartStep::GettingInfo:
        return QStringLiteral("Getting info...");
    }
    // Reached only by a value outside the enumerators, which gives an empty text.
    return {};
}

namespace {

StartResult Closed(PhoneLink& link, StartResult result) {
    link.Close();
    return result;
}

} // namespace

StartResult StartServiceMode(PhoneLink& link, const QString& portName, PhoneIdentity& identity,
                             const ServiceStartOptions& options) {
    const auto step = [&options](StartStep next) {
        if (options.Step)
            options.Step(next);
    };
    const auto stopAsked = [&options] { return options.ShouldStop && options.ShouldStop(); };
    link.Open(portName);
    step(StartStep::Scanning);
    BootOptions boot;
    boot.ShouldStop = options.ShouldStop;
    // Runs once per image sent, so a retried image reports SendingBoot again, without a new
    // Scanning before it.
    boot.Sending = [&step] { step(StartStep::SendingBoot); };
    boot.ProbeBoundMs = options.ProbeBoundMs;
    boot.Unanswered = options.Unanswered;
    switch (SendServiceBoot(link, boot)) {
    case BootResult::Acknowledged:
        // A Stop pressed while the image went out is seen right after it.
        if (stopAsked())
            return Closed(link, StartResult::Stopped);
        break;
    // No image went out here, so the steps go from Scanning straight to GettingInfo.
    case BootResult::InServiceMode:
        break;
    case BootResult::Stopped:
        return Closed(link, StartResult::Stopped);
    case BootResult::NoAnswer:
        return Closed(link, StartResult::NoBootAnswer);
    }
    step(StartStep::GettingInfo);
    if (IdentifyPhone(link, identity) == IdentifyResult::NoLink)
        return Closed(link, StartResult::NoLink);
    // The link stays open for the caller's next requests.
    return StartResult::ServiceMode;
}
