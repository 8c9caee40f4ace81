// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockListModel.h"

#include <QItemSelectionModel>

// One of the two lists: its store (inside the model) and its selection. Views show
// Model() with Selection(), so selections are read here as store positions.
class BlockList {
public:
    explicit BlockList(const BlockDescriptions* descriptions);
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;

    BlockListModel& Model() { return m_model; }
    const BlockListModel& Model() const { return m_model; }
    QItemSelectionModel& Selection() { return m_selection; }
    const QItemSelectionModel& Selection() const { return m_selection; }
    const BlockStore& Store() const { return m_model.Store(); }
    int Count() const { return Store().Count(); }

    // Shows these blocks; afterwards exactly the first row is selected and current.
    void Fill(QList<EepromBlock> blocks);
    // Sorts the store by number and fills the list again.
    void SortById();
    // A click on the "ID" header sorts; other headers do nothing. True when it sorted.
    bool ColumnClick(int column);

    // Selected rows as store positions, ascending.
    QList<int> SelectedPositions() const;
    QList<EepromBlock> SelectedBlocks() const;
    bool IsSelected(int position) const;
    void SelectAll();
    // Adds this row to the selection and makes it current; the rest stays as it is.
    void SelectRow(int position);
    // Makes this row current without selecting it; none when there is no such row.
    void MakeCurrent(int position);

private:
    void SelectOnlyFirstRow();

    BlockListModel m_model;
    QItemSelectionModel m_selection;
};
