// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockListModel.h"
#include "ListFilter.h"

#include <QItemSelectionModel>

// One of the two lists: its store (inside the model), its selection and its find filter. Views
// show Model() with Selection() and hide the rows the filter hides, so selections are read here
// as store positions. While a filter is set, the selection counts only the rows it shows.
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
    const ListFilter& Filter() const { return m_filter; }
    ListFilter& Filter() { return m_filter; }

    // Shows only the rows that match text (an empty text: all). The selection stays as it is,
    // and counts only its shown rows meanwhile; a hidden current row gives way to the first
    // shown one.
    void SetFilterText(const QString& text);
    // The first row the filter shows, or -1.
    int FirstShownRow() const { return m_filter.NextShown(0); }

    // Shows these blocks; afterwards exactly the first (shown) row is selected and current.
    void Fill(QList<EepromBlock> blocks);
    // Sorts the store by number and fills the list again.
    void SortById();
    // A click on the "ID" header sorts; other headers do nothing. True when it sorted.
    bool ColumnClick(int column);

    // Selected rows as store positions, ascending; only shown rows while a filter is set.
    QList<int> SelectedPositions() const;
    QList<EepromBlock> SelectedBlocks() const;
    // Every shown row.
    void SelectAll();
    // Adds this row to the selection and makes it current; the rest stays as it is.
    void SelectRow(int position);
    // Makes this row current without selecting it; none when there is no such row.
    void MakeCurrent(int position);

private:
    void SelectOnlyFirstRow();
    // Exactly these rows (ascending) become selected.
    void SelectPositions(const QList<int>& positions);

    BlockListModel m_model;
    QItemSelectionModel m_selection;
    ListFilter m_filter{m_model};
};
