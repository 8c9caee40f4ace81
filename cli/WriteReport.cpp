// SPDX-License-Identifier: GPL-3.0-or-later
#include "WriteReport.h"

#include "CliSupport.h"

#include <QJsonArray>

namespace {

// Turns a write's plan and its outcome into what the tool reports: result words, an exit status,
// text lines and JSON objects. An outcome goes through ResultOf, which settles the clear ends
// itself and hands stopped and failed writes to BrokenOff; WriteExitStatus builds on that same
// classification unless a signal came. A plan goes through PlanLines for people or PlanJson for
// scripts, and both take the reason for each block from ChangeName. The functions keep no state of
// their own; the result table is constant and gets its words from ResultName.
bool Mismatched(const WriteOutcome& outcome) {
    // No verify at all gives false too, so a caller cannot read false as "read back and equal".
    return outcome.Verify && !outcome.Verify->Mismatches.isEmpty();
}

// The write stopped or failed: where it left the phone tells which.
WriteResult BrokenOff(const WriteOutcome& outcome) {
    // Where the phone stands outranks how the write ended: once something was written, a signal
    // and a link failure give the same result.
    switch (PhoneLeftBy(outcome)) {
    case WriteLeft::HalfWritten:
        return WriteResult::Unfinished;
    case WriteLeft::Whole:
        // Only the verify was cut short here. One differing block found before the break already
        // proves a mismatch; with none found, the blocks not yet read back stay open.
        return Mismatched(outcome) ? WriteResult::VerifyFailed : WriteResult::Unverified;
    case WriteLeft::AsBefore:
        break;
    }
    // The phone is unchanged, so only the cause is left to tell. ResultOf passes on just Stopped
    // and Failed, so anything but Stopped is a failure.
    return outcome.End == WriteEnd::Stopped ? WriteResult::Stopped : WriteResult::Failed;
}

// One side of a mismatch. offset may lie past the end of this side's data; mid then gives an empty
// array instead of reading out of range. Without an offset the byte is null, but the key stays.
QJsonObject SideJson(const EepromBlock& block, std::optional<qsizetype> offset) {
    return {{"block_id", block.BlockId},
            {"version", block.BlockVer},
            {"length", int(block.Data.size())},
            {"byte", offset ? QJsonValue(HexText(block.Data.mid(*offset, 1))) : QJsonValue()}};
}

// Scripts read these words in PlanJson, and ChangeText derives the readable form from them, so
// changing a word changes both outputs.
QString ChangeName(BlockChange change) {
    switch (change) {
    case BlockChange::New:
        return QStringLiteral("new");
    case BlockChange::Data:
        return QStringLiteral("changed_data");
    case BlockChange::Version:
        return QStringLiteral("changed_version");
    case BlockChange::DataAndVersion:
        return QStringLiteral("changed_data_and_version");
    case BlockChange::Same:
        return QStringLiteral("unchanged");
    case BlockChange::Unknown:
        break;
    }
    return QStringLiteral("not_read");
}

// "would write 3 blocks, 297 already as in the file, no erase; a backup of the phone's 300
// blocks first; would verify 3": the write's own summary, said ahead.
QString PlanSummary(const WritePlan& plan, bool keepBackup) {
    QString text = QStringLiteral("would write ") + BlocksText(plan.Blocks.size());
    // An erase is told before the mode is looked at, so the unchanged count appears only for a
    // write of all blocks without an erase. A selected write without one says just "no erase".
    if (plan.Erase && !plan.Removed.isEmpty())
        text += QStringLiteral(" after an erase that removes ") + BlocksText(plan.Removed.size());
    else if (plan.Erase)
        text += QStringLiteral(" after an erase");
    else if (plan.Mode == WriteMode::All)
        text += QStringLiteral(", %1 already as in the file, no erase").arg(plan.Unchanged);
    else
        text += QStringLiteral(", no erase");
    // The count decides first; keepBackup only tells apart the two reasons for a count of 0,
    // nothing to save or no backup wanted.
    if (plan.BackupCount > 0)
        text +=
            QStringLiteral("; a backup of the phone's %1 first").arg(BlocksText(plan.BackupCount));
    else
        text += keepBackup ? QStringLiteral("; nothing to back up") : QStringLiteral("; no backup");
    // Tested before the empty plan, so a plan with no blocks and no verify ends in "not verified",
    // not in "nothing to verify".
    if (!plan.Verify)
        return text + QStringLiteral("; not verified");
    if (plan.Blocks.isEmpty())
        return text + QStringLiteral("; nothing to verify");
    return text + QStringLiteral("; would verify %1").arg(plan.ToVerify());
}

} // namespace

