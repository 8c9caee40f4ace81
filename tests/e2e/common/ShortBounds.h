// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhoneLink.h"

#include <QString>
#include <QStringList>

// The reply bounds of the end-to-end tests, in the window and in dravemot-cli: a phone that
// stops answering fails the query soon instead of after seconds. The virtual phone's replies
// begin within 10 ms even with every core of the machine busy; a reply it delays on purpose
// stays well within these.
inline LinkBounds ShortBounds() {
    LinkBounds bounds;
    bounds.ReplyMs = 750;
    bounds.SlowReplyMs = 1500;
    bounds.InterimRunMs = 1500;
    // A phone left in service mode is found after half a second of unanswered probes.
    bounds.ServiceModeCheckMs = 500;
    return bounds;
}

// dravemot-cli's hidden option that gives it the same bounds.
inline QStringList ShortBoundsOption() {
    const LinkBounds bounds = ShortBounds();
    return {QStringLiteral("--link-bounds"), QStringLiteral("%1,%2,%3")
                                                 .arg(bounds.ReplyMs)
                                                 .arg(bounds.SlowReplyMs)
                                                 .arg(bounds.InterimRunMs)};
}
