// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"

#include <QList>

// Same number assumed: the same version and the same bytes.
bool SameContent(const EepromBlock& a, const EepromBlock& b);

// How two blocks of one number differ.
struct BlockDifference {
    // Bytes that differ over the common length, plus the bytes only one of them has.
    int DifferingBytes = 0;
    bool VersionDiffers = false;
    bool LengthDiffers = false;

    bool Identical() const { return DifferingBytes == 0 && !VersionDiffers; }
};

BlockDifference CompareBlocks(const EepromBlock& a, const EepromBlock& b);

// True when byte position differs between the two data, also when only one holds it.
inline bool ByteDiffers(const QByteArray& data, const QByteArray& other, qsizetype position) {
    return position >= other.size() || position >= data.size() ||
           data.at(position) != other.at(position);
}

// One block number of two block sets.
struct NumberComparison {
    enum class State { OnlyInA, OnlyInB, Identical, Different };

    qint16 BlockId = 0;
    State Outcome = State::Identical;
    BlockDifference Difference; // when both hold the number
    quint8 VersionA = 0;        // when A holds it
    quint8 VersionB = 0;        // when B holds it
    qsizetype LengthA = 0;
    qsizetype LengthB = 0;
};

// Every number of either set, ascending; a set holding a number twice is compared by its
// first block of that number, as the lists' look-ups do.
QList<NumberComparison> CompareBlockSets(const QList<EepromBlock>& a, const QList<EepromBlock>& b);
