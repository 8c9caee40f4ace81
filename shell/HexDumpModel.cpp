#include "HexDumpModel.h"

#include "BlockComparison.h"

#include <QBrush>
#include <QColor>
#include <QPalette>

namespace {

QString HexByte(char byte) {
    return QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
}

const QColor MarkedByte(255, 196, 140);

} // namespace

void HexDumpModel::Show(const QByteArray& data, const QByteArray* other, const QString& otherName) {
    const bool sameShape = data.size() == m_data.size();
    if (!sameShape)
        beginResetModel();
    m_data = data;
    m_compared = other != nullptr;
    m_other = other ? *other : QByteArray();
    m_otherName = otherName;
    // The same number of lines keeps the scroll position: only the cells are redrawn.
    if (!sameShape)
        endResetModel();
    else if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void HexDumpModel::Clear() {
    beginResetModel();
    m_data.clear();
    m_other.clear();
    m_compared = false;
    endResetModel();
}

bool HexDumpModel::ByteMarked(qsizetype position) const {
    return m_compared && ByteDiffers(m_data, m_other, position);
}

int HexDumpModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int((m_data.size() + BytesPerLine - 1) / BytesPerLine);
}

int HexDumpModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HexDumpModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int column = index.column();
    if (column >= FirstByteColumn && column < TextColumn) {
        const qsizetype position = qsizetype(index.row()) * BytesPerLine + column - FirstByteColumn;
        return position < m_data.size() ? ByteCell(position, role) : QVariant();
    }
    if (role == Qt::DisplayRole && column == OffsetColumn)
        return QStringLiteral("%1")
            .arg(index.row() * BytesPerLine, 4, 16, QLatin1Char('0'))
            .toUpper();
    if (role == Qt::DisplayRole && column == TextColumn)
        return LineText(index.row());
    if (role == Qt::TextAlignmentRole && column == TextColumn)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole && column == OffsetColumn)
        return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
    return {};
}

QVariant HexDumpModel::ByteCell(qsizetype position, int role) const {
    switch (role) {
    case Qt::DisplayRole:
        return HexByte(m_data.at(position));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignCenter);
    case DiffersRole:
        return ByteMarked(position);
    case Qt::BackgroundRole:
        return ByteMarked(position) ? QVariant(QBrush(MarkedByte)) : QVariant();
    case Qt::ToolTipRole: {
        if (!ByteMarked(position))
            return {};
        const QString there = position < m_other.size()
                                  ? HexByte(m_other.at(position)) + QStringLiteral(" in the ")
                                  : QStringLiteral("beyond the end of the block in the ");
        return QStringLiteral("%1 here, %2%3")
            .arg(HexByte(m_data.at(position)), there, m_otherName);
    }
    }
    return {};
}

QString HexDumpModel::LineText(int row) const {
    const QByteArray line = m_data.mid(qsizetype(row) * BytesPerLine, BytesPerLine);
    QString text(line.size(), QLatin1Char('.'));
    for (qsizetype i = 0; i < line.size(); ++i) {
        const uchar byte = uchar(line.at(i));
        if (byte >= 0x20 && byte < 0x7f)
            text[i] = QLatin1Char(char(byte));
    }
    return text;
}

QVariant HexDumpModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((section == TextColumn ? Qt::AlignLeft : Qt::AlignHCenter) |
                                   Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    if (section == OffsetColumn)
        return QStringLiteral("Offset");
    if (section == TextColumn)
        return QStringLiteral("Text");
    return QStringLiteral("%1").arg(section - FirstByteColumn, 0, 16).toUpper();
}
