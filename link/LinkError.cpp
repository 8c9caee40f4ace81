// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkError.h"

// Carries a link failure as an exception and words it for the user. The constructor builds the
// text for what() once, after the other members are set, because Lines() reads them and what()
// returns a pointer into the stored bytes. The free ReasonText joins the reason's own words with
// the detail, and the member adds the number of tries.
LinkError::LinkError(QString message, LinkFailure reason, QString detail, int tries)
    : m_message(std::move(message)), m_reason(reason), m_detail(std::move(detail)), m_tries(tries) {
    m_what = Lines().join(u'\n').toUtf8();
}

static QString BareReasonText(LinkFailure reason) {
    switch (reason) {
    case LinkFailure::NoReply:
        return QStringLiteral("no reply");
    case LinkFailure::FrameCheckWrong:
        return QStringLiteral("frame check wrong");
    case LinkFailure::HeaderCheckWrong:
        return QStringLiteral("header check wrong");
    case LinkFailure::UnexpectedReply:
        return QStringLiteral("unexpected command or sub-code");
    case LinkFailure::UnusableReply:
        return QStringLiteral("unusable reply");
    case LinkFailure::BrokenOff:
        return QStringLiteral("reply broken off");
    case LinkFailure::ReadsDisagree:
        return QStringLiteral("the reads disagree");
    case LinkFailure::PortLost:
        return QStringLiteral("port lost");
    case LinkFailure::PortNotOpened:
        return QStringLiteral("port not opened");
    case LinkFailure::Aborted:
        return QStringLiteral("aborted");
    }
    // Reached only by a value outside the enumeration; without a default case, compilers can warn
    // when a new reason has no text.
    return {};
}

QString LinkError::ReasonText() const {
    // The :: is needed, since the member of the same name hides the free function here.
    const QString reason = ::ReasonText(m_reason, m_detail);
    return m_tries > 1 ? reason + QStringLiteral(", %1 tries").arg(m_tries) : reason;
}

QString ReasonText(LinkFailure reason, const QString& detail) {
    const QString bare = BareReasonText(reason);
    if (detail.isEmpty())
        return bare;
    switch (reason) {
    case LinkFailure::NoReply:
        return bare + u' ' + detail; // "no reply within 5 s"
    case LinkFailure::UnusableReply:
    case LinkFailure::BrokenOff:
    case LinkFailure::ReadsDisagree:
        // "unusable reply: the reply is too short", "reply broken off: 4 of 8 bytes"
        return bare + QStringLiteral(": ") + detail;
    default:
        // Says all there is: "the boot loader answered 5A instead of A5", "during the
        // LinkQuery: the device was unplugged or closed".
        return detail;
    }
}

QString WithinText(int ms) {
    // Seconds are used only when they come out whole, so the integer division loses nothing.
    return ms % 1000 == 0 ? QStringLiteral("within %1 s").arg(ms / 1000)
                          : QStringLiteral("within %1 ms").arg(ms);
}
