// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

// What went wrong on the line, shown on the second line of a link failure.
enum class LinkFailure {
    NoReply,          // nothing (or only part of a frame) came within the bound
    FrameCheckWrong,  // the reply's last byte is not the XOR of the frame
    HeaderCheckWrong, // the reply's third byte is not the XOR of the first two
    UnexpectedReply,  // another command byte or sub-code than the request's
    UnusableReply,    // the frame is right but its fields cannot be used
    BrokenOff,        // a reply began and then stopped coming
    ReadsDisagree,    // confirmed reads of a block never gave the same block twice
    PortLost,         // the device went away
    PortNotOpened,    // the port could not be opened at all
    Aborted,          // the window was closed or the command was aborted
};

// The one error of the phone link. Message is the text shown to the user, for a query its exact
// text ("Error №5 (BlockInfoQuery)..."); Reason says what was wrong.
class LinkError : public std::exception {
public:
    // tries: how many times the request went out before the failure stood.
    LinkError(QString message, LinkFailure reason, QString detail = {}, int tries = 1);

    const QString& Message() const { return m_message; }
    LinkFailure Reason() const { return m_reason; }
    // Extra words on the reason, e.g. the bound that ran out, or the whole line where the
    // reason's own words would say less (a lost port, a port not opened).
    const QString& Detail() const { return m_detail; }
    int Tries() const { return m_tries; }
    // One line for the user: "no reply within 5 s", "frame check wrong, 5 tries", ...
    QString ReasonText() const;
    // What the user is told of a failure, the window and the command-line tool alike: the
    // message, then on a line of its own what was wrong.
    QStringList Lines() const { return {m_message, ReasonText()}; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    LinkFailure m_reason;
    QString m_detail;
    int m_tries;
    QByteArray m_what;
};

// "within 5 s" (or "within 1500 ms"): the detail of a failure whose bound ran out.
QString WithinText(int ms);
// What was wrong with a reply in the words of a failure's reason: "frame check wrong", "no
// reply within 5 s". The reason line of a failure and the trace's retry lines use it.
QString ReasonText(LinkFailure reason, const QString& detail);
