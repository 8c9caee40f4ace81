// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <algorithm>

// One EEPROM block: its number, its bytes and its version.
struct EepromBlock {
    qint16 BlockId = 0;
    QByteArray Data;
    quint8 BlockVer = 0;

    friend bool operator==(const EepromBlock&, const EepromBlock&) = default;
};

// Block numbers from 5000 up live in the EEfull area, everything else in EElite.
constexpr qint16 FirstEEfullId = 5000;

constexpr bool IsEEfull(qint16 blockId) {
    return blockId >= FirstEEfullId;
}

inline QString AreaText(qint16 blockId) {
    return IsEEfull(blockId) ? QStringLiteral("EEfull") : QStringLiteral("EElite");
}

// Sorts by number; blocks of one number keep their order.
inline void SortByBlockId(QList<EepromBlock>::iterator first, QList<EepromBlock>::iterator last) {
    std::stable_sort(first, last, [](const EepromBlock& a, const EepromBlock& b) {
        return a.BlockId < b.BlockId;
    });
}

inline void SortByBlockId(QList<EepromBlock>& blocks) {
    SortByBlockId(blocks.begin(), blocks.end());
}

// The blocks' numbers, in their order.
inline QList<qint16> BlockIdsOf(const QList<EepromBlock>& blocks) {
    QList<qint16> ids;
    ids.reserve(blocks.size());
    for (const EepromBlock& block : blocks)
        ids.append(block.BlockId);
    return ids;
}

// "1 block", "300 blocks".
inline QString BlocksText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 block") : QStringLiteral("%1 blocks").arg(count);
}

// The position of the first item of each block number (blocks, description entries): where a
// number comes twice, the first one wins.
template <typename Item> QHash<qint16, int> FirstPositions(const QList<Item>& items) {
    QHash<qint16, int> first;
    first.reserve(items.size());
    // Backwards, so that the first item of a number is the one kept.
    for (int i = int(items.size()) - 1; i >= 0; --i)
        first.insert(items.at(i).BlockId, i);
    return first;
}

// Stores, block data and the description table are limited to signed 16-bit counts.
constexpr int MaxRecords = 32767;
constexpr int MaxBlockLength = 32767;
