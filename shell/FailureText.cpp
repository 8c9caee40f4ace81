// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailureText.h"

#include "LinkError.h"

QString WindowFailureText(const LinkError& error, bool inServiceMode) {
    QStringList lines = error.Lines();
    // A port that cannot be opened already says what to do about it.
    if (error.Reason() == LinkFailure::PortNotOpened || error.Reason() == LinkFailure::Aborted)
        return lines.join(u'\n');
    if (inServiceMode)
        lines.append(QStringLiteral("The phone is still in service mode. Check the cable, then "
                                    "press \"Init\" again: it finds the phone there after a few "
                                    "seconds."));
    else
        lines.append(QStringLiteral(
            "Check the cable and that the phone is switched on, then press \"Init\" again."));
    return lines.join(u'\n');
}
