// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockList.h"

#include <utility>

// A list's selection as row ranges and the current row, so that it can be given back after the
// rows were changed and changed back.
struct ListSelection {
    QList<std::pair<int, int>> Rows; // first and last row of each range, ascending and apart
    int Current = -1;

    static ListSelection Of(const BlockList& list);
    void RestoreTo(BlockList& list) const;
    qsizetype Bytes() const { return Rows.size() * qsizetype(sizeof(std::pair<int, int>)); }

    friend bool operator==(const ListSelection&, const ListSelection&) = default;
};

// One change of one list, kept so that it can be undone and done again exactly: the records,
// their order and the selection. It holds only what the change displaced (the old records while
// it is done, the new ones while it is undone), so it costs what the changed records cost once.
class ListStep {
public:
    enum class Kind {
        Patch,   // blocks overwritten in place and blocks appended (a copy, an edit)
        Removal, // blocks removed (a delete)
        Whole,   // every block shown instead (an open)
    };

    // Begun before the change: takes the selection and the number of rows.
    ListStep(const BlockList& list, Kind kind);

    // --- Told while the change is made ---
    // Patch: the block at position was overwritten with after; before is what stood there.
    void Overwrote(int position, EepromBlock before, const EepromBlock& after);
    // Removal: the blocks at these positions (ascending) were removed.
    void Removed(QList<int> positions, QList<EepromBlock> blocks);
    // Whole: the blocks shown before and what counted as saved then.
    void Replaced(QList<EepromBlock> blocks, SavedBlocks saved);
    // After the change (again after every further change of a step that goes on): takes the
    // selection and the rows appended.
    void Finish(const BlockList& list);

    // The change left the records as they were: no step to keep.
    bool Empty() const;
    // Blocks overwritten, appended or removed.
    int ChangedBlocks() const;

    void Undo(BlockList& list);
    void Redo(BlockList& list);

    // A sort made this order after the step (see BlockListModel::SortById) and left this
    // selection: undo restores the order before it as well, redo sorts again.
    void FoldOrder(const QList<int>& order, const ListSelection& after);

    // The memory the step holds, in bytes.
    qsizetype Bytes() const { return m_bytes; }

private:
    void CountBytes();

    Kind m_kind;
    int m_countBefore;
    int m_appended = 0;
    QList<int> m_positions;      // Patch: overwritten, in order; Removal: removed, ascending
    QList<EepromBlock> m_blocks; // held for m_positions (Removal: while done), Whole: the others
    QList<EepromBlock> m_tail;   // Patch: the appended blocks while undone
    SavedBlocks m_saved;         // Whole: the other saved state
    QList<int> m_order;          // a sort folded in, empty when none
    ListSelection m_before;
    ListSelection m_after;
    qsizetype m_bytes = 0;
};
