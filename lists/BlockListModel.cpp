// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockListModel.h"

#include "BlockDescriptions.h"

#include <algorithm>
#include <numeric>

// Presents a block store as a table and compares its rows with a snapshot by number, m_saved, to
// tell which are edited. Reads enter through data(), which takes texts from CellText and the extra
// roles of two columns from MarkData and LengthData. Each change of the store is announced by the
// matching model signals, so views stay in step. Marks are worked out when asked for, so a change
// of what they depend on must be followed by MarksChanged.
QString IdText(qint16 blockId) {
    const QString number = QString::number(blockId);
    return blockId >= 0 ? QLatin1Char(' ') + number : number;
}

QString NumberText(qint16 blockId) {
    return QString::number(blockId);
}

BlockListModel::BlockListModel(const BlockDescriptions* descriptions, QObject* parent)
    : QAbstractTableModel(parent), m_descriptions(descriptions) {}

int BlockListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : m_store.Count();
}

int BlockListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

static Qt::Alignment ColumnAlignment(int column) {
    const bool isNumber =
        column == BlockListModel::VerColumn || column == BlockListModel::LengthColumn;
    return (isNumber ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

QString BlockListModel::CellText(const EepromBlock& block, int column) const {
    switch (column) {
    case IdColumn:
        return IdText(block.BlockId);
    case TypeColumn:
        return AreaText(block.BlockId);
    case VerColumn:
        return QString::number(block.BlockVer);
    case LengthColumn:
        return QString::number(block.Data.size());
    case DescriptionColumn:
        return m_descriptions ? m_descriptions->LookupDescription(block.BlockId) : QString();
    }
    return {};
}

QString BlockListModel::Description(int row) const {
    return CellText(m_store.At(row), DescriptionColumn);
}

QVariant BlockListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_store.Count())
        return {};
    const int column = index.column();
    // The version's editor starts from the text shown; the other columns offer no value to edit.
    if (role == Qt::DisplayRole || (role == Qt::EditRole && column == VerColumn))
        return CellText(m_store.At(index.row()), column);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(column));
    if (column == IdColumn)
        return MarkData(index.row(), role);
    if (column == LengthColumn)
        return LengthData(index.row(), role);
    return {};
}

QVariant BlockListModel::MarkData(int row, int role) const {
    // Without a mark source each row counts as None, which is 0 and so the first entry of the
    // looks.
    const int mark = int(m_markOf ? m_markOf(row) : RowMark::None);
    switch (role) {
    case MarkRole:
        return mark;
    case EditedRole:
        return IsEdited(row);
    case Qt::DecorationRole:
        // The looks of edited rows follow the plain ones: Different is 2, so an edited row takes
        // entry 2 + 4 = 6. Past the end of the list, value() gives an invalid QVariant.
        return m_markDecorations.value(mark + (IsEdited(row) ? RowMarkCount : 0));
    case Qt::ToolTipRole: {
        QStringList tips{m_markToolTips.value(mark)};
        if (IsEdited(row))
            tips.append(m_editedTip);
        // An empty text equals QString() too, so a mark without a tip leaves no blank line above
        // the edited tip. If nothing remains, the invalid QVariant means no tool tip.
        tips.removeAll(QString());
        return tips.isEmpty() ? QVariant() : tips.join(QLatin1Char('\n'));
    }
    }
    return {};
}

QVariant BlockListModel::LengthData(int row, int role) const {
    // Decides for all roles below: a row whose length is right or not known gets no special look.
    const std::optional<qint16> expected = WrongLength(row);
    if (!expected)
        return {};
    switch (role) {
    case ExpectedLengthRole:
        return int(*expected);
    case Qt::DecorationRole:
        return m_lengthDecoration;
    case Qt::ForegroundRole:
        return m_lengthForeground;
    case Qt::ToolTipRole:
        return QStringLiteral("eeprom.dsc gives block %1 a length of %2 bytes")
            .arg(NumberText(m_store.At(row).BlockId))
            .arg(*expected);
    }
    return {};
}

Qt::ItemFlags BlockListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == VerColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant BlockListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    static const QStringList headers = {QStringLiteral("ID"), QStringLiteral("Type"),
                                        QStringLiteral("Ver."), QStringLiteral("Length"),
                                        QStringLiteral("Description")};
    if (role == Qt::DisplayRole)
        return headers.value(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(section));
    return {};
}

int BlockListModel::Append(const EepromBlock& block) {
    const int position = m_store.Count();
    // Must come before the store grows; the new row's number is the old count.
    beginInsertRows({}, position, position);
    m_store.Append(block);
    endInsertRows();
    return position;
}

void BlockListModel::Overwrite(int position, const EepromBlock& block) {
    Exchange(position, block);
}

void BlockListModel::RemovePositions(const QList<int>& ascendingPositions) {
    TakePositions(ascendingPositions);
}

