#!/usr/bin/env python3
"""Writes the seed corpus: the golden cases' inputs, each behind a few
headers (block sizes, chunk sizes, failing ends; see harness.hpp)."""
import hashlib
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))

listmin = [
    b"2\n3\n5 2 8\n1\n1000\n", b"0", b"-3 1 2", b"3 0 0 0", b"2 0 1 7", b"2 -5 1 -3",
    b"1 3 1000 999 4000", b"2 1 -2147483648 1 2147483647", b"2\t2\v7\f3\r1 \n\n5",
    b"+2 1 -0 2 007 +8", b"1 1 5\n\x01\xff garbage 12abc", b"", b"  \n\n", b"2\n3 5 2 8\n2 1\n",
    b"two", b"1\n\n1.5 3", b"1 3 5 12abc 8", b"1 1 2147483648", b"3 1 1 1 2 1 0x10",
    b"1 1 5\x1b]0;owned\x07", b"1 1 " + b"9" * 100, b"2000000000 1 5 1 6 1", b"1 2000000000 1 2 3",
    b"1 1 " + b"0" * 300 + b"5 ",
]
trimatch = [
    b"1 2 2 2 1 2 3 4 5 6", b"1\n2 1 3\n5 5\n5\n5 5 5\n", b"1 2 2 2 3 1 1 3 1 3", b"1 1 1 1 0 0 0",
    b"1 3 3 3 0 4 9 9 4 0 0 4 9", b"1 0 2 2 1 2 1 2", b"2 2 0 1 7 7 3 1 2 3 7 7 7 7 7 7",
    b"1 -1 -5 2 4 4", b"1 2 2 2 -4 8 8 -4 -4 8",
    b"1 2 2 2 -2147483648 2147483647 2147483647 -2147483648 -2147483648 2147483647",
    b"3 1 1 1 5 5 5 1 1 1 1 2 3 1 1 1 6 6 6", b"2 3 3 3 1 2 3 1 2 3 1 2 3 1 1 1 9 9 9",
    b"-1 1 1 1 5 5 5", b"1 1 1 1 4 4 4\n\x01 junk", b"", b"1 3 3", b"1\n1 1 2\n4\n4\n",
    b"2 1 1 1 3 3 3 x", b"1 1 +-1", b"1 1 2 1 5 5 5.0 5", b"1 1 1 1 -2147483649 1 1",
    b"1 2000000000 1 1 5 5 5", b"1 4 5 6 " + b"7 " * 15,
]
reader = [
    b" \t\n\v\f\r", b"1 2\t3\n4\v5\f6\r7", b"+7 -0 007 +0 -00", b"2147483647 -2147483648",
    b"0" * 30 + b"5 -" + b"0" * 30 + b"2147483648", b"99999999 100000000 1234567890123456",
    b"-2147483649", b"99999999999999999999", b"1\n2\n12abc 4", b"0x10", b"5 -", b"+", b"3-",
    b"1 \0 2", b"\xef\xbb\xbf1", b"\xd9\xa3", b"\n\n\x1b[2J\"\\", b"7" * 40 + b"x", b"1\n\n\n",
]

# trimatch's values colliding under a degenerate hash: thirteen distinct
# values fill three buckets, so some are found only two buckets on.
trimatch += [b"1 13 6 5 " + b" ".join(b"%d" % v for v in range(13)) + b" 12 11 10 9 0 5 9 10 11 12 5"]

# reader block, writer block, sink limit, write piece, chunk count, chunk sizes
headers = [
    bytes([0x40, 0x40, 0, 0x80, 0, 255]),        # default blocks, input in one chunk
    bytes([0, 11, 0, 0x80, 0, 0]),               # 1-byte reads, a small writer block
    bytes([4, 0, 0, 2, 2, 2, 0, 6]),             # 5-byte blocks, chunks of 3, 1 and 7 bytes
    bytes([0x80 | 16, 0x80 | 20, 3, 0, 1, 63, 8]),  # read error at the end, sink full after 3
]

# The batch targets' bytes after those (see harness.hpp): flags (1 the
# portable path, 2 expanded lists, 0x20 indexing allowed), hash multiplier and offset, the expanded
# first list's length and the other lists' repeats; one set per header above.
options = [
    bytes([0x20, 0x80, 0, 0, 0]),  # a mixing hash; trimatch may index by value or rank
    bytes([1, 1, 0, 0, 0]),        # portable; multiplier 1: small values collide
    bytes([0, 1, 255, 0, 0]),      # collisions in the last bucket: searches wrap around
    bytes([1, 0x93, 0x40, 0, 0]),
]

# Expanded lists ('|' between the lists' patterns, then maybe a second case):
# tables past the cache (first lists of 8192 values or a few more) and on
# huge pages (65536), with a mixing hash and a degenerate one.
default = bytes([0x40, 0x40, 0, 0x80, 0, 255])
expanded = {
    "listmin": [
        (bytes([2, 0x80, 0, 0, 0]), b"5 3 9 -2 1000 7 7 -2147483648 2147483647"),
        (bytes([3, 0x80, 0, 240, 0]), b"5 3 9 -2 1000 7 7|2 1 4"),
    ],
    "trimatch": [
        # Second and third lists in runs longer than the ring of fetches,
        # of periods that do not divide it, all of their values matched.
        (bytes([2, 0x80, 0, 0, 4]), b"1 2 3 4 5 6 7 8 9 10 -3 0|5 6 7 8 9 10 -3|10 9 8 7 6 5 4 -3 2"),
        (bytes([3, 0x81, 0, 240, 2]), b"1 2 3 4 5 6 7 8 9 10 -3 0|3 5 7 9 0 2 4|10 9 8 1 6 -3 2"),
        (bytes([2, 0x80, 0, 1, 5]), b"4 8 15 16 23 42|42 16 4 8 15|4 42 23|1 1 1 5 5 5"),
        # Indexed by value and by rank, past the cache.
        (bytes([0x22, 0x80, 0, 0, 2]), b"1 2 3 4 5 6 7 8 9 10 -3 0|5 6 7 8 9 10 -3|10 9 8 7 6 5 4 -3 2"),
        (bytes([0x22, 0x80, 0, 240, 1]), b"10 200 350 -70 900 1234|900 10 -70|1234 10 900 10"),
        (bytes([2, 1, 255, 0, 1]), b" ".join(b"%d" % v for v in range(30)) + b"|29 17 3|3 17 29 28"),
    ],
}


def write(target, inputs, options=None):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)

    def put(data):
        name = hashlib.sha1(data).hexdigest()  # as libFuzzer names its finds
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    for text in inputs:
        for k, header in enumerate(headers):
            put(header + (options[k] if options else b"") + text)
    for option, text in expanded.get(target, []) if options else []:
        put(default + option + text)


write("listmin", listmin, options)
write("trimatch", trimatch, options)
write("reader", reader + listmin + trimatch[:-1])
sys.exit(0)
