// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailureText.h"

#include "LinkError.h"

QString WindowFailureText(const LinkError& error, const QString& port, bool inServiceMode) {
    QStringList lines = error.Lines();
    // A port that cannot be opened already says what to do about it; the doctor says more.
    if (error.Reason() == LinkFailure::PortNotOpened)
        lines.append(QStringLiteral("\"dravemot-cli doctor --port %1\", run in a terminal, checks "
                                    "the usual causes.")
                         .arg(port));
    else if (inServiceMode && error.Reason() != LinkFailure::Aborted)
        lines.append(QStringLiteral("The phone is still in service mode. Check the cable, then "
                                    "press \"Init\" again: it finds the phone there after a few "
                                    "seconds."));
    else if (error.Reason() != LinkFailure::Aborted)
        lines.append(QStringLiteral(
            "Check the cable and that the phone is switched on, then press \"Init\" again."));
    return lines.join(u'\n');
}
