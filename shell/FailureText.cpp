// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailureText.h"

#include "LinkError.h"

#include <QRegularExpression>

namespace {

// The link's own words for a device that went away (see PhoneLink).
const QString UnpluggedReport = QStringLiteral("the device was unplugged or closed");

// Makes "the port is busy" into "The port is busy."; a full stop already there is not doubled.
// Empty text stays empty, which lets WindowFailureText drop the line.
QString Sentence(QString text) {
    if (text.isEmpty())
        return text;
    text[0] = text.at(0).toUpper();
    return text.endsWith(u'.') ? text : text + u'.';
}

// What the link was doing, for "... while <this>": from the query it waited for and the block.
QString Activity(const QString& query, const QString& block) {
    // The number is missing when the detail named none, and the sentence then speaks of "a block".
    const QString which =
        block.isEmpty() ? QStringLiteral("a block") : QStringLiteral("block ") + block;
    // Matched by its beginning, so every query whose name starts this way counts as writing; the
    // other names must match whole.
    if (query.startsWith(QLatin1String("WBlock")))
        return which + QStringLiteral(" was being written");
    if (query == QLatin1String("BlockInfoQuery") || query == QLatin1String("BlockDataQuery"))
        return which + QStringLiteral(" was being read");
    if (query == QLatin1String("MaxBlockIdQuery"))
        return QStringLiteral("the phone was asked for its highest block numbers");
    if (query == QLatin1String("EraseEEPQuery"))
        return QStringLiteral("the phone's EEPROM was being erased");
    if (query == QLatin1String("CollectEEFULLGarbageQuery"))
        return QStringLiteral("the phone was making room in its EEPROM");
    if (query == QLatin1String("ExitQuery"))
        return QStringLiteral("the phone was leaving service mode");
    // Any query not named above ends here, so a new one needs its own case if this sentence does
    // not fit it.
    return QStringLiteral("the phone was being identified");
}

// A lost port's detail, "during BlockDataQuery for block 52: the device was unplugged or
// closed" (see DoingText), as a sentence.
QString LostText(const QString& detail) {
    // Group 1 is the query, group 2 the block number if there is one, group 3 the report after the
    // colon. "during the service boot" also fits the start of the first form, but "boot" stands
    // where that form needs a colon or a block, so the match falls back to the last form. The two
    // forms without a query leave groups 1 and 2 empty.
    static const QRegularExpression during(QStringLiteral(
        "^(?:during (?:the )?(\\w+)(?: for block (-?\\d+))?|while waiting for the boot loader|"
        "during the service boot): (.*)$"));
    const QRegularExpressionMatch match = during.match(detail);
    // A detail in other words is still shown, just not reworded.
    if (!match.hasMatch())
        return Sentence(detail);
    QString activity;
    // Told apart by the beginning of the detail, since these two forms capture no query. Passed to
    // Activity they would come out as "the phone was being identified".
    if (detail.startsWith(QLatin1String("while waiting")))
        activity = QStringLiteral("the program waited for the boot loader");
    else if (detail.startsWith(QLatin1String("during the service boot")))
        activity = QStringLiteral("the service boot was being sent");
    else
        activity = Activity(match.captured(1), match.captured(2));
    const QString report = match.captured(3);
    // This report is a clause of its own, so the activity can follow it: "The device was unplugged
    // or closed while block 52 was being read." Other reports may not read well that way and are
    // put after a colon instead.
    if (report == UnpluggedReport)
        return Sentence(report + QStringLiteral(" while ") + activity);
    // Both texts go in with one call. Chained calls would search the text already put in, and a
    // "%2" within it would be replaced too.
    return QStringLiteral("The port failed while %1: %2.").arg(activity, report);
}

} // namespace

