// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockListModel.h"

#include <QHash>
#include <QList>
#include <QObject>

// Marks every row of two lists with how its block stands in the other list, and keeps the
// marks in step with every change of either model (append, overwrite, delete, fill, sort).
// A row compares with the first block of its number in the other list, as copying finds it.
class ListComparison : public QObject {
    Q_OBJECT

public:
    // Both models must outlive this object; it shows its marks through them.
    ListComparison(BlockListModel& first, BlockListModel& second, QObject* parent = nullptr);
    ~ListComparison() override;

private:
    struct Side {
        BlockListModel* Model;
        QList<RowMark> Marks;
        QList<qint16> Ids;         // the number each mark was made for
        QHash<qint16, int> Counts; // rows per number
    };

    // Rows whose marks changed, told to their model at once.
    struct MarkRange {
        int First = -1;
        int Last = -1;
        void Add(int first, int last);
    };

    void Follow(int side);
    const BlockStore& StoreOf(int side) const { return m_sides[side].Model->Store(); }
    RowMark Compute(int side, int row) const;
    void RebuildAll();
    void RecomputeMarks(int side);
    void RowsInserted(int side, int first, int last);
    void RowsChanged(int side, int first, int last);
    // A row became or changed the first block of its number: the other side's rows of
    // that number compare with it, and are added to changed.
    void UpdateOtherRows(int side, qint16 blockId, MarkRange& changed);
    void TellMarks(int side, const MarkRange& changed);

    Side m_sides[2];
};
