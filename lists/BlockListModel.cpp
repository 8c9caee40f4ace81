#include "BlockListModel.h"

#include "BlockDescriptions.h"

QString IdText(qint16 blockId) {
    const QString number = QString::number(blockId);
    return blockId >= 0 ? QLatin1Char(' ') + number : number;
}

QString NumberText(qint16 blockId) {
    return QString::number(blockId);
}

void QuickSortBlocks(int low, int high, QList<EepromBlock>& blocks) {
    if (low >= high)
        return;
    SortByBlockId(blocks.begin() + low, blocks.begin() + high + 1);
}

BlockListModel::BlockListModel(const BlockDescriptions* descriptions, QObject* parent)
    : QAbstractTableModel(parent), m_descriptions(descriptions) {}

int BlockListModel::rowCount(const QModelIndex& parent) const {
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

QVariant BlockListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_store.Count())
        return {};
    if (role == Qt::DisplayRole)
        return CellText(m_store.At(index.row()), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(index.column()));
    if (index.column() == IdColumn)
        return MarkData(index.row(), role);
    return {};
}

QVariant BlockListModel::MarkData(int row, int role) const {
    if (!m_markOf)
        return {};
    const int mark = int(m_markOf(row));
    switch (role) {
    case MarkRole:
        return mark;
    case Qt::DecorationRole:
        return m_markDecorations.value(mark);
    case Qt::ToolTipRole:
        return m_markToolTips.value(mark);
    }
    return {};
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
    beginInsertRows({}, position, position);
    m_store.Append(block);
    endInsertRows();
    return position;
}

void BlockListModel::Overwrite(int position, const EepromBlock& block) {
    m_store.Set(position, block);
    emit dataChanged(index(position, 0), index(position, ColumnCount - 1));
}

void BlockListModel::RemovePositions(const QList<int>& ascendingPositions) {
    if (ascendingPositions.isEmpty())
        return;
    // One reset instead of a signal per row keeps large scattered deletes quick.
    beginResetModel();
    m_store.RemovePositions(ascendingPositions);
    endResetModel();
}

void BlockListModel::ReplaceAll(QList<EepromBlock> blocks) {
    beginResetModel();
    m_store.Replace(std::move(blocks));
    endResetModel();
}

void BlockListModel::SortById() {
    QList<EepromBlock> blocks = m_store.Blocks();
    QuickSortBlocks(0, blocks.size() - 1, blocks);
    ReplaceAll(std::move(blocks));
}

void BlockListModel::SetMarkSource(std::function<RowMark(int row)> markOf) {
    m_markOf = std::move(markOf);
    MarksChanged(0, rowCount() - 1);
}

void BlockListModel::SetMarkLooks(QList<QVariant> decorations, QStringList toolTips) {
    m_markDecorations = std::move(decorations);
    m_markToolTips = std::move(toolTips);
    MarksChanged(0, rowCount() - 1);
}

void BlockListModel::MarksChanged(int first, int last) {
    if (first > last)
        return;
    emit dataChanged(index(first, IdColumn), index(last, IdColumn),
                     {MarkRole, Qt::DecorationRole, Qt::ToolTipRole});
}
