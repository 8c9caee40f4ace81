// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"

#include <QList>

#include <functional>
#include <optional>

class PhoneLink;

// What the caller of a transfer sees and decides while it runs.
struct TransferHooks {
    // How far the transfer is: value of maximum (both counts of numbers or entries).
    std::function<void(int value, int maximum)> Progress;
    // Looked at after each block (and after the garbage collection of a write).
    std::function<bool()> ShouldStop;
    // Each block found by a read, or written, as soon as it is.
    std::function<void(const EepromBlock& block)> BlockDone;
};

enum class TransferEnd {
    Finished,
    Stopped,   // ShouldStop said so; the progress was set back to 0
    Cancelled, // the block handler of a selected read asked to leave the loop
};

struct FullReadResult {
    TransferEnd End = TransferEnd::Finished;
    QList<EepromBlock> Blocks; // ascending numbers; empty after a stop
};

// Every number from 0 to the highest EElite number, then from 5000 to the highest EEfull
// number, each range on its own. Blocks the phone lacks are left out. Confirmed as the link
// says (ReadConfirmedBlock()), the highest numbers too; blocks read once before the command's
// first retry are confirmed at the end.
FullReadResult ReadAllPhoneBlocks(PhoneLink& link, const TransferHooks& hooks);

enum class ReadVerdict { Continue, Cancel };

// Called for entry `entry` of a selected read with the block read, or nothing when the phone
// has no block of that number. The caller updates its own store and asks its own questions.
using BlockReadHandler =
    std::function<ReadVerdict(int entry, qint16 blockId, const std::optional<EepromBlock>& read)>;

// Whether the blocks read are confirmed as the link says, or read once because the caller
// compares them with what they must be anyway (a verify).
enum class Confirmation { AsTheLinkSays, ComparedByCaller };

// Reads the listed numbers in order; the progress counts entries. Confirmed as a full read is:
// an entry read once before the command's first retry is read again at the end, and when its
// data was wrong, onBlock is called once more with the block put right, to replace the first
// (a block first found and then missing, or the other way, fails with ReadsDisagree).
TransferEnd ReadSelectedPhoneBlocks(PhoneLink& link, const QList<qint16>& blockIds,
                                    const BlockReadHandler& onBlock, const TransferHooks& hooks,
                                    Confirmation confirmation = Confirmation::AsTheLinkSays);

enum class WriteMode {
    All,      // erase first, then every entry
    Selected, // no erase; entries the caller does not hand out are passed over
};

// Asked for entry `position` when the loop reaches it: the block to write, or nothing.
using BlockToWrite = std::function<std::optional<EepromBlock>(int position)>;

// How far a write came, kept up to date as it runs, so that it still tells after a LinkError.
struct WriteProgress {
    bool Erased = false; // the EraseEEPQuery went out (the phone may be erased even if it failed)
    int Written = 0;     // blocks whose WBlockOKQuery was answered
    // The block whose WBlockInfoQuery went out but whose WBlockOKQuery did not pass: the phone
    // may hold it in part, or whole.
    std::optional<qint16> InPart;
};

// CollectEEFULLGarbageQuery, EraseEEPQuery for WriteMode::All, then positions 0 to count - 1.
TransferEnd WritePhoneBlocks(PhoneLink& link, WriteMode mode, int count,
                             const BlockToWrite& blockAt, const TransferHooks& hooks,
                             WriteProgress* progress = nullptr);