// Planned never comes out of here, as an outcome belongs to a write that was attempted; a dry run
// has to name that result itself.
WriteResult ResultOf(const WriteOutcome& outcome) {
    switch (outcome.End) {
    case WriteEnd::Refused:
        return WriteResult::Refused;
    case WriteEnd::Cancelled:
        return WriteResult::Cancelled;
    case WriteEnd::NothingChanged:
        return WriteResult::NothingChanged;
    case WriteEnd::BackupFailed:
        return WriteResult::BackupFailed;
    case WriteEnd::Written:
        // Written as an end does not yet mean that the blocks read back right: a mismatch turns it
        // into VerifyFailed. Without a verify it stays Written.
        return Mismatched(outcome) ? WriteResult::VerifyFailed : WriteResult::Written;
    case WriteEnd::Stopped:
    case WriteEnd::Failed:
        break;
    }
    return BrokenOff(outcome);
}

QString ResultName(WriteResult result) {
    switch (result) {
    case WriteResult::Planned:
        return QStringLiteral("planned");
    case WriteResult::Written:
        return QStringLiteral("written");
    case WriteResult::NothingChanged:
        return QStringLiteral("nothing_changed");
    case WriteResult::VerifyFailed:
        return QStringLiteral("verify_failed");
    case WriteResult::Unverified:
        return QStringLiteral("unverified");
    case WriteResult::Unfinished:
        return QStringLiteral("unfinished");
    case WriteResult::Stopped:
        return QStringLiteral("stopped");
    case WriteResult::Failed:
        return QStringLiteral("failed");
    case WriteResult::Refused:
        return QStringLiteral("refused");
    case WriteResult::BackupFailed:
        return QStringLiteral("backup_failed");
    case WriteResult::Cancelled:
        break;
    }
    return QStringLiteral("cancelled");
}

// The order here is the order of the help's list. A new result needs its row added by hand, since
// nothing ties the table to the enumeration.
const QList<WriteResultRow> WriteResultRows = {
    {WriteResult::Planned, "--dry-run: the plan, and nothing was written"},
    {WriteResult::Written,
     "every block was written and read back as written (with --no-verify not read back)"},
    {WriteResult::NothingChanged, "the phone already held the blocks; nothing was written"},
    {WriteResult::VerifyFailed,
     "every block was written, but blocks read back differ (verify.mismatches)"},
    {WriteResult::Unverified,
     "every block was written, but a link failure or a signal broke off the verify before a "
     "block differed"},
    {WriteResult::Unfinished,
     "a link failure or a signal after the erase or a block: the phone is half-written, and "
     "unfinished names the command that finishes the write"},
    {WriteResult::Stopped, "a signal before anything was written: the phone is as before"},
    {WriteResult::Failed, "a link failure before anything was written: the phone is as before"},
    {WriteResult::Refused, "the blocks cannot be written (message says why); nothing was sent"},
    {WriteResult::BackupFailed,
     "the backup could not be saved (message says why); nothing was written"},
};

