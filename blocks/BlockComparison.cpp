// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockComparison.h"

#include <QHash>

#include <algorithm>

// Compares blocks singly and in sets. The two functions for single blocks ignore the block number
// and agree with each other: SameContent is true exactly when CompareBlocks gives a result that is
// Identical(), since a difference in length always counts as differing bytes. CompareBlockSets
// pairs the blocks of two lists by number and leaves each pair to CompareBlocks.
bool SameContent(const EepromBlock& a, const EepromBlock& b) {
    return a.BlockVer == b.BlockVer && a.Data == b.Data;
}

BlockDifference CompareBlocks(const EepromBlock& a, const EepromBlock& b) {
    BlockDifference difference;
    difference.VersionDiffers = a.BlockVer != b.BlockVer;
    difference.LengthDiffers = a.Data.size() != b.Data.size();
    const qsizetype common = std::min(a.Data.size(), b.Data.size());
    const char* x = a.Data.constData();
    const char* y = b.Data.constData();
    // Starts with the bytes only the longer block has. Lengths 5 and 3 with one difference in the
    // first three bytes give 2 + 1 = 3.
    int differing = int(std::max(a.Data.size(), b.Data.size()) - common);
    for (qsizetype i = 0; i < common; ++i)
        differing += x[i] != y[i];
    difference.DifferingBytes = differing;
    return difference;
}

QList<NumberComparison> CompareBlockSets(const QList<EepromBlock>& a, const QList<EepromBlock>& b) {
    const QHash<qint16, int> inA = FirstPositions(a);
    const QHash<qint16, int> inB = FirstPositions(b);
    // Keys of a hash are unique, and only numbers missing from A are added from B, so no number
    // appears twice.
    QList<qint16> numbers = inA.keys();
    for (auto it = inB.cbegin(); it != inB.cend(); ++it) {
        if (!inA.contains(it.key()))
            numbers.append(it.key());
    }
    // A hash has no order of its own; the ascending result comes from this sort.
    std::sort(numbers.begin(), numbers.end());

    using State = NumberComparison::State;
    QList<NumberComparison> result;
    result.reserve(numbers.size());
    for (const qint16 number : numbers) {
        NumberComparison row;
        row.BlockId = number;
        // Points into the caller's list, which stays unchanged here; null means the set lacks the
        // number.
        const EepromBlock* blockA = inA.contains(number) ? &a.at(inA.value(number)) : nullptr;
        const EepromBlock* blockB = inB.contains(number) ? &b.at(inB.value(number)) : nullptr;
        if (blockA) {
            row.VersionA = blockA->BlockVer;
            row.LengthA = blockA->Data.size();
        }
        if (blockB) {
            row.VersionB = blockB->BlockVer;
            row.LengthB = blockB->Data.size();
        }
        // Each number came from at least one set, so when B lacks it A has it, and the last branch
        // has both.
        if (!blockB) {
            row.Outcome = State::OnlyInA;
        } else if (!blockA) {
            row.Outcome = State::OnlyInB;
        } else {
            row.Difference = CompareBlocks(*blockA, *blockB);
            row.Outcome = row.Difference.Identical() ? State::Identical : State::Different;
        }
        result.append(row);
    }
    return result;
}
