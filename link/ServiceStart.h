// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Identification.h"

#include <QString>

#include <functional>
#include <optional>

class PhoneLink;

// The steps of a start that the user is told of, in this order.
enum class StartStep {
    Scanning,    // the port is open; the boot loader is probed
    SendingBoot, // the boot loader has answered; the image goes out
    GettingInfo, // the phone runs the service boot; it is identified
};

// "Scanning...", "Sending service boot...", "Getting info...".
QString StartStepText(StartStep step);

struct ServiceStartOptions {
    // Called as each step begins.
    std::function<void(StartStep)> Step;
    // Looked at while probing and once more right after the image went out.
    std::function<bool()> ShouldStop;
    // Give up probing after this long; none probes until stopped.
    std::optional<int> ProbeBoundMs;
    // After each probe the boot loader left unanswered, with how long the probing has gone on.
    std::function<void(qint64 probedMs)> Unanswered;
};

enum class StartResult {
    ServiceMode,  // the phone is identified and in service mode; the port stays open
    Stopped,      // ShouldStop said so
    NoBootAnswer, // no boot loader answered within ProbeBoundMs
    NoLink,       // five LinkQuery tries failed
};

// How every connection to the phone begins, in the window and in the command-line tool: opens
// the port, sends the service boot and identifies the phone into `identity`. Every ending but
// ServiceMode closes the port. A failure of the link throws LinkError, the port left open.
StartResult StartServiceMode(PhoneLink& link, const QString& portName, PhoneIdentity& identity,
                             const ServiceStartOptions& options = {});