QString WriteResultsText() {
    QList<std::pair<QString, QString>> rows;
    for (const WriteResultRow& row : WriteResultRows)
        rows.append({ResultName(row.Result), QString::fromUtf8(row.Meaning)});
    return RowsText(QStringLiteral("With --json, \"result\" is one of:"), rows, 19);
}

// A signal outranks the outcome, even one that ended well: SIGINT (2) gives 130 and SIGTERM (15)
// gives 143.
int WriteExitStatus(const WriteOutcome& outcome, int signal) {
    // The session ends every command a signal came to with its status.
    if (signal != 0)
        return 128 + signal;
    switch (ResultOf(outcome)) {
    case WriteResult::Planned:
    case WriteResult::Written:
    case WriteResult::NothingChanged:
        return ExitSuccess;
    // A mismatch shares the link failure's status, so a script that must tell these apart needs
    // the result word.
    case WriteResult::VerifyFailed:
    case WriteResult::Unverified:
    case WriteResult::Unfinished:
    case WriteResult::Stopped: // only a signal stops a write
    case WriteResult::Failed:
        return ExitLinkFailure;
    case WriteResult::Refused:
    case WriteResult::BackupFailed:
    case WriteResult::Cancelled:
        break;
    }
    return ExitFailure;
}

QJsonObject MismatchJson(const BlockMismatch& mismatch) {
    QJsonArray differs;
    // Taken once for the "data" entry, the offset field and the byte of both sides, so that they
    // all speak of the same place.
    const std::optional<qsizetype> offset = mismatch.DataDiffersAt();
    if (!mismatch.Read)
        differs.append(QStringLiteral("missing"));
    // The checks are independent, not alternatives: a block whose length and version both differ
    // lists both, in this fixed order.
    if (mismatch.NumberDiffers())
        differs.append(QStringLiteral("number"));
    if (mismatch.LengthDiffers())
        differs.append(QStringLiteral("length"));
    if (mismatch.VersionDiffers())
        differs.append(QStringLiteral("version"));
    if (offset)
        differs.append(QStringLiteral("data"));
    return {{"block_id", mismatch.Written.BlockId},
            {"differs", differs},
            {"offset", offset ? QJsonValue(qint64(*offset)) : QJsonValue()},
            {"expected", SideJson(mismatch.Written, offset)},
            {"read", mismatch.Read ? QJsonValue(SideJson(*mismatch.Read, offset)) : QJsonValue()}};
}

QString ModeName(WriteMode mode) {
    return mode == WriteMode::All ? QStringLiteral("all") : QStringLiteral("selected");
}

// Every underscore is replaced: "changed_data_and_version" becomes "changed data and version".
QString ChangeText(BlockChange change) {
    return ChangeName(change).replace(u'_', u' ');
}

// The summary is always the last line, so an empty plan still gives one line; two blocks sent and
// one removed give four.
QStringList PlanLines(const WritePlan& plan, bool keepBackup) {
    QStringList lines;
    for (const PlannedBlock& planned : plan.Blocks)
        lines.append(QString::number(planned.Block.BlockId) + u'\t' + ChangeText(planned.Change));
    for (const qint16 number : plan.Removed)
        lines.append(QString::number(number) + QStringLiteral("\tremoved by the erase"));
    lines.append(PlanSummary(plan, keepBackup));
    return lines;
}

// Unlike the text, this does not take keepBackup, so backup_blocks of 0 leaves open whether a
// backup was wanted.
QJsonObject PlanJson(const WritePlan& plan) {
    QJsonArray blocks;
    for (const PlannedBlock& planned : plan.Blocks)
        blocks.append(
            QJsonObject{{"block_id", planned.Block.BlockId}, {"why", ChangeName(planned.Change)}});
    return {{"mode", ModeName(plan.Mode)},
            {"erase", plan.Erase},
            {"blocks", blocks},
            {"unchanged", plan.Unchanged},
            {"removed", NumbersJson(plan.Removed)},
            {"backup_blocks", plan.BackupCount},
            {"verify", plan.Verify}};
}
