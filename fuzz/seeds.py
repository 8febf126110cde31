#!/usr/bin/env python3
"""Writes the seed corpus: each program's shipped examples and the inputs of
its golden cases (tests/NAME_test.cpp), and a few inputs of the fuzzers'
own, each behind a few headers (block sizes, chunk sizes, failing ends; see
harness.hpp); and long runs of tokens for the token kernels' windows."""
import glob
import hashlib
import os
import re
import sys
from random import Random

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
programs = ["listmin", "trimatch"]

ESCAPES = {"n": 10, "t": 9, "v": 11, "f": 12, "r": 13, "a": 7, "b": 8, "0": 0,
           "\\": 92, '"': 34, "'": 39, "?": 63}


def unescape(body):
    """The bytes of a C++ string or character literal's body."""
    out = bytearray()
    i = 0
    while i < len(body):
        if body[i] != "\\":
            out += body[i].encode()
            i += 1
        elif body[i + 1] == "x":
            digits = re.match(r"[0-9a-fA-F]+", body[i + 2:]).group(0)
            out.append(int(digits, 16) & 255)
            i += 2 + len(digits)
        else:
            out.append(ESCAPES[body[i + 1]])
            i += 2
    return bytes(out)


TOKEN = re.compile(r"""\s*(?:(?P<text>"(?:[^"\\]|\\.)*")"""
                   r"""|std::string\((?P<count>\d+),\s*'(?P<char>[^\\']|\\.)'\)"""
                   r"""|(?P<name>[A-Za-z_]\w*)|(?P<punct>[{},+])|-?\d+)""")


def golden_inputs(program):
    """The inputs of the golden table in tests/PROGRAM_test.cpp: the second
    field of each case, string literals joined by +, with std::string(N, 'c')
    and the table's own constants of that form."""
    source = open(os.path.join(root, "tests", program + "_test.cpp")).read()
    constants = {m.group(1): int(m.group(2)) * unescape(m.group(3)) for m in
                 re.finditer(r"const std::string (\w+)\((\d+), '([^']+)'\);", source)}
    start = "const Golden goldens[] = {"
    at = source.index(start) + len(start)
    depth, field, parts, inputs = 0, 0, [], []
    while True:
        m = TOKEN.match(source, at)
        at = m.end()
        punct = m.group("punct")
        if punct == "{":
            depth, field, parts = depth + 1, 0, []
        elif punct == "}":
            if depth == 0:
                return inputs
            depth -= 1
        elif punct == ",":
            if field == 1:
                inputs.append(b"".join(parts))
            field += 1
        elif field == 1 and m.group("text"):
            parts.append(unescape(m.group("text")[1:-1]))
        elif field == 1 and m.group("count"):
            parts.append(int(m.group("count")) * unescape(m.group("char")))
        elif field == 1 and m.group("name"):
            parts.append(constants[m.group("name")])


def examples(program):
    paths = sorted(glob.glob(os.path.join(root, "examples", program, "*.in")))
    return [open(path, "rb").read() for path in paths]


inputs = {program: examples(program) + golden_inputs(program) for program in programs}
for program in programs:
    if not inputs[program]:
        sys.exit("no examples or golden cases for " + program)

# Inputs of the fuzzers' own: listmin's leading zeros past any block; for
# trimatch, a first list longer than its others, and values that collide
# under a degenerate hash: thirteen distinct values fill three buckets, so
# some are found only two buckets on.
inputs["listmin"] += [b"1 1 " + b"0" * 300 + b"5 "]
inputs["trimatch"] += [b"1 4 5 6 " + b"7 " * 15]
# trimatch's small cases: lists of sixteen values, then of seventeen.
inputs["trimatch"] += [
    b"2 16 9 16 " + b" ".join(b"%d" % (v % 5) for v in range(16)) + b" 4 3 2 1 0 4 3 2 1 "
    + b"1 " * 8 + b"4 " * 8 + b"17 2 2 " + b" ".join(b"%d" % v for v in range(17)) + b" 16 0 0 16"
]
collisions = [b"1 13 6 5 " + b" ".join(b"%d" % v for v in range(13)) + b" 12 11 10 9 0 5 9 10 11 12 5"]

# The reader's own: separators, spellings and bytes at its edges.
reader = [
    b" \t\n\v\f\r", b"1 2\t3\n4\v5\f6\r7", b"+7 -0 007 +0 -00", b"2147483647 -2147483648",
    b"0" * 30 + b"5 -" + b"0" * 30 + b"2147483648", b"99999999 100000000 1234567890123456",
    b"-2147483649", b"99999999999999999999", b"1\n2\n12abc 4", b"0x10", b"5 -", b"+", b"3-",
    b"1 \0 2", b"\xef\xbb\xbf1", b"\xd9\xa3", b"\n\n\x1b[2J\"\\", b"7" * 40 + b"x", b"1\n\n\n",
]

