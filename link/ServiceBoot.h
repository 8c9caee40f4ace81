// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

class PhoneLink;

// The 104 bytes the boot loader takes, carried in the program's resources.
QByteArray ServiceBootImage();

struct BootOptions {
    // Looked at after every probe pause; true ends the probing.
    std::function<bool()> ShouldStop;
    // Called once the boot loader has answered, right before the image goes out.
    std::function<void()> Sending;
    // Give up probing after this long (the command-line tool); none probes until stopped.
    std::optional<int> ProbeBoundMs;
    // Called after each probe that had no answer, with how long the probing has gone on.
    std::function<void(qint64 probedMs)> Unanswered;
};

enum class BootResult {
    Acknowledged,  // the image was taken (0xA5)
    Stopped,       // ShouldStop said so while probing
    NoAnswer,      // ProbeBoundMs passed without an answer from the boot loader
    InServiceMode, // no probe was answered, but a LinkQuery: the phone runs the service boot
};

enum class ProbeResult {
    Answered, // the boot loader answered 0xA0 and now waits for the image
    Stopped,
    NoAnswer,
    InServiceMode, // a phone left in service mode answered a LinkQuery between the probes
};

// Probes with 0x55, a pause after each, until the boot loader answers 0xA0 (only the last
// byte of each read counts), ShouldStop says so or ProbeBoundMs has passed. With retries,
// probes that stay unanswered for ServiceModeCheckMs are followed now and then by a
// LinkQuery: a phone that answers it was left in service mode.
ProbeResult ProbeBootLoader(PhoneLink& link, const BootOptions& options = {});

// Probes as ProbeBootLoader() does until the boot loader answers, sends 0x68, the image and
// 0xFE, and checks the acknowledgement. A missing or wrong acknowledgement throws LinkError
// with "Error №2 (&HA5)..."; Abort() and a lost port end the probing with a LinkError too.
// With retries, after a refused image (0x5A), a missing or another acknowledgement the boot
// loader is probed for and the image sent again, up to Retries times; probes that go
// unanswered then until a LinkQuery is answered mean the image was taken all the same.
BootResult SendServiceBoot(PhoneLink& link, const BootOptions& options = {});
