// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkError.h"

LinkError::LinkError(QString message, LinkFailure reason, QString detail)
    : m_message(std::move(message)), m_reason(reason), m_detail(std::move(detail)) {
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
    case LinkFailure::PortLost:
        return QStringLiteral("port lost");
    case LinkFailure::PortNotOpened:
        return QStringLiteral("port not opened");
    case LinkFailure::Aborted:
        return QStringLiteral("aborted");
    }
    return {};
}

QString LinkError::ReasonText() const {
    const QString bare = BareReasonText(m_reason);
    if (m_detail.isEmpty())
        return bare;
    switch (m_reason) {
    case LinkFailure::NoReply:
        return bare + u' ' + m_detail; // "no reply within 5 s"
    case LinkFailure::UnusableReply:
        return bare + QStringLiteral(": ") + m_detail; // "unusable reply: the reply is too short"
    default:
        // Says all there is: "the boot loader answered 5A instead of A5", "during the
        // LinkQuery: the device was unplugged or closed".
        return m_detail;
    }
}

QString WithinText(int ms) {
    return ms % 1000 == 0 ? QStringLiteral("within %1 s").arg(ms / 1000)
                          : QStringLiteral("within %1 ms").arg(ms);
}
