#pragma once

#include <QAbstractTableModel>
#include <QByteArray>

// A block's bytes as a hex dump: the offset, 16 bytes a line in hex, and their printable
// characters. When another block is given to compare with, the bytes that differ from it
// (or that it lacks) are marked. Cells are made when drawn, so long blocks cost nothing.
class HexDumpModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int BytesPerLine = 16;
    enum Column { OffsetColumn = 0, FirstByteColumn = 1, TextColumn = 17, ColumnCount = 18 };
    // True on byte cells whose byte differs from the block compared with.
    static constexpr int DiffersRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    // other: the bytes to compare with, or null; otherName names their list in tool tips.
    void Show(const QByteArray& data, const QByteArray* other, const QString& otherName);
    void Clear();

    bool ByteMarked(qsizetype position) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVariant ByteCell(qsizetype position, int role) const;
    QString LineText(int row) const;

    QByteArray m_data;
    QByteArray m_other;
    bool m_compared = false;
    QString m_otherName;
};