void BlockListModel::ReplaceAll(QList<EepromBlock> blocks) {
    ExchangeAll(std::move(blocks));
}

QList<int> BlockListModel::SortById() {
    QList<int> order(m_store.Count());
    std::iota(order.begin(), order.end(), 0);
    // Sorts row numbers instead of blocks, because Reorder needs to know where each row went.
    // Numbers 7, 3, 7 give the order 1, 0, 2: the two sevens keep their order.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return m_store.At(a).BlockId < m_store.At(b).BlockId;
    });
    Reorder(order);
    return order;
}

EepromBlock BlockListModel::Exchange(int position, EepromBlock block) {
    // Copied out before Set overwrites it.
    EepromBlock before = m_store.At(position);
    m_store.Set(position, block);
    emit dataChanged(index(position, 0), index(position, ColumnCount - 1));
    return before;
}

void BlockListModel::ExchangeEach(const QList<int>& positions, QList<EepromBlock>& blocks,
                                  bool lastFirst) {
    if (positions.isEmpty())
        return;
    const qsizetype count = positions.size();
    for (qsizetype n = 0; n < count; ++n) {
        // The direction matters when a position occurs twice. Say row 4 holds X, positions are 4,
        // 4 and blocks A, B: first to last leaves B in the row and X, A in blocks. Last to first
        // then puts A and finally X back, and blocks holds A, B again.
        const qsizetype i = lastFirst ? count - 1 - n : n;
        EepromBlock before = m_store.At(positions.at(i));
        m_store.Set(positions.at(i), blocks.at(i));
        blocks[i] = std::move(before);
    }
    // The single signal spans the lowest to the highest position, so rows between them are
    // reported too, changed or not.
    const auto [first, last] = std::minmax_element(positions.cbegin(), positions.cend());
    emit dataChanged(index(*first, 0), index(*last, ColumnCount - 1));
}

void BlockListModel::AppendAll(const QList<EepromBlock>& blocks) {
    // An empty insertion would announce a last row before its first. With 3 rows and 2 blocks,
    // rows 3 to 4 are announced.
    if (blocks.isEmpty())
        return;
    const int first = m_store.Count();
    beginInsertRows({}, first, first + int(blocks.size()) - 1);
    for (const EepromBlock& block : blocks)
        m_store.Append(block);
    endInsertRows();
}

QList<EepromBlock> BlockListModel::TakeFrom(int position) {
    if (position >= m_store.Count())
        return {};
    beginRemoveRows({}, position, m_store.Count() - 1);
    // Taken before Replace, which keeps only rows 0 to position - 1.
    QList<EepromBlock> taken = m_store.Blocks().mid(position);
    m_store.Replace(m_store.Blocks().first(position));
    endRemoveRows();
    return taken;
}

QList<EepromBlock> BlockListModel::TakePositions(const QList<int>& ascendingPositions) {
    if (ascendingPositions.isEmpty())
        return {};
    QList<EepromBlock> taken;
    taken.reserve(ascendingPositions.size());
    // Copied while the positions still name the old rows; after the removal they would not.
    for (int position : ascendingPositions)
        taken.append(m_store.At(position));
    // One reset instead of a signal per row keeps large scattered deletes quick.
    beginResetModel();
    m_store.RemovePositions(ascendingPositions);
    endResetModel();
    return taken;
}

void BlockListModel::InsertPositions(const QList<int>& ascendingPositions,
                                     const QList<EepromBlock>& blocks) {
    if (ascendingPositions.isEmpty())
        return;
    // The positions count rows of the finished list, not of the present one. There must be one
    // block per position, ascending and below this count, or the merge would read past the end of
    // the blocks or of the store.
    const int count = m_store.Count() + int(blocks.size());
    QList<EepromBlock> merged;
    merged.reserve(count);
    qsizetype next = 0;
    int kept = 0;
    for (int position = 0; position < count; ++position) {
        // With A, B in the store, positions 0, 2 and blocks X, Y, the result is X, A, Y, B: a
        // listed position takes the next block, any other the next row kept.
        if (next < ascendingPositions.size() && ascendingPositions.at(next) == position)
            merged.append(blocks.at(next++));
        else
            merged.append(m_store.At(kept++));
    }
    ExchangeAll(std::move(merged));
}

QList<EepromBlock> BlockListModel::ExchangeAll(QList<EepromBlock> blocks) {
    beginResetModel();
    QList<EepromBlock> before = m_store.Blocks();
    m_store.Replace(std::move(blocks));
    endResetModel();
    return before;
}

