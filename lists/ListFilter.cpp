// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListFilter.h"

#include "BlockListModel.h"

// Decides for each row of a block list whether the find text shows it, and tells listeners which
// rows to look at again. SetText parses the text and starts or stops following the model; while
// followed, each model signal updates one flag per row and the running count of shown rows. The
// flags are kept by row number, so they must grow, shrink and be rebuilt together with the model's
// rows. Without an active filter the flags are empty and every row counts as shown.
ListFilter::ListFilter(const BlockListModel& model, QObject* parent)
    : QObject(parent), m_model(model) {}

void ListFilter::SetText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    m_filter = BlockFilter::Parse(text);
    const bool active = !m_filter.IsEmpty();
    if (active != m_active)
        Follow(active);
    // Set before Changed is emitted, since a listener that calls IsShown or ShownCount in answer
    // must get the new state.
    m_active = active;
    if (active) {
        RecomputeAll();
        return;
    }
    m_shown.clear();
    m_shownCount = 0;
    emit Changed(0, m_model.rowCount() - 1);
}

int ListFilter::ShownCount() const {
    return m_active ? m_shownCount : m_model.rowCount();
}

int ListFilter::NextShown(int row) const {
    // A negative row starts the search at 0; a row past the end finds nothing and gives -1.
    for (int next = std::max(row, 0); next < m_model.rowCount(); ++next) {
        if (IsShown(next))
            return next;
    }
    return -1;
}

void ListFilter::Follow(bool on) {
    for (const QMetaObject::Connection& connection : m_following)
        disconnect(connection);
    m_following.clear();
    if (!on)
        return;
    const BlockListModel* model = &m_model;
    m_following = {
        connect(model, &QAbstractItemModel::modelReset, this, &ListFilter::RecomputeAll),
        connect(model, &QAbstractItemModel::layoutChanged, this, &ListFilter::RecomputeAll),
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { Inserted(first, last); }),
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { Removed(first, last); }),
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QList<int>& roles) {
                    if (!BlockListModel::OnlyMarkRoles(roles))
                        Reevaluate(topLeft.row(), bottomRight.row());
                }),
    };
}

bool ListFilter::Evaluate(int row) const {
    return m_filter.Matches(m_model.Store().At(row).BlockId, m_model.Description(row));
}

void ListFilter::RecomputeAll() {
    const int rows = m_model.rowCount();
    m_shown.resize(rows);
    m_shownCount = 0;
    for (int row = 0; row < rows; ++row) {
        m_shown[row] = Evaluate(row);
        m_shownCount += m_shown.at(row);
    }
    emit Changed(0, rows - 1);
}

void ListFilter::Reevaluate(int first, int last) {
    // Starts as an empty range. For rows 2 to 6 it is 7 to 1; flips at rows 3 and 5 make it 3 to
    // 5, and without a flip no signal goes out.
    int changedFirst = last + 1;
    int changedLast = first - 1;
    for (int row = first; row <= last && row < m_shown.size(); ++row) {
        const bool shown = Evaluate(row);
        if (shown == m_shown.at(row))
            continue;
        m_shown[row] = shown;
        m_shownCount += shown ? 1 : -1;
        changedFirst = std::min(changedFirst, row);
        changedLast = row;
    }
    if (changedFirst <= changedLast)
        emit Changed(changedFirst, changedLast);
}

void ListFilter::Inserted(int first, int last) {
    QList<bool> inserted(last - first + 1);
    for (int row = first; row <= last; ++row) {
        inserted[row - first] = Evaluate(row);
        m_shownCount += inserted.at(row - first);
    }
    // Opens a gap so that later flags move down with their rows: two rows inserted at 2 carry the
    // old flag 2 to place 4. The copy then fills the gap.
    m_shown.insert(first, inserted.size(), false);
    std::copy(inserted.cbegin(), inserted.cend(), m_shown.begin() + first);
    emit Changed(first, last);
}

void ListFilter::Removed(int first, int last) {
    // The rows have left the model, but their flags are still here; they must be taken off the
    // count before they are dropped.
    for (int row = first; row <= last; ++row)
        m_shownCount -= m_shown.at(row);
    m_shown.remove(first, last - first + 1);
    // No remaining row flips, so the range is empty, yet the signal is needed because the count
    // may have changed.
    emit Changed(1, 0);
}
