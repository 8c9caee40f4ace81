// SPDX-License-Identifier: GPL-3.0-or-later
#include "Transfers.h"

#include "BlockCommands.h"
#include "Frames.h"
#include "PhoneLink.h"

namespace {
void Report(const TransferHooks& hooks, int value, int maximum) {
    if (hooks.Progress)
        hooks.Progress(value, maximum);
}

void Done(const TransferHooks& hooks, const EepromBlock& block) {
    if (hooks.BlockDone)
        hooks.BlockDone(block);
}

// On a stop the progress goes back to 0 here, so the callers only have to return.
bool StopAsked(const TransferHooks& hooks, int maximum) {
    if (!hooks.ShouldStop || !hooks.ShouldStop())
        return false;
    Report(hooks, 0, maximum);
    return true;
}

// A read the link took on one reply, before the command's first retry. The frame check may
// have passed it spoiled; once a retry has shown that the line spoils bytes, it is confirmed
// too, at the end of the transfer.
struct EarlierRead {
    int Entry;
    qint16 Number;
    std::optional<EepromBlock> Read;
};

// Called right after a read, while the link's state still tells whether that read was confirmed. A
// missing block is noted too, as an empty Read, because "missing" may be the wrong answer as well.
void NoteIfEarlier(PhoneLink& link, QList<EarlierRead>& earlier, int entry, qint16 number,
                   const std::optional<EepromBlock>& read) {
    // ReadConfirmedBlock() confirms when the link does so after its first read.
    if (!link.ConfirmsReads())
        earlier.append({entry, number, read});
}

// Hands each earlier read that confirmation put right to `corrected`; false after a stop.
template <typename Corrected>
bool ConfirmEarlierReads(PhoneLink& link, const QList<EarlierRead>& earlier,
                         const TransferHooks& hooks, int total, const Corrected& corrected) {
    // While the link does not confirm reads, no retry has cast doubt on the single reads, so they
    // stand and cost no second pass.
    if (earlier.isEmpty() || !link.ConfirmsReads())
        return true;
    link.TraceNote(Queries::BlockInfoQuery,
                   QStringLiteral("a retry: the %1 blocks read before it are read once more")
                       .arg(earlier.size()));
    for (const EarlierRead& read : earlier) {
        const std::optional<EepromBlock> confirmed =
            ConfirmEarlierRead(link, read.Number, read.Read);
        // Compared as optionals, so a block that appeared or vanished counts as a change just as
        // different data do.
        if (confirmed != read.Read)
            corrected(read, confirmed);
        if (StopAsked(hooks, total))
            return false;
    }
    return true;
}

struct NumberRange {
    int First;
    int Last; // below First when empty
    // From 5000 to 812 gives -4187, held at 0, so an empty range adds nothing to the total.
    int Size() const { return qMax(0, Last - First + 1); }
};
} // namespace

FullReadResult ReadAllPhoneBlocks(PhoneLink& link, const TransferHooks& hooks) {
    // A wrong highest number would leave blocks out without a word.
    const int highestLite = ConfirmedMaxBlockId(link, false);
    const int highestFull = ConfirmedMaxBlockId(link, true);
    // A phone without EEfull blocks reports a number below 5000: its range is empty.
    const NumberRange ranges[] = {{0, qMin(highestLite, FirstEEfullId - 1)},
                                  {FirstEEfullId, highestFull}};
    // Both ranges count in one total, for a single progress: highest numbers 300 and 5010 give 301
    // + 11 = 312.
    const int total = ranges[0].Size() + ranges[1].Size();
    FullReadResult result;
    int done = 0;
    Report(hooks, 0, total);
    QList<EarlierRead> earlier;
    for (const NumberRange& range : ranges) {
        for (int number = range.First; number <= range.Last; ++number) {
            std::optional<EepromBlock> block = ReadConfirmedBlock(link, qint16(number));
            // Must come before the move below: the note keeps its own copy of the block, which the
            // confirmation compares against later. At this point done is still the entry's index,
            // as it is raised only afterwards.
            NoteIfEarlier(link, earlier, done, qint16(number), block);
            if (block) {
                Done(hooks, *block);
                result.Blocks.append(std::move(*block));
            }
            Report(hooks, ++done, total);
            if (StopAsked(hooks, total))
                return {TransferEnd::Stopped, {}};
        }
    }
    bool resort = false;
    // Takes out the old block before adding the new one, so the number is not in the result twice.
    // A removal alone keeps the order; only a block appended at the end calls for sorting.
    const auto putRight = [&](const EarlierRead& read, const std::optional<EepromBlock>& block) {
        result.Blocks.removeIf([&](const EepromBlock& b) { return b.BlockId == read.Number; });
        if (block) {
            result.Blocks.append(*block);
            resort = true;
        }
    };
    if (!ConfirmEarlierReads(link, earlier, hooks, total, putRight))
        return {TransferEnd::Stopped, {}};
    if (resort)
        SortByBlockId(result.Blocks);
    return result;
}

