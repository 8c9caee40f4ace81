#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes a made-up EEPROM image (.eep) and a matching eeprom.dsc from a fixed seed.

The blocks are invented: numbers in both areas with gaps between them, lengths 0 to 300,
versions 0 to 9, and bytes from the seeded generator. The same seed and count always give
the same files, so tests and benchmarks can rely on them.
"""
import argparse
import random
import struct
import sys

FIRST_FULL_ID = 5000
EDGE_LENGTHS = [0, 1, 20, 21, 30, 31, 45, 300]
TOPICS = ["Tuning values", "Radio calibration", "User settings", "Call counters",
          "Ringing tones", "Display contrast", "Battery curve", "Network list",
          "Keypad lights", "Speaker gain", "Start-up text", "Clock settings"]


def pick_numbers(rng, count):
    """About two thirds EElite, one third EEfull, each drawn with gaps from a wider range."""
    elite = max(1, count * 2 // 3)
    full = max(1, count - elite)
    elite_ids = rng.sample(range(1, 3 * elite + 1), elite)
    full_ids = rng.sample(range(FIRST_FULL_ID, FIRST_FULL_ID + 3 * full), full)
    return sorted(elite_ids) + sorted(full_ids)


def make_blocks(seed, count):
    rng = random.Random(seed)
    blocks = []
    for k, block_id in enumerate(pick_numbers(rng, count)):
        length = EDGE_LENGTHS[k] if k < len(EDGE_LENGTHS) else rng.randint(0, 300)
        data = bytes(rng.randrange(256) for _ in range(length))
        blocks.append((block_id, rng.randint(0, 9), data))
    return blocks


def eep_bytes(blocks):
    first = sum(1 for block_id, _, _ in blocks if block_id <= FIRST_FULL_ID)
    out = bytearray(struct.pack("<ii", first, len(blocks) - first))
    for block_id, version, data in blocks:
        out += struct.pack("<iii", block_id, len(data), version) + data
    return bytes(out)


def dsc_text(blocks, seed):
    """Three CR LF lines per entry: number, description, length; a few blocks only."""
    rng = random.Random(seed + 1)
    chosen = sorted(rng.sample(blocks, min(len(TOPICS), len(blocks))))
    lines = []
    for (block_id, _, data), topic in zip(chosen, TOPICS):
        lines += [str(block_id), f"{topic} ({block_id})", str(len(data))]
    return "".join(line + "\r\n" for line in lines)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=300, help="number of blocks")
    parser.add_argument("--eep", required=True, help="the .eep file to write")
    parser.add_argument("--dsc", help="the eeprom.dsc file to write (optional)")
    args = parser.parse_args(argv)
    if args.count < 2:
        parser.error("--count must be at least 2")
    blocks = make_blocks(args.seed, args.count)
    with open(args.eep, "wb") as eep:
        eep.write(eep_bytes(blocks))
    if args.dsc:
        with open(args.dsc, "wb") as dsc:
            dsc.write(dsc_text(blocks, args.seed).encode("ascii"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
