// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"

#include <QList>
#include <QMap>

#include <optional>

// What this service session knows the phone to hold: the blocks of its last reads. Complete
// after a full read (or a backup read) that ran to its end: then every number not held is one
// the phone lacks. A write makes it unknown until the write is verified.
class KeptBlocks {
public:
    // A full read that ran to its end: every block the phone holds, nothing else.
    void KeepFullRead(const QList<EepromBlock>& blocks);
    // One number of a selected read (or of a verified write): the block, or nothing when the
    // phone has no block of that number.
    void KeepRead(qint16 blockId, const std::optional<EepromBlock>& block);
    void Forget();

    bool IsComplete() const { return m_complete; }
    bool IsEmpty() const { return !m_complete && m_known.isEmpty(); }
    // True when the phone's block of this number, or its lack, is known.
    bool Knows(qint16 blockId) const;
    // The phone's block of this number, when it is known to hold one.
    std::optional<EepromBlock> Find(qint16 blockId) const;
    // Every block known to be in the phone, by ascending number.
    QList<EepromBlock> Blocks() const;

private:
    QMap<qint16, std::optional<EepromBlock>> m_known;
    bool m_complete = false;
};
