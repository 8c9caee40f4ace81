// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QColor>

#include <optional>

// A block's bytes as a hex dump: the offset, 16 bytes a line in hex, and their printable
// characters. When another block is given to compare with, the bytes that differ from it
// (or that it lacks) are marked. Cells are made when drawn, so long blocks cost nothing.
// A cursor stands on one byte, or just after the last one, in the hex or the text column;
// the edits typed there are proposed here and made by whoever keeps the block.
class HexDumpModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int BytesPerLine = 16;
    enum Column { OffsetColumn = 0, FirstByteColumn = 1, TextColumn = 17, ColumnCount = 18 };
    // True on byte cells whose byte differs from the block compared with.
    static constexpr int DiffersRole = Qt::UserRole + 1;
    static QColor MarkedColour();
    // The bytes the text column shows as themselves, and takes when typed.
    static bool Printable(uchar byte);

    // The bytes an edit would make and where the cursor goes then.
    struct Edit {
        QByteArray Data;
        qsizetype Cursor = 0;
        bool HalfByte = false; // the first hex digit of the byte typed, the second awaited
    };
    // An edit, or none; then Refusal says why, or is empty when there was nothing to do.
    struct Attempt {
        std::optional<Edit> Made;
        QString Refusal;
    };

    using QAbstractTableModel::QAbstractTableModel;

    // other: the bytes to compare with, or null; otherName names their list in tool tips.
    // The cursor stays where it was, within the new length.
    void Show(const QByteArray& data, const QByteArray* other, const QString& otherName);
    void Clear();
    bool Showing() const { return m_showing; }
    const QByteArray& Bytes() const { return m_data; }

    bool ByteMarked(qsizetype position) const;

    // --- The cursor, from 0 to the length ---
    qsizetype Cursor() const { return m_cursor; }
    bool InText() const { return m_inText; }
    bool HalfByte() const { return m_halfByte; }
    // Moved by the user: ends the run of edits.
    void MoveCursor(qsizetype position, std::optional<bool> inText = std::nullopt);
    // Where an edit left it.
    void PlaceCursor(qsizetype position, bool halfByte);
    // Back to the first byte in the hex column (another block is shown).
    void ResetCursor();
    // Edits typed without moving the cursor in between belong to one run, one undo step.
    int Run() const { return m_run; }
    void EndRun();

    // --- Edits at the cursor ---
    // Hex digit 0 to 15: the first sets the byte's high half, the second its low half and
    // moves on; after the last byte it adds one.
    Attempt TypeHexDigit(int value) const;
    // A printable character becomes the byte under the cursor (or a new one at the end).
    Attempt TypeCharacter(char character) const;
    // A zero byte before the cursor, which stays on it.
    Attempt InsertByte() const;
    // Removes the byte under the cursor.
    Attempt DeleteByte() const;

    // The byte position of a byte cell, or -1 (the cell after the last byte is the length).
    qsizetype PositionAt(const QModelIndex& index) const;
    QModelIndex ByteCell(qsizetype position) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVariant ByteData(qsizetype position, int role) const;
    QString LineText(int row) const;
    Attempt Overwrite(quint8 byte, qsizetype nextCursor, bool halfByte) const;
    void CursorMoved(qsizetype from, qsizetype to);

    QByteArray m_data;
    QByteArray m_other;
    bool m_showing = false;
    bool m_compared = false;
    QString m_otherName;
    qsizetype m_cursor = 0;
    bool m_inText = false;
    bool m_halfByte = false;
    int m_run = 0;
};

// The message for an edit past the longest block.
QString LongestBlockText();
