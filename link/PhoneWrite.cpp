// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneWrite.h"

#include "BlockCommands.h"
#include "Frames.h"
#include "LinkError.h"
#include "PhoneLink.h"

#include <QDateTime>

namespace {
QString BackupFailedText(const QString& reason) {
    return QStringLiteral("The backup of the phone's blocks cannot be saved, so nothing was "
                          "written: %1")
        .arg(reason);
}

// "; block 5012 may be written in part"
QString InPartText(const WriteProgress& done) {
    if (!done.InPart)
        return {};
    return QStringLiteral("; block %1 may be written in part").arg(*done.InPart);
}

// "87 of 300 blocks were written"
QString WrittenOfText(int written, int total) {
    return QStringLiteral("%1 of %2 %3 written")
        .arg(written)
        .arg(BlocksText(total), written == 1 ? QStringLiteral("was") : QStringLiteral("were"));
}
} // namespace

QString PhaseText(WritePhase phase) {
    switch (phase) {
    case WritePhase::Reading:
        return QStringLiteral("Reading...");
    case WritePhase::Writing:
        return QStringLiteral("Writing...");
    case WritePhase::Verifying:
        return QStringLiteral("Verifying...");
    }
    return {};
}

PhoneWrite::PhoneWrite(PhoneLink& link, WriteQuestions& questions, WriteHooks hooks)
    : m_link(link), m_questions(questions), m_hooks(std::move(hooks)) {}

const WriteOutcome& PhoneWrite::Run(const WriteOrder& order, KeptBlocks& kept) {
    if (!Begin(order))
        return m_outcome;
    Guarded(order, [&] {
        if (const std::optional<Decision> decision = Decide(order, kept, Planning::ForRun))
            Carry(order, *decision, kept);
    });
    return m_outcome;
}

std::optional<WritePlan> PhoneWrite::Plan(const WriteOrder& order, KeptBlocks& kept) {
    std::optional<WritePlan> plan;
    if (!Begin(order))
        return plan;
    Guarded(order, [&] {
        if (std::optional<Decision> decision = Decide(order, kept, Planning::DryRun))
            plan = std::move(decision->Plan);
    });
    return plan;
}

bool PhoneWrite::Begin(const WriteOrder& order) {
    m_outcome = {};
    m_outcome.Mode = order.Mode;
    m_outcome.ListCount = int(order.Blocks.size());
    // Before the first request, so that nothing is sent.
    if (const Refusal refusal = WriteRefusal(order.Mode, order.Blocks); refusal.Refused()) {
        End(WriteEnd::Refused, refusal.Text);
        return false;
    }
    // Before the phone is read: a backup that cannot be saved would be found only afterwards.
    if (order.KeepBackup) {
        if (const BackupCheck check = CheckBackupTarget(order.BackupFileName); !check.Ok()) {
            m_outcome.BackupProblem = check.Kind;
            End(WriteEnd::BackupFailed, BackupFailedText(check.Reason));
            return false;
        }
    }
    return true;
}

void PhoneWrite::Guarded(const WriteOrder& order, const std::function<void()>& steps) {
    try {
        steps();
    } catch (const LinkError& error) {
        m_outcome.End = WriteEnd::Failed;
        m_outcome.Error = error;
        if (m_outcome.Verify)
            m_outcome.Verify->Stopped = true; // broken off: tell how far it came
    }
    SaveRecoveryCopy(order);
}

std::optional<PhoneWrite::Decision> PhoneWrite::Decide(const WriteOrder& order, KeptBlocks& kept,
                                                       Planning planning) {
    return order.Mode == WriteMode::All ? DecideFull(order, kept, planning)
                                        : DecideSelected(order, kept, planning);
}

