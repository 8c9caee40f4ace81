// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockList.h"

BlockList::BlockList(const BlockDescriptions* descriptions)
    : m_model(descriptions), m_selection(&m_model) {}

void BlockList::Fill(QList<EepromBlock> blocks) {
    m_model.ReplaceAll(std::move(blocks));
    SelectOnlyFirstRow();
    m_model.ReportFilled();
}

void BlockList::SortById() {
    // The sort selects only the first row: nothing of the old selection needs to follow it.
    m_selection.clear();
    const QList<int> order = m_model.SortById();
    SelectOnlyFirstRow();
    m_model.ReportSorted(order);
}

void BlockList::SelectOnlyFirstRow() {
    m_selection.clear();
    if (Count() > 0)
        SelectRow(0);
}

bool BlockList::ColumnClick(int column) {
    if (column != BlockListModel::IdColumn)
        return false;
    SortById();
    return true;
}

QList<int> BlockList::SelectedPositions() const {
    // Ranges can overlap after mouse and keyboard selection; marks merge them in one pass.
    QList<bool> marked(Count(), false);
    for (const QItemSelectionRange& range : m_selection.selection()) {
        for (int row = range.top(); row <= range.bottom() && row < Count(); ++row)
            marked[row] = true;
    }
    QList<int> positions;
    for (int row = 0; row < marked.size(); ++row) {
        if (marked.at(row))
            positions.append(row);
    }
    return positions;
}

QList<EepromBlock> BlockList::SelectedBlocks() const {
    QList<EepromBlock> blocks;
    for (int position : SelectedPositions())
        blocks.append(Store().At(position));
    return blocks;
}

bool BlockList::IsSelected(int position) const {
    return m_selection.isRowSelected(position, {});
}

void BlockList::SelectAll() {
    if (Count() == 0)
        return;
    const QItemSelection all(m_model.index(0, 0),
                             m_model.index(Count() - 1, BlockListModel::ColumnCount - 1));
    m_selection.select(all, QItemSelectionModel::Select);
}

void BlockList::MakeCurrent(int position) {
    if (position >= 0 && position < Count())
        m_selection.setCurrentIndex(m_model.index(position, 0), QItemSelectionModel::NoUpdate);
    else
        m_selection.clearCurrentIndex();
}

void BlockList::SelectRow(int position) {
    m_selection.select(m_model.index(position, 0),
                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_selection.setCurrentIndex(m_model.index(position, 0), QItemSelectionModel::NoUpdate);
}
