#!/usr/bin/env python3
"""Counts the instructions the programs execute under qemu-user, on every architecture built for
the benchmark and at every kernel level its programs choose from; bench.py writes them into
bench/results.md, and the x86-64 counts beside callgrind's, the check that the count is right.

qemu-user runs each program with bench/insn_count.cpp loaded (a plugin: a counter added to each
translation block by its instruction count, no log), pinned to one processor, so that the program
reads on one thread. The levels are what the programs' own kernel tables choose, as `--debug` says:
with nothing masked, and with every feature the probe knows (cpu::names in
common/platform/cpu.hpp) masked through its variable: a level a table gains (arm64's NEON) shows
with no change here.

Standalone, after bench/run.sh's builds (or the two configure lines there):
    bench/qcount.py [--callgrind] [FILE.in...]   counts for the shapes' files (bench/out/)
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "bench", "out")
PLUGIN = os.path.join(ROOT, "build", "bench", "bench", "libinsn_count.so")
CORE = 2
MASK_VARIABLE = "LISTMIN_MASK_FEATURES"

# (architecture, build folder, qemu-user and its options). x86-64 under `-cpu max`, whose AVX2
# the kernels choose (qemu's default processor has none).
TARGETS = [
    ("x86-64", os.path.join(ROOT, "build", "bench"), ["qemu-x86_64", "-cpu", "max"]),
    ("arm64", os.path.join(ROOT, "build", "bench-arm64"),
     ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"]),
]


def binary(build, program):
    return os.path.join(build, program, program)


def every_feature():
    """Every feature name of the probe's table, as its mask variable takes them."""
    with open(os.path.join(ROOT, "common", "platform", "cpu.hpp")) as f:
        source = f.read()
    table = re.search(r"Named names\[\] = \{(.*?)\};", source, re.S)
    if table is None:
        raise SystemExit("qcount: no feature table in common/platform/cpu.hpp")
    return re.findall(r'\{\s*\w+,\s*"(\w+)",\s*"[^"]*"\s*\}', table.group(1))


def chosen(emulator, program, mask):
    """COMPONENT -> kernel that `program --debug` says each table chooses under `mask`."""
    run = subprocess.run(emulator + [program, "--debug"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                         env=dict(os.environ, **{MASK_VARIABLE: mask}))
    kernels = {}
    for line in run.stderr.splitlines():  # "PROGRAM: COMPONENT: KERNEL", then the threads
        parts = line.split(": ")
        if len(parts) != 3 or parts[1] == "threads":
            break
        kernels[parts[1]] = parts[2]
    if not kernels:
        raise SystemExit(f"qcount: {program} --debug named no kernel: {run.stderr.strip()}")
    return kernels


def levels(emulator, program):
    """[(label, mask)]: the kernels chosen with every feature masked, then with none, where
    they differ; the label names the kernels other than the portable ones ("avx2")."""
    result = []
    for mask in (",".join(every_feature()), ""):
        kernels = chosen(emulator, program, mask)
        names = sorted(set(kernels.values()) - {"portable"})
        if mask and names:  # a feature the table above was not read for
            raise SystemExit(f"qcount: {program} with {MASK_VARIABLE}={mask} chose {kernels}")
        label = "+".join(names) if names else "portable"
        if all(label != seen for seen, _ in result):
            result.append((label, mask))
    return result


def count(emulator, program, path, mask):
    """Guest instructions of one run of `program` on the batch at `path`, start-up included."""
    log = os.path.join(OUT, "qcount.log")
    if os.path.exists(log):
        os.remove(log)
    with open(path, "rb") as stdin:
        subprocess.run(["taskset", "-c", str(CORE)] + emulator[:1] +
                       ["-plugin", PLUGIN, "-d", "plugin", "-D", log] + emulator[1:] + [program],
                       stdin=stdin, stdout=subprocess.DEVNULL, check=True,
                       env=dict(os.environ, **{MASK_VARIABLE: mask}))
    with open(log) as f:
        found = re.search(r"^instructions (\d+)$", f.read(), re.M)
    os.remove(log)
    if found is None:
        raise SystemExit(f"qcount: the plugin wrote no count for {program}")
    return int(found.group(1))


def callgrind(program, path, mask=None):
    """callgrind's count of the same run, natively (with the environment as it is, no mask)."""
    env = dict(os.environ) if mask is None else dict(os.environ, **{MASK_VARIABLE: mask})
    with open(path, "rb") as stdin:
        run = subprocess.run(["taskset", "-c", str(CORE), "valgrind", "--tool=callgrind",
                              "--callgrind-out-file=/dev/null", program],
                             stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True, check=True, env=env)
    return int(re.search(r"Collected : (\d+)", run.stderr).group(1))


def targets():
    """The targets whose programs are built, [(architecture, build, emulator)]."""
    built = [t for t in TARGETS if os.path.exists(binary(t[1], "listmin"))]
    if not os.path.exists(PLUGIN) or not built:
        raise SystemExit("qcount: build the benchmark first (bench/run.sh)")
    return built


def counts(shapes, with_callgrind=False):
    """[dict(shape, arch, level, qemu, callgrind)] for each (name, program, path) of `shapes`,
    each built architecture and level; callgrind's count too on x86-64 when asked."""
    rows = []
    for arch, build, emulator in targets():
        for program in sorted({program for _, program, _ in shapes}):
            for label, mask in levels(emulator, binary(build, program)):
                for name, of, path in shapes:
                    if of != program:
                        continue
                    print(f"{name}: {arch} {label} under qemu", file=sys.stderr, flush=True)
                    row = dict(shape=name, arch=arch, level=label,
                               qemu=count(emulator, binary(build, program), path, mask),
                               callgrind=None)
                    if with_callgrind and arch == "x86-64":
                        row["callgrind"] = callgrind(binary(build, program), path, mask)
                    rows.append(row)
    return rows


def main():
    args = sys.argv[1:]
    with_callgrind = "--callgrind" in args
    paths = [a for a in args if a != "--callgrind"]
    if not paths:
        paths = sorted(os.path.join(OUT, f) for f in os.listdir(OUT) if f.endswith(".in"))
    shapes = []
    for path in paths:
        name = os.path.basename(path)[:-3]
        shapes.append((name, "trimatch" if name.startswith("tm-") else "listmin", path))
    for row in counts(shapes, with_callgrind):
        extra = ""
        if row["callgrind"] is not None:
            extra = f" callgrind {row['callgrind']} ({row['qemu'] / row['callgrind'] - 1:+.4%})"
        print(f"{row['shape']} {row['arch']} {row['level']} {row['qemu']}{extra}")


if __name__ == "__main__":
    main()
