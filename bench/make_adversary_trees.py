#!/usr/bin/env python3
"""make_adversary_trees.py DIR [MEGABYTES] [SEED]

Writes four trees that make the overlap search work hardest, for
bench/compare_tar.sh --pack-only, below DIR (which must not exist yet):

  random-then-short/  one file of MEGABYTES (default 300) random bytes, named to
                      sort first, then 500 files of 4 to 400 bytes: half of them
                      slices of the large file (found only far into it), half
                      random (found nowhere, so every candidate is tried).
  records/            MEGABYTES of 64-byte records that differ only in small
                      counters (so the index's buckets hold many alike tiles),
                      then 300 slices of 100 bytes to 64 KiB of them, a third
                      with their last byte changed (so most are found nowhere
                      after every candidate was verified).
  one-block/          MEGABYTES of one 100-byte block repeated, in four files,
                      then 300 slices of 30 bytes to 16 KiB of them (each found
                      where the repeats begin, though every tile of it lies in a
                      bucket of the whole content), a third with one byte
                      changed (found nowhere).
  two-wide-blocks/    MEGABYTES of two 16-byte blocks in random order, in one
                      file, then 200 slices of 100 bytes to 16 KiB of it, a third
                      with one byte changed: every tile is one of two words, and
                      a window of 128 bytes one of a few hundred.

The same SEED (default 1) writes the same bytes. Figures come from the
benchmarks that read these trees; this script only writes them.
"""

import os
import random
import struct
import sys


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def random_bytes(rng, size):
    # randbytes takes at most 256 MiB at once.
    return b"".join(rng.randbytes(min(1 << 24, size - at)) for at in range(0, size, 1 << 24))


def random_then_short(root, size, rng):
    big = random_bytes(rng, size)
    write(os.path.join(root, "a_large.bin"), big)
    for i in range(500):
        length = rng.randint(4, 400)
        if i % 2 == 0:
            start = rng.randrange(size - length)
            data = big[start:start + length]
        else:
            data = rng.randbytes(length)
        write(os.path.join(root, "short", f"{i // 100:02d}", f"n{i:04d}.bin"), data)


def records(root, size, rng):
    count = size // 64
    tail = rng.randbytes(40)
    chunk = []
    body = bytearray()
    for i in range(count):
        # Small counters and flags, then the same 40 bytes in every record.
        chunk.append(struct.pack("<IHHBBBBIIII", i, i % 977, i % 13, i % 7, i % 5, i % 3,
                                 i & 1, i // 1000, 7, i % 64, 0) + tail)
        if len(chunk) == 65536:
            body += b"".join(chunk)
            chunk = []
    body += b"".join(chunk)
    for part in range(4):
        start = part * len(body) // 4
        end = (part + 1) * len(body) // 4
        write(os.path.join(root, f"a_records_{part}.bin"), bytes(body[start:end]))
    for i in range(300):
        length = rng.randint(100, 65536)
        start = rng.randrange(len(body) - length)
        data = bytearray(body[start:start + length])
        if i % 3 == 0:
            data[-1] ^= 0x5A
        write(os.path.join(root, "slices", f"{i // 50:02d}", f"s{i:04d}.bin"), bytes(data))


def write_slices(root, body, rng, count, shortest, longest):
    """count slices of body, shortest to longest bytes, a third with one byte changed."""
    for i in range(count):
        length = rng.randint(shortest, longest)
        start = rng.randrange(len(body) - length)
        data = bytearray(body[start:start + length])
        if i % 3 == 0:
            data[rng.randrange(length)] ^= 0x5A
        write(os.path.join(root, "slices", f"{i // 50:02d}", f"s{i:04d}.bin"), bytes(data))


def one_block(root, size, rng):
    block = rng.randbytes(100)
    body = block * (size // len(block))
    for part in range(4):
        start = part * len(body) // 4
        end = (part + 1) * len(body) // 4
        write(os.path.join(root, f"a_repeats_{part}.bin"), body[start:end])
    write_slices(root, body, rng, 300, 30, 16384)


def two_wide_blocks(root, size, rng):
    blocks = (rng.randbytes(16), rng.randbytes(16))
    count = size // 16
    choices = rng.randbytes((count + 7) // 8)
    body = b"".join(blocks[(choices[i >> 3] >> (i & 7)) & 1] for i in range(count))
    write(os.path.join(root, "a_blocks.bin"), body)
    write_slices(root, body, rng, 200, 100, 16384)


def main():
    if len(sys.argv) < 2 or len(sys.argv) > 4:
        sys.exit(__doc__)
    root = sys.argv[1]
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    if os.path.exists(root):
        sys.exit(f"{root} exists already")
    size = megabytes * 1024 * 1024
    random_then_short(os.path.join(root, "random-then-short"), size, random.Random(seed))
    records(os.path.join(root, "records"), size, random.Random(seed + 1))
    one_block(os.path.join(root, "one-block"), size, random.Random(seed + 2))
    two_wide_blocks(os.path.join(root, "two-wide-blocks"), size, random.Random(seed + 3))


if __name__ == "__main__":
    main()