# reader block, writer block, sink limit, write piece, chunk count, chunk sizes
headers = [
    bytes([0x40, 0x40, 0, 0x80, 0, 255]),        # default blocks, input in one chunk
    bytes([0, 11, 0, 0x80, 0, 0]),               # 1-byte reads, a small writer block
    bytes([4, 0, 0, 2, 2, 2, 0, 6]),             # 5-byte blocks, chunks of 3, 1 and 7 bytes
    bytes([0x80 | 16, 0x80 | 20, 3, 0, 1, 63, 8]),  # read error at the end, sink full after 3
    bytes([2, 0x40, 0, 0x80, 1, 12, 4]),         # 3-byte blocks, chunks of 13 and 5 bytes
]

# The batch targets' bytes after those (see harness.hpp): flags (1 the
# portable path, 2 expanded lists, 0x20 indexing allowed), hash multiplier and offset, the expanded
# first list's length and the other lists' repeats; one set per header above.
options = [
    bytes([0x20, 0x80, 0, 0, 0]),  # a mixing hash; trimatch may index by value or rank
    bytes([1, 1, 0, 0, 0]),        # portable; multiplier 1: small values collide
    bytes([0, 1, 255, 0, 0]),      # collisions in the last bucket: searches wrap around
    bytes([1, 0x93, 0x40, 0, 0]),
    bytes([0x21, 0x80, 0, 0, 0]),  # portable, and trimatch may index or answer a small case directly
]

def shared_case(step, last, threads=3):
    """Expanded lists whose first one holds every multiple of `step` up to
    `last` (a range of `last` + 1 offsets), and whose others hold the values
    on either side of each edge where the counter cuts such a range among
    `threads` parts: whole words of 64 offsets, the same number a part."""
    cut = (last + 1) // threads // 64 * 64 + 64
    edges = [v for p in range(1, threads) for v in (p * cut - step, p * cut)]
    others = b" ".join(b"%d" % v for v in edges + [0, last])
    return b" ".join(b"%d" % v for v in range(0, last + 1, step)) + b"|" + others + b"|" + others


# Expanded lists ('|' between the lists' patterns, then maybe a second case):
# tables of about the cache's size (first lists of 8192 values or a few
# more) and past it on huge pages (65536), with a mixing hash and a
# degenerate one.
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
        # Counted on a team of three threads, each the values of its part
        # of the table, with values on both sides of the parts' edges:
        # indexed, by bitmaps and hashed.
        (bytes([0x22, 0x80, 0, 0, 0x11]), shared_case(32, 5184)),
        (bytes([0x22, 0x80, 0, 0, 0x11]), shared_case(64, 17920)),
        (bytes([2, 0x80, 0, 0, 0x11]), shared_case(64, 17920)),
        # Counted by bitmaps, the first list's 1025 values repeated over
        # 8 times its length (8200), the others three times: on one thread
        # and on a team of three.
        (bytes([0x22, 0x80, 0, 0, 0x02]), shared_case(64, 65536)),
        (bytes([0x22, 0x80, 0, 0, 0x12]), shared_case(64, 65536)),
        # Hashed counts past 16 bits (the other lists each to 2^17 values
        # or more): 2 counted exactly 2^16 times in each, then more times
        # than that on a team of three threads.
        (bytes([2, 0x80, 0, 0, 7]), b"1 2 3 4 5|2 9|2 -4"),
        (bytes([2, 0x80, 0, 0, 0x17]), b"1 2 3 4 5|2 2 9|2 -4 7"),
        # A first list in runs of equal values, stored as one each.
        (bytes([0x22, 0x80, 0, 0, 1]), b"3 7 7 7|7 3|7"),
        (bytes([2, 0x80, 0, 0, 1]), b"3 7 7 7|7 3|7"),
    ],
}

# Expanded lists from a file in chunks of KiB, which hold several of the
# pieces and windows a worker converts at a time, with one copy of the
# first list's pattern lowered, a quarter, half or three quarters in, its
# least there alone: the chunk size in KiB, the first list's length byte
# (65536 values or more), and the last byte (4 or 2 threads, the lowered
# copy). Of listmin's, on two threads, the last two put that least some
# 4100 values into the ninth chunk of 11 KiB, in its second piece: the
# chunks from the ninth on have their least found, the first eight may be
# made before the list asks for it.
in_pieces = {
    "listmin": [(pattern, kib, d, threads | at << 6) for pattern in [b"5 3 9 2 7 7 1 4 8 6"]
                for kib, d, threads, at in ((16, 240, 0x38, 2), (40, 247, 0x38, 1),
                                            (11, 240, 0x28, 3), (11, 250, 0x28, 3))],
    "trimatch": [(b"1 2 3 4 5 6 7 8 9 10 -3 0|5 6 7 8 9 10 -3|10 9 8 7 6 5 4 -3 2", kib, d,
                  0x38 | at << 6) for kib, d, at in ((16, 240, 2), (40, 247, 1))],
}


