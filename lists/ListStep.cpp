// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListStep.h"

#include <algorithm>

namespace {

// Records one change of a block list so that it can be undone and redone, including the selection
// and a sort that followed. A step is built before the change, told what was displaced, and closed
// with Finish. Undo and Redo then take turns, swapping content between the step and the list, so
// each relies on the state the other left behind. Positions refer to the row order before any
// folded sort, which is why a sort is taken back first and repeated last. The byte count is
// renewed whenever the held content moves.
qsizetype RecordBytes(const EepromBlock& block) {
    return qsizetype(sizeof(EepromBlock)) + block.Data.size();
}

qsizetype RecordBytes(const QList<EepromBlock>& blocks) {
    qsizetype bytes = 0;
    for (const EepromBlock& block : blocks)
        bytes += RecordBytes(block);
    return bytes;
}

// Needs a permutation of 0 to size - 1. For [2, 0, 1] the result is [1, 2, 0], which puts every
// row back where it came from.
QList<int> Inverse(const QList<int>& order) {
    QList<int> inverse(order.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        inverse[order.at(i)] = int(i);
    return inverse;
}

} // namespace

ListSelection ListSelection::Of(const BlockList& list) {
    QList<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& range : list.Selection().selection()) {
        // A range may reach past the last block; it is cut there, and one that starts beyond the
        // blocks is dropped.
        const int last = std::min(range.bottom(), list.Count() - 1);
        if (range.top() <= last)
            ranges.append({range.top(), last});
    }
    std::sort(ranges.begin(), ranges.end());
    ListSelection selection;
    for (const auto& range : ranges) {
        // Ranges that overlap or touch are joined, so 2 to 4 and 5 to 7 become 2 to 7. The same
        // selected rows thus compare equal however they were picked.
        if (!selection.Rows.isEmpty() && range.first <= selection.Rows.last().second + 1)
            selection.Rows.last().second = std::max(selection.Rows.last().second, range.second);
        else
            selection.Rows.append(range);
    }
    const QModelIndex current = list.Selection().currentIndex();
    selection.Current = current.isValid() ? current.row() : -1;
    return selection;
}

void ListSelection::RestoreTo(BlockList& list) const {
    const BlockListModel& model = list.Model();
    QItemSelection selection;
    for (const auto& [first, last] : Rows)
        selection.append(QItemSelectionRange(model.index(first, 0),
                                             model.index(last, BlockListModel::ColumnCount - 1)));
    QItemSelectionModel& selectionModel = list.Selection();
    selectionModel.select(selection, QItemSelectionModel::ClearAndSelect);
    // The rows must be back in the list by now. NoUpdate moves the current row without disturbing
    // the selection just made.
    if (Current >= 0)
        selectionModel.setCurrentIndex(model.index(Current, 0), QItemSelectionModel::NoUpdate);
    else
        selectionModel.clearCurrentIndex();
}

ListStep::ListStep(const BlockList& list, Kind kind)
    : m_kind(kind), m_countBefore(list.Count()), m_before(ListSelection::Of(list)) {}

void ListStep::Overwrote(int position, EepromBlock before, const EepromBlock& after) {
    if (before == after)
        return; // nothing to give back
    // The two lists run in parallel: entry i of m_blocks belongs to entry i of m_positions. A row
    // overwritten twice has two entries.
    m_positions.append(position);
    m_blocks.append(std::move(before));
}

void ListStep::Removed(QList<int> positions, QList<EepromBlock> blocks) {
    m_positions = std::move(positions);
    m_blocks = std::move(blocks);
}

void ListStep::Replaced(QList<EepromBlock> blocks, SavedBlocks saved) {
    m_blocks = std::move(blocks);
    m_saved = std::move(saved);
}

void ListStep::Finish(const BlockList& list) {
    // Taken from the starting count rather than added up, so calling Finish again gives the right
    // total.
    if (m_kind == Kind::Patch)
        m_appended = list.Count() - m_countBefore;
    // Grown block by block: kept for long, they should hold no spare room.
    m_positions.squeeze();
    m_blocks.squeeze();
    m_after = ListSelection::Of(list);
    CountBytes();
}

