// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"

#include <QHash>
#include <QList>

// An ordered sequence of blocks, positions 0 to Count() - 1 (row k of a list is record k).
// Look-ups by number go through an index that is rebuilt lazily after changes.
class BlockStore {
public:
    int Count() const { return int(m_blocks.size()); }
    bool IsEmpty() const { return m_blocks.isEmpty(); }
    const EepromBlock& At(int position) const { return m_blocks.at(position); }
    const QList<EepromBlock>& Blocks() const { return m_blocks; }

    void Clear();
    // Adds a block at the end; returns its position.
    int Append(const EepromBlock& block);
    void Set(int position, const EepromBlock& block);
    // Removes every listed position (ascending, no duplicates) in one pass.
    void RemovePositions(const QList<int>& ascendingPositions);
    void Replace(QList<EepromBlock> blocks);
    // Stable sort by BlockId.
    void SortById();

    // Position of the first block with this number, or -1.
    int FindFirst(qint16 blockId) const;

private:
    void InvalidateIndex() { m_indexValid = false; }

    QList<EepromBlock> m_blocks;
    mutable QHash<qint16, int> m_firstPosition;
    mutable bool m_indexValid = false;
};
