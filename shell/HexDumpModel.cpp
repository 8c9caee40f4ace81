// SPDX-License-Identifier: GPL-3.0-or-later
#include "HexDumpModel.h"

#include "BlockComparison.h"
#include "EepromBlock.h"

#include <QBrush>
#include <QPalette>

#include <algorithm>

namespace {

// The cast keeps a byte above 0x7f from being read as a negative number: char(-1) becomes 255 and
// shows as "FF". The width of 2 with a zero fill turns 7 into "07".
QString HexByte(char byte) {
    return QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// The range runs from the space to '~'; 0x7f is a control character and stays out.
bool HexDumpModel::Printable(uchar byte) {
    return byte >= 0x20 && byte < 0x7f;
}

QColor HexDumpModel::MarkedColour() {
    return {255, 196, 140};
}

QString LongestBlockText() {
    return QStringLiteral("A block holds at most %1 bytes.").arg(MaxBlockLength);
}

// Replaces the bytes shown without ending the run of edits or dropping a half-typed byte, so an
// edit's own refresh does not interrupt the typing. The cursor is only pulled back if the new
// block is shorter.
void HexDumpModel::Show(const QByteArray& data, const QByteArray* other, const QString& otherName) {
    const int rowsBefore = rowCount();
    const bool wasShowing = m_showing;
    m_showing = true;
    // Going from 20 to 31 bytes keeps 2 lines (20 / 16 + 1 and 31 / 16 + 1), so no reset is
    // needed; 32 bytes make 3 lines and need one. The old count must be taken before m_data
    // changes.
    const bool sameShape = wasShowing && int(data.size() / BytesPerLine + 1) == rowsBefore;
    if (!sameShape)
        beginResetModel();
    m_data = data;
    // Kept apart from m_other, since an empty block to compare with is not the same as none.
    m_compared = other != nullptr;
    m_other = other ? *other : QByteArray();
    m_otherName = otherName;
    m_cursor = std::min(m_cursor, m_data.size());
    // The same number of lines keeps the scroll position: only the cells are redrawn.
    if (!sameShape)
        endResetModel();
    else
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void HexDumpModel::Clear() {
    beginResetModel();
    m_data.clear();
    m_other.clear();
    m_showing = false;
    m_compared = false;
    endResetModel();
    ResetCursor();
}

bool HexDumpModel::ByteMarked(qsizetype position) const {
    return m_compared && ByteDiffers(m_data, m_other, position);
}

// The position may lie outside the block: it is clamped, and the length itself is allowed as the
// place where new bytes are added. Without inText the cursor stays in its column.
void HexDumpModel::MoveCursor(qsizetype position, std::optional<bool> inText) {
    EndRun();
    const qsizetype from = m_cursor;
    m_cursor = std::clamp<qsizetype>(position, 0, m_data.size());
    m_halfByte = false;
    if (inText)
        m_inText = *inText;
    CursorMoved(from, m_cursor);
}

// Unlike MoveCursor this leaves the run open, so the next digit or character still counts as part
// of the same typing.
void HexDumpModel::PlaceCursor(qsizetype position, bool halfByte) {
    const qsizetype from = m_cursor;
    m_cursor = std::clamp<qsizetype>(position, 0, m_data.size());
    m_halfByte = halfByte;
    CursorMoved(from, m_cursor);
}

void HexDumpModel::ResetCursor() {
    EndRun();
    m_cursor = 0;
    m_inText = false;
    m_halfByte = false;
}

// A new number tells later edits apart from earlier ones. The half-typed byte is given up too: the
// next hex digit sets a high half again.
void HexDumpModel::EndRun() {
    ++m_run;
    m_halfByte = false;
}

// Both the line left and the line entered are redrawn, from the first byte to the text, because
// the cursor is drawn in both columns.
void HexDumpModel::CursorMoved(qsizetype from, qsizetype to) {
    for (const qsizetype position : {from, to}) {
        const int row = int(position / BytesPerLine);
        // The old position may be on a line that is gone, and with no block shown there are no
        // lines at all.
        if (row < rowCount())
            emit dataChanged(index(row, FirstByteColumn), index(row, TextColumn));
    }
}

// Works on a copy and leaves the model as it is; the change shows only once the keeper of the
// block passes the new bytes to Show. The length limit matters only at the end, where a byte is
// added rather than replaced.
HexDumpModel::Attempt HexDumpModel::Overwrite(quint8 byte, qsizetype nextCursor,
                                              bool halfByte) const {
    QByteArray data = m_data;
    if (m_cursor == data.size()) {
        if (data.size() >= MaxBlockLength)
            return {std::nullopt, LongestBlockText()};
        data.append(char(byte));
    } else {
        data[m_cursor] = char(byte);
    }
    return {Edit{data, nextCursor, halfByte}, {}};
}

// On 0x3C, typing A gives 0xAC with the cursor left in place and the half byte pending; typing 5
// then gives 0xA5 and moves on. After the last byte the old value counts as 0, so A adds 0xA0 and
// the second digit overwrites that new byte.
HexDumpModel::Attempt HexDumpModel::TypeHexDigit(int value) const {
    const quint8 old = m_cursor < m_data.size() ? quint8(m_data.at(m_cursor)) : 0;
    if (!m_halfByte)
        return Overwrite(quint8((value << 4) | (old & 0x0f)), m_cursor, true);
    return Overwrite(quint8((old & 0xf0) | value), m_cursor + 1, false);
}

HexDumpModel::Attempt HexDumpModel::TypeCharacter(char character) const {
    return Overwrite(quint8(character), m_cursor + 1, false);
}

HexDumpModel::Attempt HexDumpModel::InsertByte() const {
    if (m_data.size() >= MaxBlockLength)
        return {std::nullopt, LongestBlockText()};
    QByteArray data = m_data;
    // With the cursor after the last byte this adds the zero at the end.
    data.insert(m_cursor, '\0');
    return {Edit{data, m_cursor, false}, {}};
}

HexDumpModel::Attempt HexDumpModel::DeleteByte() const {
    if (m_cursor >= m_data.size())
        return {}; // nothing under the cursor
    QByteArray data = m_data;
    data.remove(m_cursor, 1);
    // After the last byte is removed the same cursor value equals the new length, which is still a
    // valid place.
    return {Edit{data, m_cursor, false}, {}};
}

qsizetype HexDumpModel::PositionAt(const QModelIndex& index) const {
    const int column = index.column();
    if (!index.isValid() || column < FirstByteColumn || column >= TextColumn)
        return -1;
    const qsizetype position = qsizetype(index.row()) * BytesPerLine + column - FirstByteColumn;
    return position <= m_data.size() ? position : -1;
}

QModelIndex HexDumpModel::ByteCell(qsizetype position) const {
    return index(int(position / BytesPerLine), FirstByteColumn + int(position % BytesPerLine));
}

int HexDumpModel::rowCount(const QModelIndex& parent) const {
    // One line more when the last is full: the cell after the last byte takes new bytes.
    return parent.isValid() || !m_showing ? 0 : int(m_data.size() / BytesPerLine + 1);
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
        // The cell after the last byte has a position but no byte to read, so it stays empty.
        return position < m_data.size() ? ByteData(position, role) : QVariant();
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

QVariant HexDumpModel::ByteData(qsizetype position, int role) const {
    switch (role) {
    case Qt::DisplayRole:
        return HexByte(m_data.at(position));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignCenter);
    case DiffersRole:
        return ByteMarked(position);
    case Qt::BackgroundRole:
        return ByteMarked(position) ? QVariant(QBrush(MarkedColour())) : QVariant();
    case Qt::ToolTipRole: {
        if (!ByteMarked(position))
            return {};
        const QString there = position < m_other.size()
                                  ? HexByte(m_other.at(position)) + QStringLiteral(" in the ")
                                  : QStringLiteral("beyond the end of the block in the ");
        // All three texts go into one arg call, so a percent sign in the list's name is not taken
        // for a place to fill.
        return QStringLiteral("%1 here, %2%3")
            .arg(HexByte(m_data.at(position)), there, m_otherName);
    }
    }
    return {};
}

// Starts from a line of dots and puts in the characters that can be shown. DumpDelegate paints
// this column from the bytes itself, so the string serves other readers of the display role.
QString HexDumpModel::LineText(int row) const {
    const QByteArray line = m_data.mid(qsizetype(row) * BytesPerLine, BytesPerLine);
    QString text(line.size(), QLatin1Char('.'));
    for (qsizetype i = 0; i < line.size(); ++i) {
        const uchar byte = uchar(line.at(i));
        if (Printable(byte))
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
    // Byte columns are numbered from 0 to F, the last hex digit of the offset of the bytes below
    // them.
    return QStringLiteral("%1").arg(section - FirstByteColumn, 0, 16).toUpper();
}
