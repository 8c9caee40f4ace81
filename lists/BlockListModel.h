#pragma once

#include "BlockStore.h"

#include <QAbstractTableModel>

#include <functional>

class BlockDescriptions;

// " 5000", " 0", "-3": the list's text of a block number.
QString IdText(qint16 blockId);
// The number as messages show it, without the list's leading blank.
QString NumberText(qint16 blockId);

// Sorts positions low to high (inclusive, 0-based) ascending by BlockId, keeping the order
// of equal numbers.
void QuickSortBlocks(int low, int high, QList<EepromBlock>& blocks);

// How a row's block stands in the other list: a block of that number with the same version and
// bytes, one that differs, or none. None while no comparison is attached.
enum class RowMark { None, Same, Different, OnlyHere };

// A table over one block store: row k is record k because every change of the store
// goes through this model.
class BlockListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { IdColumn, TypeColumn, VerColumn, LengthColumn, DescriptionColumn, ColumnCount };
    // The row's RowMark as an int, on the ID column.
    static constexpr int MarkRole = Qt::UserRole + 1;

    // descriptions may be null (no descriptions shown); it must outlive the model.
    explicit BlockListModel(const BlockDescriptions* descriptions, QObject* parent = nullptr);

    const BlockStore& Store() const { return m_store; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Returns the new block's position.
    int Append(const EepromBlock& block);
    void Overwrite(int position, const EepromBlock& block);
    // Positions ascending and without duplicates.
    void RemovePositions(const QList<int>& ascendingPositions);
    void ReplaceAll(QList<EepromBlock> blocks);
    void SortById();

    // Marks shown beside the ID: markOf gives each row's mark (null: no marks); the window
    // chooses their looks, indexed by RowMark (decorations are icons, kept as QVariant).
    void SetMarkSource(std::function<RowMark(int row)> markOf);
    void SetMarkLooks(QList<QVariant> decorations, QStringList toolTips);
    // The marks of these rows changed; views redraw them.
    void MarksChanged(int first, int last);

private:
    QVariant MarkData(int row, int role) const;

    QString CellText(const EepromBlock& block, int column) const;

    const BlockDescriptions* m_descriptions;
    BlockStore m_store;
    std::function<RowMark(int row)> m_markOf;
    QList<QVariant> m_markDecorations;
    QStringList m_markToolTips;
};
