// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"
#include "KeptBlocks.h"
#include "Transfers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The decisions of a write that need no phone: what is refused, what the shorter way writes,
// how a block read back is compared, and the questions' texts.

inline const QString EmptyListRefusal =
    QStringLiteral("The phone's list is empty: writing it would only erase the phone.");

// Why the write must not start: a full write of no block, a block numbered below 0 (a full read
// never asks for one, so it could be neither backed up nor found again), or a block that the
// write commands cannot carry.
struct Refusal {
    QString Text; // empty: the write may start
    // The blocks numbered below 0 that the text names: the front end says how to leave them out.
    QList<qint16> BelowZero;

    bool Refused() const { return !Text.isEmpty(); }
};
Refusal WriteRefusal(WriteMode mode, const QList<EepromBlock>& blocks);

// "block 6", "blocks 6 and 9", "blocks 1, 2, 3, 4, 5 and 7 more".
QString NumbersText(const QList<qint16>& blockIds);

// The block of each number that the phone keeps after writing these in order (the last one),
// in the order of those last ones.
QList<EepromBlock> LastOfEachNumber(const QList<EepromBlock>& blocks);

// A full write onto a phone whose blocks are known.
struct ShorterWay {
    // Every block the phone holds is in the list: writing the changed ones leaves the phone
    // holding exactly the list, without an erase.
    bool Possible = false;
    QList<EepromBlock> Changed; // new to the phone or different there, in store order
    int Differing = 0;          // of Changed, the numbers that the phone holds in another form
    int Unchanged = 0;          // blocks of the list that the phone already holds as they are
    QList<qint16> NotInList;    // the phone's blocks that only an erase removes
};
ShorterWay FindShorterWay(const QList<EepromBlock>& phone, const QList<EepromBlock>& list);

// What a block that a write sends changes in the phone.
enum class BlockChange {
    New,            // the phone has no block of its number
    Data,           // its data differ (in length or in a byte), its version is the same
    Version,        // only its version differs
    DataAndVersion, // both
    Same,           // the phone holds it as it is: sent all the same (after an erase, or listed)
    Unknown,        // the phone's block of its number was not read
};
// The change the block makes to a phone holding these blocks.
BlockChange ChangeOf(const EepromBlock& block, const KeptBlocks& phone);

struct PlannedBlock {
    EepromBlock Block;
    BlockChange Change = BlockChange::Unknown;
};

// What a write sends, decided before its first write request.
struct WritePlan {
    WriteMode Mode = WriteMode::All;
    bool Erase = false;         // a full write that erases first and sends every block
    QList<PlannedBlock> Blocks; // sent in this order
    // A full write without an erase: the blocks of the list that the phone already holds as
    // they are, which are not sent.
    int Unchanged = 0;
    QList<qint16> Removed; // an erase: the phone's blocks that the list lacks, which it removes
    int BackupCount = 0;   // the phone's blocks that the backup saves before a block is sent
    bool Verify = true;

    QList<EepromBlock> BlocksSent() const;
    // The blocks read back after the write: one per number sent, 0 without a verify.
    int ToVerify() const;
};

// How a block read back differs from the one written.
struct BlockMismatch {
    EepromBlock Written;
    std::optional<EepromBlock> Read; // nothing: the phone has no block of the number

    bool NumberDiffers() const { return Read && Read->BlockId != Written.BlockId; }
    bool LengthDiffers() const { return Read && Read->Data.size() != Written.Data.size(); }
    bool VersionDiffers() const { return Read && Read->BlockVer != Written.BlockVer; }
    // The first position where the data differ over their common length.
    std::optional<qsizetype> DataDiffersAt() const;
};
// Nothing when the block read back is the same in number, length, version and every byte.
std::optional<BlockMismatch> CompareReadBack(const EepromBlock& written,
                                             const std::optional<EepromBlock>& read);
// The mismatch as one line: "Block 52: missing in the phone".
QString MismatchText(const BlockMismatch& mismatch);

// A question of the write with its answers and the one that is the default.
struct WriteChoice {
    QString Text;
    QString Detail; // a second paragraph, may be empty
    QStringList Answers;
    int DefaultAnswer = 0;
};

// "Erase the phone's EEPROM and write the 300 blocks of the phone's list?"
QString EraseQuestion(int listCount);
// The same once the phone's blocks are known (Yes/No, No the default): the blocks that only
// the erase removes, and where the backup of the phone's blocks is (empty: none was kept).
QString EraseQuestion(int phoneCount, const QList<qint16>& notInList, int listCount,
                      const QString& backupFile);
// The erase question when the phone's blocks are not known (known: how many of them this
// session has read): read them into a backup first, write without a backup, or cancel, the
// default.
WriteChoice BackupChoice(int listCount, int known = 0);
// The shorter way or the erase: write the changed blocks (the default), erase and write all, or
// cancel.
WriteChoice WayChoice(int phoneCount, int listCount, const ShorterWay& way);