TransferEnd ReadSelectedPhoneBlocks(PhoneLink& link, const QList<qint16>& blockIds,
                                    const BlockReadHandler& onBlock, const TransferHooks& hooks,
                                    Confirmation confirmation) {
    const int total = int(blockIds.size());
    Report(hooks, 0, total);
    QList<EarlierRead> earlier;
    for (int entry = 0; entry < total; ++entry) {
        const qint16 number = blockIds[entry];
        std::optional<EepromBlock> read;
        if (confirmation == Confirmation::AsTheLinkSays) {
            read = ReadConfirmedBlock(link, number);
            NoteIfEarlier(link, earlier, entry, number, read);
        } else {
            // Read once and not noted, so the list of earlier reads stays empty and the
            // confirmation at the end returns at once.
            read = ReadPhoneBlock(link, number);
        }
        if (read)
            Done(hooks, *read);
        // The handler is asked before the progress and the stop, so a cancel wins over a stop and
        // leaves the progress where the entry before put it.
        if (onBlock && onBlock(entry, number, read) == ReadVerdict::Cancel)
            return TransferEnd::Cancelled;
        Report(hooks, entry + 1, total);
        if (StopAsked(hooks, total))
            return TransferEnd::Stopped;
    }
    // The entry's index goes back to the handler, so that it can replace the right one even when a
    // number is listed twice. The handler's answer is not used in this second round.
    const auto putRight = [&](const EarlierRead& read, const std::optional<EepromBlock>& block) {
        // The caller has asked its questions about a missing block already.
        if (read.Read.has_value() != block.has_value())
            link.Fail(ForArea(Queries::BlockInfoQuery, IsEEfull(read.Number)),
                      LinkFailure::ReadsDisagree,
                      QStringLiteral("block %1 read as %2 first, as %3 when confirmed")
                          .arg(read.Number)
                          .arg(read.Read ? QStringLiteral("there") : QStringLiteral("missing"),
                               block ? QStringLiteral("there") : QStringLiteral("missing")));
        if (onBlock)
            onBlock(read.Entry, read.Number, block);
    };
    return ConfirmEarlierReads(link, earlier, hooks, total, putRight) ? TransferEnd::Finished
                                                                      : TransferEnd::Stopped;
}

TransferEnd WritePhoneBlocks(PhoneLink& link, WriteMode mode, int count,
                             const BlockToWrite& blockAt, const TransferHooks& hooks,
                             WriteProgress* progress) {
    WriteProgress unused;
    WriteProgress& done = progress ? *progress : unused;
    done = {};
    Report(hooks, 0, count);
    CollectEEFULLGarbageQuery(link);
    // Comes before the erase: a stop here leaves Erased false and no block written.
    if (StopAsked(hooks, count))
        return TransferEnd::Stopped;
    if (mode == WriteMode::All) {
        // Set before the request goes out: if the call throws, the caller still learns that the
        // phone may be erased.
        done.Erased = true;
        EraseEEPQuery(link);
    }
    for (int position = 0; position < count; ++position) {
        // Read at this moment: a selection changed during earlier blocks counts here.
        if (const auto block = blockAt(position)) {
            // Set before the write and cleared after it, so an exception from WritePhoneBlock()
            // leaves the number of the block in doubt. With three blocks and a failure in the
            // second, Written is 1 and InPart holds the second's number.
            done.InPart = block->BlockId;
            WritePhoneBlock(link, *block);
            done.InPart.reset();
            ++done.Written;
            Done(hooks, *block);
        }
        // Counts positions, not blocks: an entry passed over moves the progress but not Written.
        Report(hooks, position + 1, count);
        if (StopAsked(hooks, count))
            return TransferEnd::Stopped;
    }
    return TransferEnd::Finished;
}
