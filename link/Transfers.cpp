// SPDX-License-Identifier: GPL-3.0-or-later
#include "Transfers.h"

#include "BlockCommands.h"

namespace {
void Report(const TransferHooks& hooks, int value, int maximum) {
    if (hooks.Progress)
        hooks.Progress(value, maximum);
}

void Done(const TransferHooks& hooks, const EepromBlock& block) {
    if (hooks.BlockDone)
        hooks.BlockDone(block);
}

bool StopAsked(const TransferHooks& hooks, int maximum) {
    if (!hooks.ShouldStop || !hooks.ShouldStop())
        return false;
    Report(hooks, 0, maximum);
    return true;
}

struct NumberRange {
    int First;
    int Last; // below First when empty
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
    const int total = ranges[0].Size() + ranges[1].Size();
    FullReadResult result;
    int done = 0;
    Report(hooks, 0, total);
    for (const NumberRange& range : ranges) {
        for (int number = range.First; number <= range.Last; ++number) {
            if (auto block = ReadConfirmedBlock(link, qint16(number))) {
                Done(hooks, *block);
                result.Blocks.append(std::move(*block));
            }
            Report(hooks, ++done, total);
            if (StopAsked(hooks, total))
                return {TransferEnd::Stopped, {}};
        }
    }
    return result;
}

TransferEnd ReadSelectedPhoneBlocks(PhoneLink& link, const QList<qint16>& blockIds,
                                    const BlockReadHandler& onBlock, const TransferHooks& hooks,
                                    Confirmation confirmation) {
    const int total = int(blockIds.size());
    Report(hooks, 0, total);
    for (int entry = 0; entry < total; ++entry) {
        const qint16 number = blockIds[entry];
        const std::optional<EepromBlock> read = confirmation == Confirmation::AsTheLinkSays
                                                    ? ReadConfirmedBlock(link, number)
                                                    : ReadPhoneBlock(link, number);
        if (read)
            Done(hooks, *read);
        if (onBlock && onBlock(entry, number, read) == ReadVerdict::Cancel)
            return TransferEnd::Cancelled;
        Report(hooks, entry + 1, total);
        if (StopAsked(hooks, total))
            return TransferEnd::Stopped;
    }
    return TransferEnd::Finished;
}

TransferEnd WritePhoneBlocks(PhoneLink& link, WriteMode mode, int count,
                             const BlockToWrite& blockAt, const TransferHooks& hooks,
                             WriteProgress* progress) {
    WriteProgress unused;
    WriteProgress& done = progress ? *progress : unused;
    done = {};
    Report(hooks, 0, count);
    CollectEEFULLGarbageQuery(link);
    if (StopAsked(hooks, count))
        return TransferEnd::Stopped;
    if (mode == WriteMode::All) {
        done.Erased = true;
        EraseEEPQuery(link);
    }
    for (int position = 0; position < count; ++position) {
        // Read at this moment: a selection changed during earlier blocks counts here.
        if (const auto block = blockAt(position)) {
            done.InPart = block->BlockId;
            WritePhoneBlock(link, *block);
            done.InPart.reset();
            ++done.Written;
            Done(hooks, *block);
        }
        Report(hooks, position + 1, count);
        if (StopAsked(hooks, count))
            return TransferEnd::Stopped;
    }
    return TransferEnd::Finished;
}
