// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListCommands.h"

#include "AnswerMode.h"

#include <algorithm>

QString OverwriteQuestion(qint16 blockId, const QString& targetSuffix) {
    return QStringLiteral("Do you want to overwrite block ") + NumberText(blockId) + targetSuffix;
}

QString DeleteQuestion(int count) {
    return QStringLiteral("Are you sure you want to delete %1 blocks?").arg(count);
}

ListStep CopySelectedBlocks(const BlockList& source, BlockList& target, const QString& targetSuffix,
                            Dialogs& dialogs) {
    ListStep step(target, ListStep::Kind::Patch);
    AnswerMode mode(dialogs);
    for (int position : source.SelectedPositions()) {
        const EepromBlock& block = source.Store().At(position);
        // Blocks appended earlier in this copy are found too.
        const int found = target.Store().FindFirst(block.BlockId);
        if (found < 0) {
            target.Model().Append(block);
            continue;
        }
        const AnswerMode::Action action =
            mode.Decide(OverwriteQuestion(block.BlockId, targetSuffix));
        if (action == AnswerMode::Action::Stop)
            break;
        if (action == AnswerMode::Action::Perform)
            step.Overwrote(found, target.Model().Exchange(found, block), block);
    }
    if (target.Count() > 0)
        target.SelectRow(0);
    step.Finish(target);
    return step;
}

std::optional<ListStep> DeleteSelectedBlocks(BlockList& list, Dialogs& dialogs) {
    if (list.Count() == 0)
        return std::nullopt;
    const QList<int> positions = list.SelectedPositions();
    if (!dialogs.ConfirmYesNo(DeleteTitle, DeleteQuestion(positions.size())))
        return std::nullopt;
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
