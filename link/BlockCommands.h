// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"

#include <optional>

class PhoneLink;

// Every command throws LinkError with its query's message when a reply fails its checks, after
// the retries of Requests.h.

// The highest block number of EElite (full false) or EEfull (full true); above 32767 is 32767.
qint16 MaxBlockIdQuery(PhoneLink& link, bool full);

// The block with this number, or nothing when the phone has no such block (sub-code 0x32).
// A block of length 0 is found, with empty data.
std::optional<EepromBlock> ReadPhoneBlock(PhoneLink& link, qint16 blockId);

// The frame check cannot see two flips of one bit in a frame. When the link confirms reads
// (asked for, or after a retry in the command, that read included), these read a second time
// and compare; answers that differ are read again until two agree, at most Retries times more,
// then fail with ReadsDisagree. Otherwise they read once, as the two above. With retries the
// highest numbers are always confirmed.
std::optional<EepromBlock> ReadConfirmedBlock(PhoneLink& link, qint16 blockId);
qint16 ConfirmedMaxBlockId(PhoneLink& link, bool full);
// A block read once before reads were confirmed, confirmed now: the read both agree on.
std::optional<EepromBlock> ConfirmEarlierRead(PhoneLink& link, qint16 blockId,
                                              const std::optional<EepromBlock>& earlier);

void CollectEEFULLGarbageQuery(PhoneLink& link);
void EraseEEPQuery(PhoneLink& link);
// With retries, a WBlockOKQuery whose reply fails is sent once more; when that fails too, the
// block is read back: the write is done when it holds what was sent, else the block is written
// again from its WBlockInfoQuery, up to Retries times.
void WritePhoneBlock(PhoneLink& link, const EepromBlock& block);

// Pieces of block data per exchange.
inline constexpr int ReadPieceSize = 30;
inline constexpr int WritePieceSize = 20;