void BlockListModel::Reorder(const QList<int>& order) {
    // Must be sent before the store changes, so that views can note their rows as persistent
    // indexes while the old order still holds.
    emit layoutAboutToBeChanged({}, VerticalSortHint);
    QList<EepromBlock> blocks;
    blocks.reserve(order.size());
    QList<int> newRowOf(order.size());
    for (qsizetype row = 0; row < order.size(); ++row) {
        blocks.append(m_store.At(order.at(row)));
        // The inverse of order: with order 2, 0, 1, old row 0 goes to row 1, old row 1 to row 2
        // and old row 2 to row 0. This needs order to name each row exactly once.
        newRowOf[order.at(row)] = int(row);
    }
    m_store.Replace(std::move(blocks));
    // Selections and current rows are kept through persistent indexes, so each is moved to its
    // block's new row before layoutChanged. Without this they would stay at the old row numbers
    // and point to other blocks.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from)
        to.append(index(newRowOf.at(old.row()), old.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, VerticalSortHint);
}

bool BlockListModel::IsEdited(int row) const {
    const EepromBlock& block = m_store.At(row);
    const auto saved = m_saved.constFind(block.BlockId);
    // A number missing from the snapshot counts as edited, as for a block just added. The snapshot
    // holds one block per number, so of two differing blocks with the same number at most one
    // counts as unedited.
    return saved == m_saved.cend() || !(*saved == block);
}

bool BlockListModel::HasUnsavedEdits() const {
    for (int row = 0; row < m_store.Count(); ++row) {
        if (IsEdited(row))
            return true;
    }
    // A deleted block has no row for the loop above to test, so the search also runs from the
    // saved side.
    for (auto saved = m_saved.cbegin(); saved != m_saved.cend(); ++saved) {
        if (m_store.FindFirst(saved.key()) < 0)
            return true; // deleted since
    }
    return false;
}

void BlockListModel::MarkSaved(const QList<int>& positions) {
    for (int position : positions) {
        const EepromBlock& block = m_store.At(position);
        // Replaces the entry of this number only; other numbers keep their saved state. If two
        // positions hold the same number, the later one stands.
        m_saved.insert(block.BlockId, block);
        MarksChanged(position, position);
    }
}

void BlockListModel::MarkAllSaved() {
    m_saved.clear();
    m_saved.reserve(m_store.Count());
    // Backwards, so that the first block of a number is the one kept, as look-ups find it.
    for (int row = m_store.Count() - 1; row >= 0; --row)
        m_saved.insert(m_store.At(row).BlockId, m_store.At(row));
    MarksChanged(0, rowCount() - 1);
}

SavedBlocks BlockListModel::ExchangeSaved(SavedBlocks saved) {
    // After the swap, the parameter holds the former snapshot. Passing the returned value in again
    // restores it.
    std::swap(saved, m_saved);
    MarksChanged(0, rowCount() - 1);
    return saved;
}

std::optional<qint16> BlockListModel::WrongLength(int row) const {
    if (!m_descriptions)
        return std::nullopt;
    const EepromBlock& block = m_store.At(row);
    const std::optional<qint16> expected = m_descriptions->LookupLength(block.BlockId);
    // A number without a known length is not reported as wrong.
    if (!expected || *expected == block.Data.size())
        return std::nullopt;
    return expected;
}

void BlockListModel::SetMarkSource(std::function<RowMark(int row)> markOf) {
    m_markOf = std::move(markOf);
    MarksChanged(0, rowCount() - 1);
}

void BlockListModel::SetMarkLooks(QList<QVariant> decorations, QStringList toolTips,
                                  QString editedTip) {
    m_markDecorations = std::move(decorations);
    m_markToolTips = std::move(toolTips);
    m_editedTip = std::move(editedTip);
    MarksChanged(0, rowCount() - 1);
}

void BlockListModel::SetLengthLooks(QVariant decoration, QVariant foreground) {
    m_lengthDecoration = std::move(decoration);
    m_lengthForeground = std::move(foreground);
    // Without rows there is no last index to name. Only the two looks changed, so the signal lists
    // just their roles.
    if (rowCount() > 0)
        emit dataChanged(index(0, LengthColumn), index(rowCount() - 1, LengthColumn),
                         {Qt::DecorationRole, Qt::ForegroundRole});
}

void BlockListModel::MarksChanged(int first, int last) {
    // Callers pass 0 and rowCount() - 1, which is -1 for an empty list.
    if (first > last)
        return;
    // The ID column alone carries these roles, so the other cells need no redraw.
    emit dataChanged(index(first, IdColumn), index(last, IdColumn),
                     {MarkRole, EditedRole, Qt::DecorationRole, Qt::ToolTipRole});
}

bool BlockListModel::OnlyMarkRoles(const QList<int>& roles) {
    // In Qt, an empty role list means that anything may have changed. Exchange and ExchangeEach
    // report their changes that way, so the answer must be false.
    if (roles.isEmpty())
        return false;
    // ForegroundRole comes from SetLengthLooks, which leaves the store as it is, just as the mark
    // roles do.
    static const QList<int> markRoles{MarkRole, EditedRole, Qt::DecorationRole, Qt::ToolTipRole,
                                      Qt::ForegroundRole};
    return std::all_of(roles.cbegin(), roles.cend(),
                       [](int role) { return markRoles.contains(role); });
}
