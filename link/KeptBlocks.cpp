// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeptBlocks.h"

// Holds blocks by number in a map where an empty entry records a block the phone is known to lack,
// until a complete read makes such entries unnecessary.
void KeptBlocks::KeepFullRead(const QList<EepromBlock>& blocks) {
    m_known.clear();
    for (const EepromBlock& block : blocks)
        m_known.insert(block.BlockId, block);
    m_complete = true;
}

void KeptBlocks::KeepRead(qint16 blockId, const std::optional<EepromBlock>& block) {
    if (block || !m_complete)
        m_known.insert(blockId, block);
    else
        m_known.remove(blockId); // complete: a number not held is one the phone lacks
}

void KeptBlocks::Forget() {
    m_known.clear();
    m_complete = false;
}

bool KeptBlocks::Knows(qint16 blockId) const {
    return m_complete || m_known.contains(blockId);
}

std::optional<EepromBlock> KeptBlocks::Find(qint16 blockId) const {
    // Gives nothing both for a block known to be lacking and for an unknown one; Knows tells them
    // apart.
    return m_known.value(blockId, std::nullopt);
}

QList<EepromBlock> KeptBlocks::Blocks() const {
    QList<EepromBlock> blocks;
    for (const std::optional<EepromBlock>& block : m_known) {
        if (block)
            blocks.append(*block);
    }
    return blocks;
}
