// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneWrite.h"

#include "BlockCommands.h"
#include "Frames.h"
#include "LinkError.h"
#include "PhoneBackups.h"
#include "PhoneLink.h"

#include <QDateTime>

namespace {
QString BackupSentence(const WriteOutcome& outcome) {
    if (outcome.BackupFile.isEmpty())
        return {};
    return QStringLiteral(" A backup of the phone's earlier blocks is in %1.")
        .arg(outcome.BackupFile);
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
    m_outcome = {};
    m_outcome.Mode = order.Mode;
    m_outcome.ListCount = int(order.Blocks.size());
    // Before the first request, so that nothing is sent.
    if (const QString refusal = WriteRefusal(order.Mode, order.Blocks); !refusal.isEmpty()) {
        End(WriteEnd::Refused, refusal);
        return m_outcome;
    }
    try {
        if (order.Mode == WriteMode::All)
            RunFull(order, kept);
        else
            RunSelected(order, kept);
    } catch (const LinkError&) {
        m_outcome.End = WriteEnd::Failed;
        if (m_outcome.Verify)
            m_outcome.Verify->Stopped = true; // broken off: tell how far it came
        throw;
    }
    return m_outcome;
}

void PhoneWrite::RunFull(const WriteOrder& order, KeptBlocks& kept) {
    const PhoneKnowledge phone = LearnPhone(order, kept);
    if (phone.Ended)
        return;
    const ShorterWay way =
        phone.Blocks ? FindShorterWay(*phone.Blocks, order.Blocks) : ShorterWay{};
    const std::optional<bool> erase = DecideErase(order, phone, way);
    if (!erase)
        return;
    if (phone.Blocks && order.KeepBackup && !SaveBackupOf(order, *phone.Blocks))
        return;
    KeptBlocks after;
    if (*erase) {
        after.KeepFullRead({});
        return Write(WriteMode::All, order.Blocks, order.Verify, kept, after);
    }
    m_outcome.ShorterWay = true;
    after.KeepFullRead(*phone.Blocks);
    // No erase: the changed blocks only, as a selected write sends them.
    Write(WriteMode::Selected, way.Changed, order.Verify, kept, after);
}

PhoneWrite::PhoneKnowledge PhoneWrite::LearnPhone(const WriteOrder& order, KeptBlocks& kept) {
    if (kept.IsComplete())
        return {kept.Blocks(), order.EraseAlways};
    switch (AskBackup(order)) {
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
    // The question that led to this read was the erase question.
    return {std::move(read.Blocks), true};
}

WriteQuestions::BackupAnswer PhoneWrite::AskBackup(const WriteOrder& order) {
    // Erasing whatever the phone holds needs the phone's blocks only for the backup.
    if (order.EraseAlways)
        return order.KeepBackup ? WriteQuestions::BackupAnswer::ReadFirst
                                : WriteQuestions::BackupAnswer::WithoutBackup;
    return m_questions.AskBackup(BackupChoice(m_outcome.ListCount));
}

std::optional<bool> PhoneWrite::DecideErase(const WriteOrder& order, const PhoneKnowledge& phone,
                                            const ShorterWay& way) {
    if (!way.Possible || order.EraseAlways) {
        if (phone.EraseAgreed || m_questions.AskErase(EraseQuestion(m_outcome.ListCount)))
            return true;
        End(WriteEnd::Cancelled);
        return std::nullopt;
    }
    m_outcome.Unchanged = way.Unchanged;
    if (way.Changed.isEmpty()) {
        End(WriteEnd::NothingChanged);
        return std::nullopt;
    }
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

void PhoneWrite::RunSelected(const WriteOrder& order, KeptBlocks& kept) {
    const QList<qint16> numbers = BlockIdsOf(LastOfEachNumber(order.Blocks));
    if (order.KeepBackup) {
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
                TransferEnd::Stopped)
                return End(WriteEnd::Stopped);
        }
        QList<EepromBlock> replaced;
        for (const qint16 number : numbers) {
            if (const auto block = kept.Find(number))
                replaced.append(*block);
        }
        if (!SaveBackupOf(order, replaced))
            return;
    }
    Write(WriteMode::Selected, order.Blocks, order.Verify, kept, kept);
}

bool PhoneWrite::SaveBackupOf(const WriteOrder& order, const QList<EepromBlock>& blocks) {
    // A phone that holds none of the blocks loses nothing.
    if (blocks.isEmpty())
        return true;
    const QString fileName = order.BackupFileName.isEmpty()
                                 ? NewBackupFileName(order.PhoneName, QDateTime::currentDateTime())
                                 : order.BackupFileName;
    const FileOutcome saved = SaveBackup(fileName, blocks);
    if (!saved.Ok()) {
        End(WriteEnd::BackupFailed,
            QStringLiteral("The backup of the phone's blocks cannot be saved, so nothing was "
                           "written: %1")
                .arg(saved.Message()));
        return false;
    }
    m_outcome.BackupFile = fileName;
    m_outcome.BackupCount = int(blocks.size());
    if (m_hooks.BackupSaved)
        m_hooks.BackupSaved(fileName, m_outcome.BackupCount);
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
    if (!verify || !VerifyWritten(blocks))
        return;
    for (const EepromBlock& block : LastOfEachNumber(blocks))
        after.KeepRead(block.BlockId, block);
    kept = after;
}

// True when every block written reads back as it was sent. With retries, a block that does
// not is written once more and read back again before its mismatch stands.
bool PhoneWrite::VerifyWritten(const QList<EepromBlock>& blocks) {
    const QList<EepromBlock> expected = LastOfEachNumber(blocks);
    VerifyResult& verify = m_outcome.Verify.emplace();
    verify.Total = int(expected.size());
    QList<int> differing;
    const auto compare = [&](int entry, qint16, const std::optional<EepromBlock>& read) {
        const QString mismatch = MismatchText(expected.at(entry), read);
        if (!mismatch.isEmpty()) {
            verify.Mismatches.append(mismatch);
            differing.append(entry);
        }
        ++verify.Checked;
        return ReadVerdict::Continue;
    };
    // Comparing with what was sent is the check of each read.
    if (ReadSelectedPhoneBlocks(m_link, BlockIdsOf(expected), compare,
                                PhaseHooks(WritePhase::Verifying),
                                Confirmation::ComparedByCaller) == TransferEnd::Stopped) {
        verify.Stopped = true;
        End(WriteEnd::Stopped);
    } else if (m_link.Retrying()) {
        verify.Mismatches.clear();
        for (const int entry : differing) {
            const EepromBlock& block = expected.at(entry);
            const QString mismatch = WriteOnceMore(block);
            if (!mismatch.isEmpty())
                verify.Mismatches.append(mismatch);
        }
    }
    return verify.Passed();
}

QString PhoneWrite::WriteOnceMore(const EepromBlock& block) {
    m_link.NoteRetry(ForArea(Queries::WBlockInfoQuery, IsEEfull(block.BlockId)), 1, 1,
                     QStringLiteral("block %1 does not read back as written").arg(block.BlockId));
    WritePhoneBlock(m_link, block);
    const QString mismatch = MismatchText(block, ReadPhoneBlock(m_link, block.BlockId));
    if (mismatch.isEmpty())
        m_link.NoteRecovered(1);
    return mismatch;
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

// --- Texts ---

QString BackupText(const WriteOutcome& outcome) {
    return BackupText(outcome.BackupFile, outcome.BackupCount);
}

QString BackupText(const QString& fileName, int blocks) {
    return QStringLiteral("Backup of the phone's %1 blocks: %2").arg(blocks).arg(fileName);
}

QString NothingChangedText(const WriteOutcome& outcome) {
    return QStringLiteral("The phone already holds the %1 blocks of the phone's list: nothing was "
                          "written.")
        .arg(outcome.ListCount);
}

QString UnfinishedText(const WriteOutcome& outcome) {
    const bool unfinished = outcome.End == WriteEnd::Stopped || outcome.End == WriteEnd::Failed;
    if (!unfinished || outcome.Phase == WritePhase::Verifying)
        return {};
    const int written = outcome.Done.Written;
    if (outcome.Done.Erased)
        return QStringLiteral("The phone was erased and %1 of %2 blocks were written. The phone's "
                              "list still holds all %2 blocks: press \"Init\", then the phone "
                              "side's \"Save\" to finish.")
                   .arg(written)
                   .arg(outcome.ToWrite) +
               BackupSentence(outcome);
    if (written == 0)
        return QStringLiteral("Nothing was written: the phone holds its blocks as before.");
    if (outcome.ShorterWay)
        return QStringLiteral("The phone was not erased, and %1 of the %2 changed blocks were "
                              "written: writing the phone's list again writes the rest.")
                   .arg(written)
                   .arg(outcome.ToWrite) +
               BackupSentence(outcome);
    return QStringLiteral("%1 of %2 blocks were written.").arg(written).arg(outcome.ToWrite) +
           BackupSentence(outcome);
}

QStringList VerifyLines(const VerifyResult& verify) {
    const int differing = int(verify.Mismatches.size());
    QString heading;
    if (verify.Stopped)
        heading = QStringLiteral("Verify stopped: %1 of %2 blocks checked, %3.")
                      .arg(verify.Checked)
                      .arg(verify.Total)
                      .arg(differing == 0 ? QStringLiteral("all as written")
                                          : QStringLiteral("%1 not as written").arg(differing));
    else if (differing == 0)
        heading = QStringLiteral("Verified: %1 of %2 blocks as written.")
                      .arg(verify.Checked)
                      .arg(verify.Total);
    else
        heading = QStringLiteral("Verify failed: %1 of %2 blocks read back are not as written:")
                      .arg(differing)
                      .arg(verify.Total);
    return QStringList{heading} + verify.Mismatches;
}
