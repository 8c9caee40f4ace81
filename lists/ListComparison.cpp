// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListComparison.h"

#include "BlockComparison.h"

#include <algorithm>

namespace {

// Keeps a mark for every row of two block lists, telling how its block stands against the first
// block of the same number in the other list. Signals of the models lead either to RebuildAll,
// which compares both lists afresh, or, for appended and overwritten rows, to a smaller update.
// Both paths keep Marks, Ids and Counts in step with the rows, since the next update relies on
// them. The models read the marks back through the source set in Follow.
int Other(int side) {
    return 1 - side;
}

} // namespace

ListComparison::ListComparison(BlockListModel& first, BlockListModel& second, QObject* parent)
    : QObject(parent), m_sides{{&first, {}, {}, {}}, {&second, {}, {}, {}}} {
    Follow(0);
    Follow(1);
    RebuildAll();
}

ListComparison::~ListComparison() {
    // The sources capture this object and the models outlive it, so a source left set would read
    // marks that are gone.
    for (Side& side : m_sides)
        side.Model->SetMarkSource(nullptr);
}

void ListComparison::Follow(int side) {
    BlockListModel* model = m_sides[side].Model;
    // value() gives a default mark for a row that has none yet, so a view asking between an
    // insertion and the update here does not read past the end.
    model->SetMarkSource([this, side](int row) { return m_sides[side].Marks.value(row); });
    connect(model, &QAbstractItemModel::modelReset, this, &ListComparison::RebuildAll);
    connect(
        model, &QAbstractItemModel::rowsInserted, this,
        [this, side](const QModelIndex&, int first, int last) { RowsInserted(side, first, last); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this, side](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                         const QList<int>& roles) {
                if (!BlockListModel::OnlyMarkRoles(roles))
                    RowsChanged(side, topLeft.row(), bottomRight.row());
            });
    // Rarer changes renumber rows; they are compared afresh.
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ListComparison::RebuildAll);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ListComparison::RebuildAll);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ListComparison::RebuildAll);
}

RowMark ListComparison::Compute(int side, int row) const {
    const EepromBlock& block = StoreOf(side).At(row);
    const BlockStore& other = StoreOf(Other(side));
    // With number 5 at rows 2 and 8 of the other list, row 2 decides, even when row 8 would match.
    const int found = other.FindFirst(block.BlockId);
    if (found < 0)
        return RowMark::OnlyHere;
    return SameContent(block, other.At(found)) ? RowMark::Same : RowMark::Different;
}

void ListComparison::RebuildAll() {
    for (Side& side : m_sides) {
        const BlockStore& store = side.Model->Store();
        side.Ids.resize(store.Count());
        side.Counts.clear();
        for (int row = 0; row < store.Count(); ++row) {
            side.Ids[row] = store.At(row).BlockId;
            ++side.Counts[side.Ids[row]];
        }
    }
    // Both sides are marked again whichever list changed, because a block that came or went in one
    // alters marks in the other.
    for (int side = 0; side < 2; ++side) {
        RecomputeMarks(side);
        m_sides[side].Model->MarksChanged(0, int(m_sides[side].Marks.size()) - 1);
    }
}

void ListComparison::RecomputeMarks(int side) {
    QList<RowMark>& marks = m_sides[side].Marks;
    marks.resize(StoreOf(side).Count());
    for (int row = 0; row < marks.size(); ++row)
        marks[row] = Compute(side, row);
}

void ListComparison::MarkRange::Add(int first, int last) {
    // Widens to one range covering both: 4 to 4 and then 9 to 9 gives 4 to 9, so rows between may
    // be told without a change. First at -1 means nothing was added yet.
    First = First < 0 ? first : std::min(First, first);
    Last = std::max(Last, last);
}

void ListComparison::RowsInserted(int side, int first, int last) {
    Side& s = m_sides[side];
    if (first != s.Ids.size()) { // not an append
        RebuildAll();
        return;
    }
    MarkRange others;
    for (int row = first; row <= last; ++row) {
        const qint16 id = StoreOf(side).At(row).BlockId;
        s.Ids.append(id);
        s.Marks.append(Compute(side, row));
        // A count above 1 means an earlier row holds the number and stays its first block, so the
        // other list's marks stand.
        if (++s.Counts[id] == 1)
            UpdateOtherRows(side, id, others);
    }
    TellMarks(Other(side), others);
}

void ListComparison::RowsChanged(int side, int first, int last) {
    Side& s = m_sides[side];
    MarkRange others;
    for (int row = first; row <= last; ++row) {
        const qint16 id = StoreOf(side).At(row).BlockId;
        if (row >= s.Ids.size() || s.Ids.at(row) != id) { // renumbered: first blocks may move
            RebuildAll();
            return;
        }
        s.Marks[row] = Compute(side, row);
        // A later block of the same number is not what the other list compares with, so changing
        // it leaves that list's marks alone.
        if (StoreOf(side).FindFirst(id) == row)
            UpdateOtherRows(side, id, others);
    }
    TellMarks(Other(side), others);
}

void ListComparison::UpdateOtherRows(int side, qint16 blockId, MarkRange& changed) {
    const int other = Other(side);
    Side& o = m_sides[other];
    const int rows = o.Counts.value(blockId);
    if (rows == 0)
        return;
    if (rows > 1) { // the same number twice in one list: rare, compare that list afresh
        RecomputeMarks(other);
        changed.Add(0, int(o.Marks.size()) - 1);
        return;
    }
    // One row of this number exists here, so FindFirst gives exactly the row to compare again.
    const int row = StoreOf(other).FindFirst(blockId);
    o.Marks[row] = Compute(other, row);
    changed.Add(row, row);
}

void ListComparison::TellMarks(int side, const MarkRange& changed) {
    if (changed.First >= 0)
        m_sides[side].Model->MarksChanged(changed.First, changed.Last);
}
