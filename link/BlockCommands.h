// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"

#include <optional>

class PhoneLink;

// Every command throws LinkError with its query's message when a reply fails its checks.

// The highest block number of EElite (full false) or EEfull (full true); above 32767 is 32767.
qint16 MaxBlockIdQuery(PhoneLink& link, bool full);

// The block with this number, or nothing when the phone has no such block (sub-code 0x32).
// A block of length 0 is found, with empty data.
std::optional<EepromBlock> ReadPhoneBlock(PhoneLink& link, qint16 blockId);

void CollectEEFULLGarbageQuery(PhoneLink& link);
void EraseEEPQuery(PhoneLink& link);
void WritePhoneBlock(PhoneLink& link, const EepromBlock& block);

// Pieces of block data per exchange.
inline constexpr int ReadPieceSize = 30;
inline constexpr int WritePieceSize = 20;