namespace {
// Depending on the reason, the detail finishes a sentence begun here, is a sentence itself, or is
// not used. Its wording where the error is raised must therefore fit the case here: for NoReply it
// follows "did not answer", for BrokenOff it follows "broke off after".
QString PlainReason(const LinkError& error) {
    const QString& detail = error.Detail();
    switch (error.Reason()) {
    case LinkFailure::NoReply:
        return detail.isEmpty() ? QStringLiteral("The phone did not answer.")
                                : QStringLiteral("The phone did not answer %1.").arg(detail);
    case LinkFailure::FrameCheckWrong:
        return QStringLiteral("The phone's reply came damaged: its last byte does not check out.");
    case LinkFailure::HeaderCheckWrong:
        return QStringLiteral("The phone's reply came damaged: its first bytes do not check out.");
    case LinkFailure::UnexpectedReply:
        return detail.isEmpty()
                   ? QStringLiteral("The phone answered something other than what was asked.")
                   : Sentence(detail);
    case LinkFailure::UnusableReply:
        return detail.isEmpty()
                   ? QStringLiteral("The phone's reply cannot be used.")
                   : QStringLiteral("The phone's reply cannot be used: %1.").arg(detail);
    case LinkFailure::BrokenOff:
        return QStringLiteral("The phone's reply broke off after %1.").arg(detail);
    case LinkFailure::ReadsDisagree:
        return QStringLiteral("The phone's answers disagreed: %1.").arg(detail);
    case LinkFailure::PortLost:
        return LostText(detail);
    case LinkFailure::PortNotOpened:
        return Sentence(detail);
    case LinkFailure::Aborted:
        return QStringLiteral("The command was broken off.");
    }
    // Reached only by a reason without a case above. The switch has no default, so a compiler that
    // warns of unhandled enumerators can point out a new one.
    return Sentence(error.ReasonText());
}
} // namespace

QString PlainReasonText(const LinkError& error) {
    QString text = PlainReason(error);
    // The count goes in before the full stop: with 3 tries "The phone did not answer." becomes
    // "The phone did not answer (asked 3 times)." A single try adds nothing, nor does a text that
    // does not end in a full stop.
    if (error.Tries() > 1 && text.endsWith(u'.'))
        text.insert(text.size() - 1, QStringLiteral(" (asked %1 times)").arg(error.Tries()));
    return text;
}

QString WindowFailureText(const LinkError& error, const QString& port, bool inServiceMode) {
    // The advice is chosen by the first branch that fits, so the order matters: a port that did
    // not open comes before any thought of service mode, and a lost port in service mode before
    // the general service mode advice. An abort fits none of them, in service mode or not, and
    // leaves just these two lines.
    QStringList lines{error.Message(), PlainReasonText(error)};
    // A port that cannot be opened says what to do about it, and the doctor says more; an abort
    // needs nothing done.
    if (error.Reason() == LinkFailure::PortNotOpened)
        lines.append(QStringLiteral("\"dravemot-cli doctor --port %1\", run in a terminal, checks "
                                    "the usual causes.")
                         .arg(port));
    else if (inServiceMode && error.Reason() == LinkFailure::PortLost)
        lines.append(QStringLiteral("The phone is still in service mode. Plug the cable in "
                                    "again, then press \"Init\": it finds the phone there after "
                                    "a few seconds."));
    else if (inServiceMode && error.Reason() != LinkFailure::Aborted)
        lines.append(QStringLiteral("The phone is still in service mode. Check the cable, then "
                                    "press \"Init\" again: it finds the phone there after a few "
                                    "seconds."));
    else if (error.Reason() == LinkFailure::PortLost)
        lines.append(QStringLiteral("Plug the cable in again and check that the phone is "
                                    "switched on, then press \"Init\" again."));
    else if (error.Reason() != LinkFailure::Aborted)
        lines.append(QStringLiteral(
            "Check the cable and that the phone is switched on, then press \"Init\" again."));
    // An empty message or reason would otherwise show as a blank line.
    lines.removeAll(QString());
    return lines.join(u'\n');
}