// Looks at positions and the appended count, which Undo and Redo leave alone, so the answer is the
// same in either state. An open counts as a change even if it showed equal blocks.
bool ListStep::Empty() const {
    switch (m_kind) {
    case Kind::Patch:
        return m_appended == 0 && m_positions.isEmpty();
    case Kind::Removal:
        return m_positions.isEmpty();
    case Kind::Whole:
        break;
    }
    return false;
}

// Counts entries, not distinct rows: a block appended and then overwritten with other content
// counts twice. An open records no positions and gives 0.
int ListStep::ChangedBlocks() const {
    return int(m_positions.size()) + (m_kind == Kind::Patch ? m_appended : 0);
}

void ListStep::Undo(BlockList& list) {
    BlockListModel& model = list.Model();
    // The selection is given back whole afterwards; it need not follow the rows meanwhile.
    list.Selection().clear();
    if (!m_order.isEmpty())
        model.Reorder(Inverse(m_order));
    switch (m_kind) {
    // If row 3 went from A to B to C, m_blocks holds A, B. Undoing backwards puts B and then A
    // into the row and leaves B, C here for Redo.
    case Kind::Patch:
        // Last first: a block overwritten twice gets its first content back last.
        model.ExchangeEach(m_positions, m_blocks, true);
        // Comes after the exchange, which may touch appended rows. With 10 rows before and 2
        // appended, rows 10 and 11 move into m_tail.
        m_tail = model.TakeFrom(m_countBefore);
        break;
    case Kind::Removal:
        model.InsertPositions(m_positions, m_blocks);
        m_blocks.clear();
        break;
    case Kind::Whole:
        // A plain swap of shown and held state, so Redo can use the same two calls.
        m_blocks = model.ExchangeAll(std::move(m_blocks));
        m_saved = model.ExchangeSaved(std::move(m_saved));
        break;
    }
    m_before.RestoreTo(list);
    CountBytes();
}

void ListStep::Redo(BlockList& list) {
    BlockListModel& model = list.Model();
    list.Selection().clear();
    switch (m_kind) {
    case Kind::Patch:
        // Appended first: a block appended and then overwritten in the same copy is there.
        model.AppendAll(m_tail);
        m_tail.clear();
        model.ExchangeEach(m_positions, m_blocks, false);
        break;
    case Kind::Removal:
        // The removed blocks come back into the step, ready for the next Undo.
        m_blocks = model.TakePositions(m_positions);
        break;
    case Kind::Whole:
        m_blocks = model.ExchangeAll(std::move(m_blocks));
        m_saved = model.ExchangeSaved(std::move(m_saved));
        break;
    }
    // Last, because the positions used above hold for the unsorted rows.
    if (!m_order.isEmpty())
        model.Reorder(m_order);
    m_after.RestoreTo(list);
    CountBytes();
}

void ListStep::FoldOrder(const QList<int>& order, const ListSelection& after) {
    if (m_order.isEmpty()) {
        m_order = order;
    } else {
        QList<int> combined(order.size());
        // Chains both sorts into one order from the original rows: [2, 0, 1] held and [1, 0, 2]
        // folded in give [0, 2, 1]. Both orders must cover the same number of rows.
        for (qsizetype i = 0; i < order.size(); ++i)
            combined[i] = m_order.at(order.at(i));
        m_order = std::move(combined);
    }
    m_after = after;
    CountBytes();
}

// Sums the contents held, without the containers' own overhead.
void ListStep::CountBytes() {
    qsizetype bytes = qsizetype(sizeof(ListStep));
    bytes += RecordBytes(m_blocks) + RecordBytes(m_tail);
    for (auto saved = m_saved.cbegin(); saved != m_saved.cend(); ++saved)
        bytes += qsizetype(sizeof(qint16)) + RecordBytes(saved.value());
    bytes += (m_positions.size() + m_order.size()) * qsizetype(sizeof(int));
    bytes += m_before.Bytes() + m_after.Bytes();
    m_bytes = bytes;
}
