// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailureText.h"

#include "LinkError.h"

QString WindowFailureText(const LinkError& error) {
    QStringList lines = error.Lines();
    // A port that cannot be opened already says what to do about it.
    if (error.Reason() != LinkFailure::PortNotOpened && error.Reason() != LinkFailure::Aborted)
        lines.append(QStringLiteral(
            "Check the cable and that the phone is switched on, then press \"Init\" again."));
    return lines.join(u'\n');
}
