// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockStore.h"

#include <QAbstractTableModel>
#include <QHash>

#include <functional>
#include <optional>

class BlockDescriptions;

// " 5000", " 0", "-3": the list's text of a block number.
QString IdText(qint16 blockId);
// The number as messages show it, without the list's leading blank.
QString NumberText(qint16 blockId);

// How a row's block stands in the other list: a block of that number with the same version and
// bytes, one that differs, or none. None while no comparison is attached.
enum class RowMark { None, Same, Different, OnlyHere };
constexpr int RowMarkCount = 4;

// The blocks as last read, opened, saved or written, by number: a row that differs from them
// is an edit not saved yet.
using SavedBlocks = QHash<qint16, EepromBlock>;

// A table over one block store: row k is record k because every change of the store
// goes through this model.
class BlockListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { IdColumn, TypeColumn, VerColumn, LengthColumn, DescriptionColumn, ColumnCount };
    // The row's RowMark as an int, on the ID column.
    static constexpr int MarkRole = Qt::UserRole + 1;
    // True when the row differs from its block as last saved, on the ID column.
    static constexpr int EditedRole = Qt::UserRole + 2;
    // The length eeprom.dsc gives, on the Length column of a block of another length.
    static constexpr int ExpectedLengthRole = Qt::UserRole + 3;

    // descriptions may be null (no descriptions shown); it must outlive the model.
    explicit BlockListModel(const BlockDescriptions* descriptions, QObject* parent = nullptr);

    const BlockStore& Store() const { return m_store; }
    // The description eeprom.dsc gives the row's block, or an empty text.
    QString Description(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // The version can be edited; the window commits it as an undoable step, never through
    // setData.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Returns the new block's position.
    int Append(const EepromBlock& block);
    void Overwrite(int position, const EepromBlock& block);
    // Positions ascending and without duplicates.
    void RemovePositions(const QList<int>& ascendingPositions);
    void ReplaceAll(QList<EepromBlock> blocks);
    // Sorts by number, keeping the order of equal numbers; returns the order made (row i now
    // holds the block of old row order[i]).
    QList<int> SortById();
    // Tells those who keep positions that a sort made this order (see Sorted).
    void ReportSorted(const QList<int>& order) { emit Sorted(order); }
    // Tells those who show a row that the list was filled anew (see Filled).
    void ReportFilled() { emit Filled(); }

    // --- The changes undo and redo make; each hands back what it displaced. ---
    // Puts block at position and returns the block that stood there.
    EepromBlock Exchange(int position, EepromBlock block);
    // Exchanges blocks[i] with the block at positions[i], first to last or last to first,
    // with one update for all.
    void ExchangeEach(const QList<int>& positions, QList<EepromBlock>& blocks, bool lastFirst);
    void AppendAll(const QList<EepromBlock>& blocks);
    // Removes the blocks from position to the end and returns them.
    QList<EepromBlock> TakeFrom(int position);
    // Removes the blocks at these positions (ascending) and returns them in that order.
    QList<EepromBlock> TakePositions(const QList<int>& ascendingPositions);
    // Puts blocks back where TakePositions took them from.
    void InsertPositions(const QList<int>& ascendingPositions, const QList<EepromBlock>& blocks);
    // Shows these blocks instead and returns those shown before.
    QList<EepromBlock> ExchangeAll(QList<EepromBlock> blocks);
    // Row i becomes the block of row order[i]; views keep their rows where the blocks went.
    void Reorder(const QList<int>& order);

    // --- Edited rows: those that differ from their block as last saved ---
    bool IsEdited(int row) const;
    // Some row is edited, or a block saved before is no longer in the list.
    bool HasUnsavedEdits() const;
    void MarkSaved(const QList<int>& positions);
    void MarkAllSaved();
    SavedBlocks ExchangeSaved(SavedBlocks saved);

    // The length eeprom.dsc gives for the row's number when the block has another length.
    std::optional<qint16> WrongLength(int row) const;

    // Marks shown beside the ID: markOf gives each row's mark (null: no marks); the window
    // chooses their looks. Decorations (icons, kept as QVariant) are indexed by RowMark, plus
    // RowMarkCount for an edited row; an edited row's tool tip adds editedTip.
    void SetMarkSource(std::function<RowMark(int row)> markOf);
    void SetMarkLooks(QList<QVariant> decorations, QStringList toolTips, QString editedTip);
    // How a block of a wrong length shows in the Length column.
    void SetLengthLooks(QVariant decoration, QVariant foreground);
    // The marks of these rows changed; views redraw them.
    void MarksChanged(int first, int last);
    // True for the roles of MarksChanged only: nothing in the store changed.
    static bool OnlyMarkRoles(const QList<int>& roles);

signals:
    // The rows were sorted into this order (see SortById).
    void Sorted(const QList<int>& order);
    // The list shows other blocks (opened or read), its first row current.
    void Filled();

private:
    QVariant MarkData(int row, int role) const;
    QVariant LengthData(int row, int role) const;
    QString CellText(const EepromBlock& block, int column) const;

    const BlockDescriptions* m_descriptions;
    BlockStore m_store;
    SavedBlocks m_saved;
    std::function<RowMark(int row)> m_markOf;
    QList<QVariant> m_markDecorations;
    QStringList m_markToolTips;
    QString m_editedTip;
    QVariant m_lengthDecoration;
    QVariant m_lengthForeground;
};
