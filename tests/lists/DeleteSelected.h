// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ListCommands.h"

#include <optional>

// The selected blocks deleted as the window deletes them once "Confirm delete" is answered
// (the fake dialogs answer at once); none when not asked or answered No.
inline std::optional<ListStep> DeleteSelected(BlockList& list, Dialogs& dialogs) {
    std::optional<ListStep> step;
    const QList<int> positions = list.SelectedPositions();
    ConfirmDelete(list, dialogs, [&](bool yes) {
        if (yes)
            step = DeleteBlocks(list, positions);
    });
    return step;
}