std::optional<PhoneWrite::Decision> PhoneWrite::DecideFull(const WriteOrder& order,
                                                           KeptBlocks& kept, Planning planning) {
    const PhoneKnowledge phone = LearnPhone(order, kept, planning);
    if (phone.Ended)
        return std::nullopt;
    const ShorterWay way =
        phone.Blocks ? FindShorterWay(*phone.Blocks, order.Blocks) : ShorterWay{};
    const std::optional<bool> erase = DecideErase(order, phone, way, planning);
    if (!erase)
        return std::nullopt;
    KeptBlocks held; // what the phone holds: known when it was read or kept
    if (phone.Blocks)
        held.KeepFullRead(*phone.Blocks);
    Decision decision;
    WritePlan& plan = decision.Plan;
    plan.Mode = WriteMode::All;
    plan.Erase = *erase;
    plan.Verify = order.Verify;
    for (const EepromBlock& block : *erase ? order.Blocks : way.Changed)
        plan.Blocks.append({block, ChangeOf(block, held)});
    if (*erase) {
        plan.Removed = way.NotInList;
        decision.After.KeepFullRead({});
    } else {
        plan.Unchanged = way.Unchanged;
        decision.After = held;
    }
    // A phone that gets nothing loses nothing.
    if (phone.Blocks && order.KeepBackup && !plan.Blocks.isEmpty())
        decision.Replaced = *phone.Blocks;
    plan.BackupCount = int(decision.Replaced.size());
    return decision;
}

PhoneWrite::PhoneKnowledge PhoneWrite::LearnPhone(const WriteOrder& order, KeptBlocks& kept,
                                                  Planning planning) {
    if (kept.IsComplete())
        return {kept.Blocks(), order.EraseAlways};
    switch (AskBackup(order, kept, planning)) {
    case WriteQuestions::BackupAnswer::Cancel:
        End(WriteEnd::Cancelled);
        return {std::nullopt, false, true};
    case WriteQuestions::BackupAnswer::WithoutBackup:
        return {std::nullopt, true};
    case WriteQuestions::BackupAnswer::ReadFirst:
        break;
    }
    FullReadResult read = [this] {
        // The backup is the only copy of what an erase takes.
        const ConfirmedReads confirmed(m_link);
        return ReadAllPhoneBlocks(m_link, PhaseHooks(WritePhase::Reading));
    }();
    if (read.End == TransferEnd::Stopped) {
        End(WriteEnd::Stopped);
        return {std::nullopt, false, true};
    }
    kept.KeepFullRead(read.Blocks);
    // What the read found decides whether the erase is asked for, now with its numbers.
    return {std::move(read.Blocks), order.EraseAlways};
}

WriteQuestions::BackupAnswer PhoneWrite::AskBackup(const WriteOrder& order, const KeptBlocks& kept,
                                                   Planning planning) {
    // Erasing whatever the phone holds needs the phone's blocks only for the backup, and a
    // dry run to tell what the erase removes.
    if (order.EraseAlways)
        return order.KeepBackup || planning == Planning::DryRun
                   ? WriteQuestions::BackupAnswer::ReadFirst
                   : WriteQuestions::BackupAnswer::WithoutBackup;
    return m_questions.AskBackup(BackupChoice(m_outcome.ListCount, int(kept.Blocks().size())));
}

std::optional<bool> PhoneWrite::DecideErase(const WriteOrder& order, const PhoneKnowledge& phone,
                                            const ShorterWay& way, Planning planning) {
    if (!way.Possible || order.EraseAlways) {
        if (phone.EraseAgreed)
            return true;
        // The question names the backup, so it is saved first.
        if (planning == Planning::ForRun && order.KeepBackup && !SaveBackupOf(order, *phone.Blocks))
            return std::nullopt;
        if (m_questions.AskErase(EraseQuestion(int(phone.Blocks->size()), way.NotInList,
                                               m_outcome.ListCount, m_outcome.BackupFile)))
            return true;
        End(WriteEnd::Cancelled);
        return std::nullopt;
    }
    m_outcome.Unchanged = way.Unchanged;
    if (way.Changed.isEmpty())
        return false;
    switch (m_questions.AskWay(WayChoice(int(phone.Blocks->size()), m_outcome.ListCount, way))) {
    case WriteQuestions::WayAnswer::ChangedOnly:
        return false;
    case WriteQuestions::WayAnswer::EraseAll:
        m_outcome.Unchanged = 0;
        return true;
    case WriteQuestions::WayAnswer::Cancel:
        break;
    }
    End(WriteEnd::Cancelled);
    return std::nullopt;
}

