// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListCommands.h"

#include "AnswerMode.h"

#include <QHash>

#include <algorithm>

QString OverwriteQuestion(qint16 blockId, const QString& targetSuffix) {
    return QStringLiteral("Do you want to overwrite block ") + NumberText(blockId) + targetSuffix;
}

QString DeleteQuestion(int count) {
    return QStringLiteral("Are you sure you want to delete %1 blocks?").arg(count);
}

namespace {

// A copy's changes of the target, made in batches with one update of the views each, so that
// copying thousands of blocks costs what one change costs.
class CopyBatch {
public:
    CopyBatch(BlockList& target, ListStep& step) : m_target(target), m_step(step) {}

    // The first block of this number in the target as it will be after the batch.
    int FindFirst(qint16 blockId) const {
        const int found = m_target.Store().FindFirst(blockId);
        if (found >= 0)
            return found;
        const auto appended = m_appendedAt.constFind(blockId);
        return appended == m_appendedAt.cend() ? -1 : m_target.Count() + *appended;
    }
    void Append(const EepromBlock& block) {
        if (!m_appendedAt.contains(block.BlockId))
            m_appendedAt.insert(block.BlockId, int(m_appended.size()));
        m_appended.append(block);
    }
    void Overwrite(int position, const EepromBlock& block) {
        // A block appended in this batch is overwritten as a row of the list, as it would be
        // one at a time (rare: the same number selected twice).
        if (position >= m_target.Count())
            Apply();
        m_positions.append(position);
        m_blocks.append(block);
    }
    void Apply() {
        QList<EepromBlock> displaced = m_blocks;
        m_target.Model().ExchangeEach(m_positions, displaced, false);
        for (qsizetype i = 0; i < m_positions.size(); ++i)
            m_step.Overwrote(m_positions.at(i), std::move(displaced[i]), m_blocks.at(i));
        m_target.Model().AppendAll(m_appended);
        m_positions.clear();
        m_blocks.clear();
        m_appended.clear();
        m_appendedAt.clear();
    }

private:
    BlockList& m_target;
    ListStep& m_step;
    QList<int> m_positions;      // overwritten, in the order decided
    QList<EepromBlock> m_blocks; // what each gets
    QList<EepromBlock> m_appended;
    QHash<qint16, int> m_appendedAt; // the first appended block of a number
};

} // namespace

ListStep CopySelectedBlocks(const BlockList& source, BlockList& target, const QString& targetSuffix,
                            Dialogs& dialogs, CopyCounts* counts) {
    ListStep step(target, ListStep::Kind::Patch);
    AnswerMode mode(dialogs);
    CopyCounts done;
    CopyBatch batch(target, step);
    for (int position : source.SelectedPositions()) {
        const EepromBlock& block = source.Store().At(position);
        // Blocks appended earlier in this copy are found too.
        const int found = batch.FindFirst(block.BlockId);
        if (found < 0) {
            batch.Append(block);
            ++done.Appended;
            continue;
        }
        // The list shows what was decided so far while the question is open.
        if (mode.Asks())
            batch.Apply();
        const AnswerMode::Action action =
            mode.Decide(OverwriteQuestion(block.BlockId, targetSuffix));
        if (action == AnswerMode::Action::Stop) {
            done.Cancelled = true;
            break;
        }
        if (action == AnswerMode::Action::Perform) {
            batch.Overwrite(found, block);
            ++done.Overwritten;
        } else {
            ++done.Left;
        }
    }
    batch.Apply();
    if (const int first = target.FirstShownRow(); first >= 0)
        target.SelectRow(first);
    step.Finish(target);
    if (counts)
        *counts = done;
    return step;
}

void ConfirmDelete(const BlockList& list, Dialogs& dialogs,
                   const std::function<void(bool)>& answered) {
    if (list.Count() == 0)
        return answered(false);
    dialogs.ConfirmYesNoLater(DeleteTitle, DeleteQuestion(int(list.SelectedPositions().size())),
                              answered);
}

ListStep DeleteBlocks(BlockList& list, const QList<int>& positions) {
    ListStep step(list, ListStep::Kind::Removal);
    step.Removed(positions, list.Model().TakePositions(positions));
    // The row that followed the last one deleted, now moved up by all of them; else the last.
    if (!positions.isEmpty())
        list.MakeCurrent(std::min(positions.last() - int(positions.size()) + 1, list.Count() - 1));
    step.Finish(list);
    return step;
}

ListStep EditBlock(BlockList& list, int position, const EepromBlock& block) {
    ListStep step(list, ListStep::Kind::Patch);
    step.Overwrote(position, list.Model().Exchange(position, block), block);
    step.Finish(list);
    return step;
}

ListStep ShowOpenedBlocks(BlockList& list, QList<EepromBlock> blocks, bool replacedList) {
    ListStep step(list, ListStep::Kind::Whole);
    BlockStore before;
    before.Replace(list.Store().Blocks());
    const SavedBlocks savedBefore = list.Model().ExchangeSaved({});
    list.Fill(std::move(blocks));
    if (replacedList) {
        list.Model().MarkAllSaved();
    } else {
        list.Model().ExchangeSaved(savedBefore);
        QList<int> brought;
        for (int row = 0; row < list.Count(); ++row) {
            const EepromBlock& block = list.Store().At(row);
            const int old = before.FindFirst(block.BlockId);
            if (old < 0 || !(before.At(old) == block))
                brought.append(row);
        }
        list.Model().MarkSaved(brought);
    }
    step.Replaced(before.Blocks(), savedBefore);
    step.Finish(list);
    return step;
}

VersionEntry ParseVersion(const QString& text) {
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    if (ok && value <= 255)
        return {quint8(value), {}};
    return {std::nullopt,
            QStringLiteral("Version \"%1\" refused: a version is a whole number from 0 to 255.")
                .arg(text.trimmed())};
}

int PositionAfterRemovals(const QList<int>& positions, const QList<int>& removedEntries,
                          int entry) {
    const auto before = std::lower_bound(removedEntries.begin(), removedEntries.end(), entry) -
                        removedEntries.begin();
    return positions.at(entry) - int(before);
}
