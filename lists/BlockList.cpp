// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockList.h"

// Ties a model, its selection and its filter together, so that callers can work with store
// positions. Filling and sorting take the same path: the model changes its rows, the first shown
// row becomes the only selected one, and then the model sends its signal, so listeners find the
// new selection in place. The selection model is built on m_model, which must therefore stay
// declared before it.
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
    if (const int first = FirstShownRow(); first >= 0)
        SelectRow(first);
}

void BlockList::SetFilterText(const QString& text) {
    m_filter.SetText(text);
    const QModelIndex current = m_selection.currentIndex();
    // With no row shown, FirstShownRow() gives -1 and MakeCurrent clears the current index.
    if (!current.isValid() || !m_filter.IsShown(current.row()))
        MakeCurrent(FirstShownRow());
}

void BlockList::SelectPositions(const QList<int>& positions) {
    // Runs of adjacent rows as one range each: a selection of thousands of rows stays quick.
    QItemSelection selection;
    for (qsizetype i = 0; i < positions.size();) {
        qsizetype end = i;
        // Positions 2, 3, 4, 7 become two ranges: rows 2 to 4, and row 7. This relies on ascending
        // order.
        while (end + 1 < positions.size() && positions.at(end + 1) == positions.at(end) + 1)
            ++end;
        selection.select(m_model.index(positions.at(i), 0),
                         m_model.index(positions.at(end), BlockListModel::ColumnCount - 1));
        i = end + 1;
    }
    m_selection.select(selection, QItemSelectionModel::ClearAndSelect);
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
        // The second condition keeps the index within marked, even if a range reaches past the
        // last row.
        for (int row = range.top(); row <= range.bottom() && row < Count(); ++row)
            marked[row] = true;
    }
    QList<int> positions;
    for (int row = 0; row < marked.size(); ++row) {
        if (marked.at(row) && m_filter.IsShown(row))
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

void BlockList::SelectAll() {
    // Without rows, the last index below would be asked for row -1.
    if (Count() == 0)
        return;
    // Hidden rows must stay out, so the shown ones are collected and replace the old selection.
    if (m_filter.Active()) {
        QList<int> shown;
        for (int row = 0; row < Count(); ++row) {
            if (m_filter.IsShown(row))
                shown.append(row);
        }
        SelectPositions(shown);
        return;
    }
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
    // NoUpdate moves only the current index and leaves the selection as just made.
    m_selection.setCurrentIndex(m_model.index(position, 0), QItemSelectionModel::NoUpdate);
}