std::optional<PhoneWrite::Decision>
PhoneWrite::DecideSelected(const WriteOrder& order, KeptBlocks& kept, Planning planning) {
    const QList<qint16> numbers = BlockIdsOf(LastOfEachNumber(order.Blocks));
    if (order.KeepBackup || planning == Planning::DryRun) {
        QList<qint16> unknown;
        for (const qint16 number : numbers) {
            if (!kept.Knows(number))
                unknown.append(number);
        }
        if (!unknown.isEmpty()) {
            const auto keep = [&kept](int, qint16 blockId, const std::optional<EepromBlock>& read) {
                kept.KeepRead(blockId, read);
                return ReadVerdict::Continue;
            };
            const ConfirmedReads confirmed(m_link);
            if (ReadSelectedPhoneBlocks(m_link, unknown, keep, PhaseHooks(WritePhase::Reading)) ==
                TransferEnd::Stopped) {
                End(WriteEnd::Stopped);
                return std::nullopt;
            }
        }
    }
    Decision decision;
    WritePlan& plan = decision.Plan;
    plan.Mode = WriteMode::Selected;
    plan.Verify = order.Verify;
    for (const EepromBlock& block : order.Blocks)
        plan.Blocks.append({block, ChangeOf(block, kept)});
    if (order.KeepBackup) {
        for (const qint16 number : numbers) {
            if (const auto block = kept.Find(number))
                decision.Replaced.append(*block);
        }
    }
    plan.BackupCount = int(decision.Replaced.size());
    decision.After = kept;
    return decision;
}

void PhoneWrite::Carry(const WriteOrder& order, const Decision& decision, KeptBlocks& kept) {
    const WritePlan& plan = decision.Plan;
    const bool shorterWay = plan.Mode == WriteMode::All && !plan.Erase;
    if (shorterWay && plan.Blocks.isEmpty())
        return End(WriteEnd::NothingChanged);
    if (!SaveBackupOf(order, decision.Replaced))
        return;
    m_outcome.ShorterWay = shorterWay;
    // Without an erase, the changed blocks only, as a selected write sends them.
    Write(plan.Erase ? WriteMode::All : WriteMode::Selected, plan.BlocksSent(), plan.Verify, kept,
          decision.After);
}

bool PhoneWrite::SaveBackupOf(const WriteOrder& order, const QList<EepromBlock>& blocks) {
    // A phone that holds none of the blocks loses nothing; a backup is saved once.
    if (blocks.isEmpty() || !m_outcome.BackupFile.isEmpty())
        return true;
    SavedBackup saved;
    if (order.BackupFileName.isEmpty())
        saved =
            SaveNewBackup(BackupFolder(), order.PhoneName, QDateTime::currentDateTime(), blocks);
    else
        saved = {order.BackupFileName, SaveBackupAs(order.BackupFileName, blocks)};
    if (!saved.Outcome.Ok()) {
        End(WriteEnd::BackupFailed, BackupFailedText(saved.Outcome.Message()));
        return false;
    }
    m_outcome.BackupFile = saved.FileName;
    m_outcome.BackupCount = int(blocks.size());
    if (m_hooks.BackupSaved)
        m_hooks.BackupSaved(saved.FileName, m_outcome.BackupCount);
    return true;
}

