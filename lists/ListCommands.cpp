#include "ListCommands.h"

#include "AnswerMode.h"

QString OverwriteQuestion(qint16 blockId, const QString& targetSuffix) {
    return QStringLiteral("Do you want to overwrite block ") + NumberText(blockId) + targetSuffix;
}

QString DeleteQuestion(int count) {
    return QStringLiteral("Are you sure you want to delete %1 blocks?").arg(count);
}

void CopySelectedBlocks(const BlockList& source, BlockList& target, const QString& targetSuffix,
                        Dialogs& dialogs) {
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
            target.Model().Overwrite(found, block);
    }
    if (target.Count() > 0)
        target.SelectRow(0);
}

bool DeleteSelectedBlocks(BlockList& list, Dialogs& dialogs) {
    if (list.Count() == 0)
        return false;
    const QList<int> positions = list.SelectedPositions();
    if (!dialogs.ConfirmYesNo(DeleteTitle, DeleteQuestion(positions.size())))
        return false;
    list.Model().RemovePositions(positions);
    return true;
}
