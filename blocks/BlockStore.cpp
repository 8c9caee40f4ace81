// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockStore.h"

// Keeps blocks in positional order and answers look-ups by number from a hash that FindFirst fills
// when it first runs after a change. Edits that may alter which position comes first for a number
// drop that hash. Append and a Set that keeps the number leave it valid, so runs of them cost no
// rebuild.
void BlockStore::Clear() {
    m_blocks.clear();
    InvalidateIndex();
}

int BlockStore::Append(const EepromBlock& block) {
    m_blocks.append(block);
    const int position = int(m_blocks.size()) - 1;
    // A number already listed keeps its smaller position. An invalid index is left alone, since
    // FindFirst rebuilds it whole from m_blocks.
    if (m_indexValid && !m_firstPosition.contains(block.BlockId))
        m_firstPosition.insert(block.BlockId, position);
    return position;
}

void BlockStore::Set(int position, const EepromBlock& block) {
    if (m_blocks.at(position).BlockId != block.BlockId)
        InvalidateIndex();
    m_blocks[position] = block;
}

void BlockStore::RemovePositions(const QList<int>& ascendingPositions) {
    if (ascendingPositions.isEmpty())
        return;
    QList<EepromBlock> kept;
    kept.reserve(m_blocks.size() - ascendingPositions.size());
    auto next = ascendingPositions.cbegin();
    for (int i = 0; i < m_blocks.size(); ++i) {
        if (next != ascendingPositions.cend() && *next == i) {
            ++next;
            continue;
        }
        kept.append(std::move(m_blocks[i]));
    }
    m_blocks = std::move(kept);
    InvalidateIndex();
}

void BlockStore::Replace(QList<EepromBlock> blocks) {
    m_blocks = std::move(blocks);
    InvalidateIndex();
}

void BlockStore::SortById() {
    SortByBlockId(m_blocks);
    InvalidateIndex();
}

int BlockStore::FindFirst(qint16 blockId) const {
    if (!m_indexValid) {
        m_firstPosition = FirstPositions(m_blocks);
        m_indexValid = true;
    }
    return m_firstPosition.value(blockId, -1);
}