void PhoneWrite::Write(WriteMode mode, const QList<EepromBlock>& blocks, bool verify,
                       KeptBlocks& kept, KeptBlocks after) {
    // From the first request on, what was read no longer tells what the phone holds.
    kept.Forget();
    m_outcome.Phase = WritePhase::Writing;
    m_outcome.ToWrite = int(blocks.size());
    const auto blockAt = [&blocks](int position) { return std::optional(blocks.at(position)); };
    const TransferEnd end = WritePhoneBlocks(m_link, mode, int(blocks.size()), blockAt,
                                             PhaseHooks(WritePhase::Writing), &m_outcome.Done);
    // A Stop seen after the last block found nothing left to stop: the write is whole, and
    // the verify that follows sees the Stop after its first block.
    if (end == TransferEnd::Stopped && m_outcome.Done.Written < m_outcome.ToWrite)
        return End(WriteEnd::Stopped);
    m_outcome.End = WriteEnd::Written;
    // Unverified, what the phone holds is not known.
    if (verify)
        VerifyWritten(blocks, kept, std::move(after));
}

// Reads back every block written and compares it with what was sent; with retries, a block
// that differs is written once more and read back again before its mismatch stands. What the
// phone gave back is what it holds, also where it differs: kept on top of after when every
// block was read back, else only the blocks read.
void PhoneWrite::VerifyWritten(const QList<EepromBlock>& blocks, KeptBlocks& kept,
                               KeptBlocks after) {
    const QList<EepromBlock> expected = LastOfEachNumber(blocks);
    VerifyResult& verify = m_outcome.Verify.emplace();
    verify.Total = int(expected.size());
    KeptBlocks readBack;
    QList<int> differing;
    const auto hold = [&](qint16 blockId, const std::optional<EepromBlock>& read) {
        after.KeepRead(blockId, read);
        readBack.KeepRead(blockId, read);
    };
    const auto compare = [&](int entry, qint16 blockId, const std::optional<EepromBlock>& read) {
        if (const auto mismatch = CompareReadBack(expected.at(entry), read)) {
            verify.Mismatches.append(*mismatch);
            differing.append(entry);
        }
        hold(blockId, read);
        ++verify.Checked;
        return ReadVerdict::Continue;
    };
    TransferEnd end = TransferEnd::Finished;
    try {
        // Comparing with what was sent is the check of each read.
        end = ReadSelectedPhoneBlocks(m_link, BlockIdsOf(expected), compare,
                                      PhaseHooks(WritePhase::Verifying),
                                      Confirmation::ComparedByCaller);
        if (end != TransferEnd::Stopped && m_link.Retrying() && !differing.isEmpty()) {
            verify.Mismatches.clear();
            for (const int entry : differing) {
                const EepromBlock& block = expected.at(entry);
                const std::optional<EepromBlock> read = WriteOnceMore(block);
                hold(block.BlockId, read);
                if (const auto mismatch = CompareReadBack(block, read))
                    verify.Mismatches.append(*mismatch);
                else
                    m_link.NoteRecovered(1);
            }
        }
    } catch (const LinkError&) {
        kept = readBack;
        throw;
    }
    if (end == TransferEnd::Stopped) {
        verify.Stopped = true;
        kept = readBack;
        return End(WriteEnd::Stopped);
    }
    kept = after;
}

void PhoneWrite::SaveRecoveryCopy(const WriteOrder& order) {
    if (!order.RecoveryCopyOf || PhoneLeftBy(m_outcome) != WriteLeft::HalfWritten)
        return;
    const SavedBackup saved =
        SaveNewBackup(BackupFolder(), order.PhoneName, QDateTime::currentDateTime(),
                      *order.RecoveryCopyOf, BackupKind::Unfinished);
    if (saved.Outcome.Ok())
        m_outcome.RecoveryFile = saved.FileName;
    else
        m_outcome.RecoveryProblem = saved.Outcome.Message();
}

std::optional<EepromBlock> PhoneWrite::WriteOnceMore(const EepromBlock& block) {
    m_link.NoteRetry(ForArea(Queries::WBlockInfoQuery, IsEEfull(block.BlockId)), 1, 1,
                     QStringLiteral("block %1 does not read back as written").arg(block.BlockId));
    WritePhoneBlock(m_link, block);
    return ReadPhoneBlock(m_link, block.BlockId);
}