# Long inputs, for the token kernels' windows of 64 bytes: runs of tokens
# each followed by one separator, of every length a lane holds (1 to 15
# bytes), so that tokens end at every offset of a window and straddle two.
# Grown from short seeds, a campaign's inputs take many minutes to reach a
# few hundred bytes. Values of up to nine digits after any leading zeros,
# and the range's ends; the dictionary brings the longer tokens.

# Only random() keeps its sequence from one Python to the next.
random = Random(64).random


def pick(n):
    return int(random() * n)


def token(length):
    if length >= 11 and pick(10) == 0:  # an end of the range, zero-padded
        sign, digits = [(b"", b"2147483647"), (b"-", b"2147483648")][pick(2)]
    else:
        sign = b"-" if length > 1 and pick(10) < 3 else b""
        digits = b"%d" % pick(10 ** min(length - len(sign), 9))
    return sign + digits.rjust(length - len(sign), b"0")


def run(length, size):
    return b"".join(token(length) + b" " for _ in range(size // (length + 1)))


# The reader's target runs its windows where a block holds one and the last
# chunk size is not a multiple of four: default blocks, chunks of 255 bytes,
# taken by next(), or in runs of 255 and 99 (see reader_fuzz.cpp).
long_headers = [bytes([0x40, 0x40, 0, 0x80, 0, 254]), bytes([0x40, 0x40, 0, 0x80, 1, 254, 98])]
long_inputs = {"reader": [(header, run(length, 640)) for length in range(1, 16)
                          for header in long_headers]}


def one_case(lists, length, size):
    """A case of `lists` runs of tokens of `length` bytes, the later ones
    drawn from the first, so that trimatch has matches to report."""
    first = run(length, size).split()
    runs = [first] + [[first[pick(len(first))] for _ in first[::2]] for _ in range(lists - 1)]
    counts = b" ".join(b"%d" % len(r) for r in runs)
    return b"1 " + counts + b"\n" + b"".join(b" ".join(r) + b"\n" for r in runs)


# Every digit count in a report, in cases of one value each: enough of them
# for the reports that lay eight answers at once.
each_count = [b"-" + b"123456789"[:n] for n in range(1, 10)] + [b"-" + b"9" * n for n in range(1, 10)]
many = b"%d " % (2 * len(each_count)) + b" ".join(b"1 " + v for v in each_count + each_count[::-1])
all_kernels = default + options[0]
long_inputs["listmin"] = [(all_kernels, one_case(1, n, 640)) for n in (4, 9, 10, 11, 12, 13, 15)]
long_inputs["listmin"] += [(all_kernels, many), (default + options[1], many)]
long_inputs["trimatch"] = [(all_kernels, one_case(3, n, 240)) for n in (10, 13)]
# Echoed tokens (flags 4, see harness.hpp): every token of the input is in
# the report, by all the kernels and by the portable ones. The nines before
# each power of ten have a zero before them, for libFuzzer's adding one
# (ChangeASCIIInt) to carry into.
nines = [sign + b"0" + b"9" * n for n in range(1, 10) for sign in (b"-", b"")]
# The ten-digit heads' edges: a head of 10 is two digits, of 11 too.
heads = [sign + v for v in (b"1000000000", b"1099999999", b"1100000000") for sign in (b"-", b"")]
echoes = [b" ".join(each_count), b" ".join(token(1 + k % 15) for k in range(45)), b" ".join(nines),
          b" ".join(heads)]
for target, flags in (("listmin", [4, 5]), ("trimatch", [0x24, 5])):
    long_inputs[target] += [(default + bytes([a, 0x80, 0, 0, 0]), text)
                            for a in flags for text in echoes]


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
    # From a regular file read in parallel, in chunks of 7 bytes on two
    # threads, and of 13 and 64 on four for long lists, whose chunks are
    # taken by their least: tokens, lists and errors on every side of a cut.
    for text in inputs if options else []:
        put(bytes([2, 0x40, 0, 0x80, 1, 6, 30]) + bytes([0x20, 0x80, 0, 0, 0x28]) + text)
    for option, text in expanded.get(target, [])[:4] if options else []:
        for size in (13, 64):
            put(bytes([0x40, 0x40, 0, 0x80, 0, size - 1]) + option[:4] + bytes([option[4] | 0x38])
                + text)
    for text, kib, d, last in in_pieces.get(target, []) if options else []:
        put(bytes([0x40, 0x40, 0, 0x80, 0, 192 + kib - 1, 2, 0x80, 0, d, last]) + text)
    for header, text in long_inputs[target]:
        put(header + text)


write("listmin", inputs["listmin"], options)
write("trimatch", inputs["trimatch"] + collisions, options)
write("reader", reader + inputs["listmin"] + inputs["trimatch"])
sys.exit(0)