TransferHooks PhoneWrite::PhaseHooks(WritePhase phase) {
    m_outcome.Phase = phase;
    TransferHooks hooks;
    if (m_hooks.Progress)
        hooks.Progress = [this, phase](int value, int maximum) {
            m_hooks.Progress(phase, value, maximum);
        };
    hooks.ShouldStop = m_hooks.ShouldStop;
    if (m_hooks.BlockDone)
        hooks.BlockDone = [this, phase](const EepromBlock& block) {
            m_hooks.BlockDone(phase, block);
        };
    return hooks;
}

void PhoneWrite::End(WriteEnd end, const QString& message) {
    m_outcome.End = end;
    m_outcome.Message = message;
}

WriteLeft PhoneLeftBy(const WriteOutcome& outcome) {
    switch (outcome.End) {
    case WriteEnd::Written:
    case WriteEnd::NothingChanged:
        return WriteLeft::Whole;
    case WriteEnd::Stopped:
    case WriteEnd::Failed:
        break;
    default:
        return WriteLeft::AsBefore;
    }
    if (outcome.Phase == WritePhase::Verifying)
        return WriteLeft::Whole;
    const WriteProgress& done = outcome.Done;
    return done.Erased || done.Written > 0 || done.InPart ? WriteLeft::HalfWritten
                                                          : WriteLeft::AsBefore;
}

// --- Texts ---

QString BackupText(const WriteOutcome& outcome) {
    return BackupText(outcome.BackupFile, outcome.BackupCount);
}

QString BackupText(const QString& fileName, int blocks) {
    return QStringLiteral("Backup of the phone's %1: %2").arg(BlocksText(blocks), fileName);
}

QString NothingChangedText(const WriteOutcome& outcome) {
    return QStringLiteral("The phone already holds the %1 of the phone's list: nothing was "
                          "written.")
        .arg(BlocksText(outcome.ListCount));
}

QString UnfinishedFacts(const WriteOutcome& outcome) {
    const bool unfinished = outcome.End == WriteEnd::Stopped || outcome.End == WriteEnd::Failed;
    if (!unfinished || outcome.Phase == WritePhase::Verifying)
        return {};
    const WriteProgress& done = outcome.Done;
    const QString inPart = InPartText(done);
    if (done.Erased)
        return QStringLiteral("The phone was erased and ") +
               WrittenOfText(done.Written, outcome.ToWrite) + inPart + u'.';
    if (done.Written == 0 && done.InPart)
        return QStringLiteral("Block %1 may be written in part; no other block was written.")
            .arg(*done.InPart);
    if (done.Written == 0)
        return QStringLiteral("Nothing was written: the phone holds its blocks as before.");
    if (outcome.ShorterWay)
        return QStringLiteral("The phone was not erased, and %1 of the %2 changed %3 written")
                   .arg(done.Written)
                   .arg(outcome.ToWrite)
                   .arg(outcome.ToWrite == 1 ? QStringLiteral("block was")
                                             : QStringLiteral("blocks were")) +
               inPart + u'.';
    return WrittenOfText(done.Written, outcome.ToWrite) + inPart + u'.';
}

QStringList VerifyLines(const VerifyResult& verify) {
    const int differing = int(verify.Mismatches.size());
    QString heading;
    if (verify.Stopped)
        heading = QStringLiteral("Verify stopped: %1 of %2 checked, %3.")
                      .arg(verify.Checked)
                      .arg(BlocksText(verify.Total),
                           differing == 0 ? QStringLiteral("all as written")
                                          : QStringLiteral("%1 not as written").arg(differing));
    else if (differing == 0)
        heading = QStringLiteral("Verified: %1 of %2 as written.")
                      .arg(verify.Checked)
                      .arg(BlocksText(verify.Total));
    else
        heading = QStringLiteral("Verify failed: %1 of %2 read back %3 not as written:")
                      .arg(differing)
                      .arg(BlocksText(verify.Total),
                           differing == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    QStringList lines{heading};
    for (const BlockMismatch& mismatch : verify.Mismatches)
        lines.append(MismatchText(mismatch));
    return lines;
}
