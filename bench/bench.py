"""Times listmin and trimatch against their peers; run by bench/run.sh.

Timings are the fastest of hyperfine's runs (wall time), a shape's commands run in turns, every
command pinned to one processor unless a section says otherwise; peak memory is GNU time's maximum
resident set size of one run; instructions are valgrind's callgrind count.
"""
import json
import os
import platform
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import qcount  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
OUT = os.path.join(ROOT, "bench", "out")
BENCH = os.path.join(ROOT, "bench")
PEERS = os.path.join(BUILD, "bench", "peers")
GEN = os.path.join(BUILD, "bench", "gen")

LISTMIN = os.path.join(BUILD, "listmin", "listmin")
TRIMATCH = os.path.join(BUILD, "trimatch", "trimatch")
FLOOR = os.path.join(PEERS, "floor")

# Every command of the main tables runs pinned to this processor (a
# pipeline to it and the next, a process each): the programs then read on
# one thread, as their peers do. hyperfine itself is pinned, so that the
# commands pay for no taskset of their own.
CORE = 2
PIN = f"taskset -c {CORE} "

# name -> (command with {in} for the batch, runs)
LISTMIN_COMMANDS = [
    ("listmin", LISTMIN + " < {in}", 30),
    ("iostream", os.path.join(PEERS, "listmin_iostream") + " < {in}", 10),
    ("scanf", os.path.join(PEERS, "listmin_scanf") + " < {in}", 5),
    ("awk", "awk -f " + os.path.join(BENCH, "peers", "listmin.awk") + " < {in}", 3),
    ("python", "python3 " + os.path.join(BENCH, "peers", "listmin.py") + " < {in}", 3),
    ("floor", FLOOR + " < {in}", 10),
]
PIPE_COMMANDS = [
    ("cat | listmin", "cat {in} | " + LISTMIN, 10),
    ("cat | floor", "cat {in} | " + FLOOR, 10),
    ("cat | floor --wide-pipe", "cat {in} | " + FLOOR + " --wide-pipe", 10),
]
TRIMATCH_COMMANDS = [
    ("trimatch", TRIMATCH + " < {in}", 30),
    ("triple scan", os.path.join(PEERS, "trimatch_scan") + " < {in}", 3),
    ("triple scan, first test hoisted", os.path.join(PEERS, "trimatch_scan_hoisted") + " < {in}", 10),
    ("python", "python3 " + os.path.join(BENCH, "peers", "trimatch.py") + " < {in}", 3),
    ("floor", FLOOR + " < {in}", 10),
]

M = 1000000
# (program, file, description, generator arguments, numbers in the batch)
SHAPES = [
    ("listmin", "lm-1x10M", "one list of 10M values, 1-10 digits",
     ["listmin", 1, 10 * M, 1, 10], 1 + 1 * (1 + 10 * M)),
    ("listmin", "lm-100kx99", "100000 lists of 99 values, 1-10 digits",
     ["listmin", 100000, 99, 1, 10], 1 + 100000 * (1 + 99)),
    ("listmin", "lm-1Mx9", "1000000 lists of 9 values, 1-10 digits",
     ["listmin", M, 9, 1, 10], 1 + M * (1 + 9)),
    ("listmin", "lm-small", "one list of 10M values, 1-3 digits",
     ["listmin", 1, 10 * M, 1, 3], 1 + 1 * (1 + 10 * M)),
    ("listmin", "lm-large", "one list of 10M values, 9-10 digits",
     ["listmin", 1, 10 * M, 9, 10], 1 + 1 * (1 + 10 * M)),
    ("trimatch", "tm-1x1M", "one case of three 1M-value lists",
     ["trimatch", 1, M, 2 * M], 1 + 1 * (3 + 3 * M)),
    ("trimatch", "tm-1x1M-5M", "one case of three 1M-value lists, values 0..5M",
     ["trimatch", 1, M, 5 * M], 1 + 1 * (3 + 3 * M)),
    ("trimatch", "tm-2000x99", "2000 cases of three 99-value lists",
     ["trimatch", 2000, 99, 200], 1 + 2000 * (3 + 3 * 99)),
    ("trimatch", "tm-100kx9", "100000 cases of three 9-value lists",
     ["trimatch", 100000, 9, 20], 1 + 100000 * (3 + 3 * 9)),
    ("trimatch", "tm-report", "one case whose report is 100M copies of 7",
     ["repeat", 100, 1000, 1000], 1 + 3 + 100 + 1000 + 1000),
]
INSTRUCTION_SHAPES = ["lm-1x10M", "lm-100kx99", "lm-1Mx9", "tm-2000x99", "tm-100kx9"]
PLOT_SIZES = [100000, 300000, M, 3 * M, 10 * M, 30 * M]


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def generate(name, args):
    path = os.path.join(OUT, name + ".in")
    stamp = path + ".args"
    # A batch written by an older generator is written again: the bytes may
    # be the same, but not how they lie in the page cache (gen's Out).
    wanted = " ".join(map(str, args)) + f" (gen of {os.path.getmtime(GEN):.0f})"
    if not (os.path.exists(path) and os.path.exists(stamp) and open(stamp).read() == wanted):
        with open(path, "wb") as f:
            subprocess.run([GEN] + [str(a) for a in args], stdout=f, check=True)
        with open(stamp, "w") as f:
            f.write(wanted)
    return path


def hyperfine(command, runs, warmup=1, cpus=None):
    """Least wall seconds of `command`'s runs (a shell command; its output goes to /dev/null), on
    the processors `cpus` (by default CORE, and the next one for a pipeline).

    The fastest run, not the median: on a shared machine other work only
    ever adds time, and the least is the figure that repeats best.

    Each run is read from the page cache: its input files are read whole just
    before it, untimed. This machine pages out file pages left idle for a
    while (DAMON's pageout), so that a run would otherwise read part of its
    input from the disk, more or less from one run to the next."""
    export = os.path.join(OUT, "hyperfine.json")
    if cpus is None:
        cpus = f"{CORE},{CORE + 1}" if "|" in command else str(CORE)
    inputs = sorted(set(re.findall(re.escape(OUT) + r"/\S+?\.in\b", command)))
    prepare = ["--prepare", "cat " + " ".join(inputs) + " > /dev/null"] if inputs else []
    subprocess.run(["taskset", "-c", cpus, "hyperfine", "--style", "none", "--warmup", str(warmup),
                    "--runs", str(runs), *prepare, "--export-json", export, command],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(export) as f:
        result = json.load(f)["results"][0]
    return result["min"]


ROUNDS = 5


def fastest(name, commands):
    """Least wall seconds of each (label, command, runs) of a shape, as hyperfine().

    The runs are spread over ROUNDS rounds, each taking the commands in turn,
    so that a slower spell of the shared machine falls on all of them rather
    than on one, and the ratios between them hold."""
    best = {}
    for r in range(ROUNDS):
        for label, command, runs, *cpus in commands:
            share = runs // ROUNDS + (1 if r < runs % ROUNDS else 0)
            if share == 0:
                continue
            log(f"{name}: {label} (round {r + 1})")
            seconds = hyperfine(command, share, warmup=1 if r == 0 else 0,
                                cpus=cpus[0] if cpus else None)
            best[label] = min(best.get(label, seconds), seconds)
    return best


def peak_mib(command):
    """Peak resident memory of the command's program, MiB (one run under GNU time)."""
    report = os.path.join(OUT, "time.txt")
    program, _, rest = command.partition(" < ")
    with open(rest.split(" | ")[0]) as stdin:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + PIN.split() + program.split(),
                       stdin=stdin, stdout=subprocess.DEVNULL, check=True)
    with open(report) as f:
        return int(f.read().split()[-1]) / 1024




def output_bytes(command):
    run = subprocess.run(["sh", "-c", command], stdout=subprocess.PIPE, check=True)
    return len(run.stdout)


def main():
    os.makedirs(OUT, exist_ok=True)
    started = time.time()
    rows = []  # dicts: shape, command, seconds, mb, numbers, peak, out
    figures = {}
    for program, name, description, args, numbers in SHAPES:
        path = generate(name, args)
        size = os.path.getsize(path)
        commands = LISTMIN_COMMANDS if program == "listmin" else TRIMATCH_COMMANDS
        if name in ("lm-1x10M", "lm-100kx99"):
            commands = commands + PIPE_COMMANDS
        if name.startswith("tm-1x1M"):  # 10^18 triples: the scan would never end
            commands = [c for c in commands if not c[0].startswith("triple scan")]
        report = name == "tm-report"
        out = output_bytes(commands[0][1].format(**{"in": path})) if program == "trimatch" else 0
        timed = []
        for label, template, runs in commands:
            command = template.format(**{"in": path})
            if report and label != "floor":
                command += " | " + FLOOR  # the report through a pipe, not into /dev/null
            timed.append((label, command, runs))
        seconds = fastest(name, timed)
        for label, template, runs in commands:
            peak = peak_mib(template.format(**{"in": path})) if "|" not in template else None
            rows.append(dict(program=program, shape=name, description=description, command=label,
                             seconds=seconds[label], size=size, numbers=numbers, peak=peak, out=out))
    # Instructions a number, start-up included, on the shapes with a target.
    figures["per_number"] = {}
    for program, name, _, _, numbers in SHAPES:
        if name in INSTRUCTION_SHAPES:
            log(f"{name}: instructions")
            binary = LISTMIN if program == "listmin" else TRIMATCH
            figures["per_number"][name] = qcount.callgrind(binary, os.path.join(OUT, name + ".in")) / numbers
    # The same under qemu-user, at each kernel level of each architecture built.
    log("instructions under qemu-user")
    figures["emulated"] = qcount.counts(
        [(name, program, os.path.join(OUT, name + ".in")) for program, name, *_ in SHAPES
         if name in INSTRUCTION_SHAPES], with_callgrind=True)
    figures["numbers"] = {name: numbers for _, name, _, _, numbers in SHAPES}
    # trimatch's peak beyond that of a batch of no cases, a first-list value.
    empty = os.path.join(OUT, "empty.in")
    with open(empty, "w") as f:
        f.write("0\n")
    figures["trimatch_base_mib"] = peak_mib(TRIMATCH + " < " + empty)

    figures["cores"] = several_cores()
    figures["streams"] = streams()
    figures["big"] = big_cases()
    figures["digits"] = digit_counts()
    figures["twelve"] = twelve_cores()

    log("throughput against size")
    plot = []
    for n in PLOT_SIZES:
        path = generate(f"plot-{n}", ["listmin", 1, n, 1, 10])
        size = os.path.getsize(path)
        line = [size / 1e6]
        for template in (LISTMIN + " < {in}", "cat {in} | " + LISTMIN, FLOOR + " < {in}",
                         os.path.join(PEERS, "listmin_iostream") + " < {in}"):
            line.append(size / 1e6 / hyperfine(template.format(**{"in": path}), 5))
        plot.append(line)
    with open(os.path.join(OUT, "throughput.dat"), "w") as f:
        f.write("# input_MB listmin cat|listmin floor iostream (MB/s)\n")
        for line in plot:
            f.write(" ".join(f"{v:.3f}" for v in line) + "\n")
    subprocess.run(["gnuplot", "-e", f"data='{os.path.join(OUT, 'throughput.dat')}'; "
                    f"out='{os.path.join(BENCH, 'throughput.png')}'",
                    os.path.join(BENCH, "throughput.gp")], check=True)

    log("microbenchmarks")
    micro = subprocess.run([os.path.join(BUILD, "bench", "micro"), "--benchmark_min_time=0.1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           check=True).stdout
    write_results(rows, figures, micro, time.time() - started)


def cores(first, count):
    return f"{first}-{first + count - 1}" if count > 1 else str(first)


# (file, description, generator arguments, program, least speed-up on 4 processors)
PARALLEL_SHAPES = [
    ("lm-1x100M", "one list of 10^8 values, 1-10 digits", ["listmin", 1, 100 * M, 1, 10],
     LISTMIN, 3.5),
    ("lm-10Mx9", "10^7 lists of 9 values, 1-10 digits", ["listmin", 10 * M, 9, 1, 10], LISTMIN, 3),
    ("tm-1x10M", "one case of three 10^7-value lists, values 0..5*10^7",
     ["trimatch", 1, 10 * M, 50 * M], TRIMATCH, 3.3),
]


# A stream's writer and its reader on processors of their own: `cat` on
# WRITER, the program on the four after it.
WRITER = 6
READER = f"{WRITER + 1}-{WRITER + 4}"


def streams():
    """The large shapes through a pipe from `cat` on processor WRITER, the program on the four
    after it (READER): listmin against a reader that only reads, with the same 1 MiB pipe, and
    against its one-thread stream; trimatch against its own read of the file on the same four.
    Then a small batch through a pipe: its instructions, start-up included, and its time against
    `true`'s. None where the machine has too few processors."""
    if (os.cpu_count() or 1) <= WRITER + 4:
        return None
    pin = f"taskset -c {READER} "
    cpus = f"{WRITER}-{WRITER + 4}"
    shapes = []
    for name, description, args, program, _ in PARALLEL_SHAPES:
        path = generate(name, args)
        cat = f"taskset -c {WRITER} cat {path} | "
        label = os.path.basename(program)
        commands = [(f"cat | {label}", cat + pin + program, 10, cpus),
                    (f"cat | {label} --parallel=1", cat + pin + program + " --parallel=1", 10, cpus)]
        if program == LISTMIN:
            commands.append(("cat | floor --wide-pipe", cat + pin + FLOOR + " --wide-pipe", 10, cpus))
        else:
            commands.append((f"{label} FILE", pin + program + " " + path, 10, cpus))
        shapes.append((name, description, os.path.getsize(path), fastest(name, commands)))
    small = os.path.join(OUT, "small.in")
    with open(small, "w") as f:
        f.write("1 1 5\n")
    run = subprocess.run(["sh", "-c", f"cat {small} | {PIN}valgrind --tool=callgrind "
                          f"--callgrind-out-file=/dev/null {LISTMIN}"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    small_instructions = int(re.search(r"Collected : (\d+)", run.stderr).group(1))
    start = fastest("small", [("cat | listmin", f"cat {small} | {LISTMIN}", 200),
                              ("cat | true", f"cat {small} | true", 200)])
    return shapes, small_instructions, start


def processor_time():
    """(busy, stolen) clock ticks of all processors so far, from /proc/stat: busy is the time
    programs and the kernel ran or were ready to run, stolen the part of it the host of this
    virtual machine gave to other work instead (the steal column)."""
    with open("/proc/stat") as f:
        user, nice, system, _, _, irq, softirq, stolen = map(int, f.readline().split()[1:9])
    return user + nice + system + irq + softirq + stolen, stolen


# A shape's runs on several processors are timed again, up to TRIES times in all, while the host
# takes more than STEAL_LIMIT of the processors' wanted time: the try with the least steal is kept.
TRIES = 3
STEAL_LIMIT = 0.02


def several_cores():
    """Each large shape's program, as it chooses its threads, pinned to 1, 4 and 12 processors
    (where the machine has them), and a single-threaded read(2) of its file in 1 MiB blocks."""
    have = os.cpu_count() or 1
    counts = [n for n in (1, 4, 12) if n <= have - 1]  # processor 0 left to the rest
    result = []
    for name, description, args, program, least in PARALLEL_SHAPES:
        path = generate(name, args)
        commands = [(f"{n} cores", program + " " + path, 10, cores(1, n)) for n in counts]
        commands.append(("dd bs=1M", f"dd if={path} of=/dev/null bs=1M status=none", 10, "1"))
        kept = None
        for tried in range(1, TRIES + 1):
            busy, stolen = processor_time()
            timed = fastest(name, commands)
            busy_after, stolen_after = processor_time()
            share = (stolen_after - stolen) / max(busy_after - busy, 1)
            if kept is None or share < kept[1]:
                kept = (timed, share)
            if share <= STEAL_LIMIT:
                break
        result.append((name, description, os.path.getsize(path), least, kept[0], kept[1], tried))
    return result


def as_listmin(path, length):
    """The tokens of a one-case trimatch batch of three lists of `length` as one listmin list."""
    tokens = path[:-3] + ".as-listmin.in"
    if not os.path.exists(tokens) or os.path.getmtime(tokens) < os.path.getmtime(path):
        with open(path, "rb") as f, open(tokens, "wb") as g:
            f.readline()  # the case count; the lengths and values are the list
            g.write(b"1\n%d\n" % (3 * length + 3))
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                g.write(block)
    return tokens


# The features mask that has trimatch's bitmap filters chosen as without AVX-512.
AVX2_ONLY = "env LISTMIN_MASK_FEATURES=avx512f "


def big_cases():
    """trimatch's large cases against listmin on the same tokens, one processor, and the two
    bitmap cases with the filters masked to AVX2; its peak memory a first-list position or value
    beyond a batch of no cases."""
    times = {}
    for name, length, spread in (("tm-1x1M-5M", M, 5 * M), ("tm-1x10M", 10 * M, 50 * M),
                                 ("tm-1x4M-64M", 4 * M, 64 * M), ("tm-1x4M-int31", 4 * M, 2**31)):
        path = generate(name, ["trimatch", 1, length, spread])
        tokens = as_listmin(path, length)
        commands = [("trimatch", TRIMATCH + " " + path, 10), ("listmin", LISTMIN + " " + tokens, 10)]
        if name in ("tm-1x1M-5M", "tm-1x10M"):
            commands.append(("trimatch, AVX2", AVX2_ONLY + TRIMATCH + " " + path, 10))
        times[name] = fastest(name, commands)
    empty = os.path.join(OUT, "empty.in")
    base = peak_mib(TRIMATCH + " < " + empty)
    copies = generate("tm-copies", ["repeat", 100 * M, 1, 1])
    distinct = generate("tm-distinct", ["distinct", 10 * M])
    peaks = {"copies": (peak_mib(TRIMATCH + " < " + copies) - base) * 2**20 / (100 * M),
             "distinct": (peak_mib(TRIMATCH + " < " + distinct) - base) * 2**20 / (10 * M)}
    return times, peaks


# (values a line, label) of the lists of values of exactly k digits
DIGIT_LAYOUTS = [(1, "one a line"), (16, "16 a line"), (1000, "1000 a line")]
DIGIT_VALUES = 10 * M
DIGIT_LIMIT = 1.06  # most that k digits may take of k + 1 digits' time


def digit_counts():
    """listmin on one list of 10^7 values of exactly k digits (no sign), k = 1..10, in each layout,
    one processor: [(label, {k: seconds}, {k: k's time over k + 1's})].

    Each k is timed in turns with k + 1, so that each ratio is of one spell, and its time is the
    least of both pairs. Only the two batches of a pair are on the disk at a time, each written
    just before (so lying in the page cache as gen writes it), and removed after."""
    result = []
    for a_line, label in DIGIT_LAYOUTS:
        times, ratios, paths = {}, {}, {}
        for k in range(1, 11):
            paths[k] = os.path.join(OUT, f"digits-{k}-{a_line}.in")
            with open(paths[k], "wb") as f:
                subprocess.run([GEN, "digits", str(DIGIT_VALUES), str(k), str(a_line)], stdout=f,
                               check=True)
            if k == 1:
                continue
            pair = [(str(j), LISTMIN + " < " + paths[j], 10) for j in (k - 1, k)]
            timed = fastest(f"{k - 1} and {k} digits, {label}", pair)
            ratios[k - 1] = timed[str(k - 1)] / timed[str(k)]
            for j in (k - 1, k):
                times[j] = min(times.get(j, timed[str(j)]), timed[str(j)])
            os.remove(paths.pop(k - 1))
        os.remove(paths.pop(10))
        result.append((label, times, ratios))
    return result


def digit_lines(digits):
    """The digit counts' section of results.md, and its targets as checks."""
    lines = ["## Digit counts", "",
             "listmin on one list of 10^7 values of exactly k digits (no sign), in three "
             "layouts, one processor, in ms: the fastest of 10 runs, each k in turns with k + 1 "
             f"in {ROUNDS} rounds. The last column is the most any k took of k + 1's time in "
             "their rounds. Each batch is written just before its runs, in the generator's "
             "whole aligned blocks of 64 KiB: how a file was written decides what read(2) of it "
             "costs (bench/DECISIONS.md).", "",
             "| layout | " + " | ".join(str(k) for k in range(1, 11)) + " | most k / (k + 1) |",
             "|---|" + "--:|" * 11]
    checks = []
    for label, times, ratios in digits:
        worst = max(ratios, key=ratios.get)
        lines.append(f"| {label} | " + " | ".join(f"{times[k] * 1e3:.1f}" for k in range(1, 11))
                     + f" | {ratios[worst]:.3f} ({worst} digits) |")
        checks.append((f"k digits at most {DIGIT_LIMIT}x k + 1's time, every k ({label})",
                       ratios[worst], DIGIT_LIMIT, "x k + 1's time"))
    lines.append("")
    return lines, checks


def twelve_cores():
    """trimatch on three lists of 10^7 against listmin on the same tokens, both on 12 processors
    (processor 0 left out), where the machine has them."""
    if (os.cpu_count() or 1) - 1 < 12:
        return None
    path = generate("tm-1x10M", ["trimatch", 1, 10 * M, 50 * M])
    tokens = as_listmin(path, 10 * M)
    return fastest("tm-1x10M on 12", [("trimatch", TRIMATCH + " " + path, 10, cores(1, 12)),
                                      ("listmin", LISTMIN + " " + tokens, 10, cores(1, 12))])


def cpu_model():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor()


def portable_count(rows, row):
    """The portable level's count of `row`'s shape on its architecture."""
    return next(r["qemu"] for r in rows if r["shape"] == row["shape"] and r["arch"] == row["arch"]
                and r["level"] == "portable")


def emulated_section(rows, numbers):
    lines = ["## Instructions under qemu-user", "",
             "Counted by qemu-user with bench/insn_count.cpp loaded (each translation block adds "
             "its instruction count as it runs; bench/qcount.py), per input number, start-up "
             f"included, pinned to one processor: x86-64 under `{' '.join(qcount.TARGETS[0][2])}`, "
             "arm64 under `qemu-aarch64`, each a Release build. The kernels are those the "
             "programs' tables choose with every feature the probe knows masked (portable) and "
             "with none; the next column is the count against the portable kernels' on the same "
             "build. On x86-64, callgrind's count of the same binary and mask, and how far qemu's "
             "is from it.", "",
             "| shape | build | kernels | instructions a number | x portable's | callgrind a number "
             "| qemu against callgrind |", "|---|---|---|--:|--:|--:|--:|"]
    shown = None
    for row in sorted(rows, key=lambda r: list(numbers).index(r["shape"])):
        n = numbers[row["shape"]]
        cells = [f"`{row['shape']}`" if row["shape"] != shown else "", row["arch"], row["level"],
                 f"{row['qemu'] / n:.1f}",
                 "" if row["level"] == "portable" else f"{row['qemu'] / portable_count(rows, row):.2f}",
                 "" if row["callgrind"] is None else f"{row['callgrind'] / n:.1f}",
                 "" if row["callgrind"] is None else f"{row['qemu'] / row['callgrind'] - 1:+.3%}"]
        shown = row["shape"]
        lines.append("| " + " | ".join(cells) + " |")
    return lines + [""]


# The arm64 kernels' targets against the portable ones, in instructions.
ARM64_BOUNDS = {"lm-1x10M": 0.5, "lm-100kx99": 0.5, "lm-1Mx9": 0.5, "tm-2000x99": 0.7,
                "tm-100kx9": 0.7}


def emulated_checks(rows):
    checks = []
    for row in rows:
        if row["arch"] == "arm64" and row["level"] != "portable" and row["shape"] in ARM64_BOUNDS:
            bound = ARM64_BOUNDS[row["shape"]]
            checks.append((f"arm64 {row['level']} at most {bound}x the portable kernels' "
                           f"instructions under qemu (`{row['shape']}`)",
                           row["qemu"] / portable_count(rows, row), bound,
                           "x portable's instructions"))
    checked = [abs(r["qemu"] / r["callgrind"] - 1) * 100 for r in rows if r["callgrind"]]
    if checked:
        checks.append(("beyond the targets: qemu-x86_64's count within 0.5% of callgrind's, the "
                       "widest of the shapes and kernels", max(checked), 0.5, "% from callgrind's"))
    return checks


def write_results(rows, figures, micro, elapsed):
    def find(shape, command):
        return next(r for r in rows if r["shape"] == shape and r["command"] == command)

    lines = ["# Benchmark results", "",
             f"Written by `bench/run.sh` on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}: "
             f"{cpu_model()}, {os.cpu_count()} cores; {platform.system()} {platform.release()}; "
             f"the whole run took {elapsed / 60:.1f} minutes.", "",
             "Time is the fastest of hyperfine's runs (wall time; the machine is shared, and "
             "other work only ever adds time), a shape's commands run in turns, a few runs each "
             f"in each of {ROUNDS} rounds, so that a slower spell falls on all of them; from a "
             "file in the page cache (each run follows a read of the whole file, untimed: this "
             "machine pages out file pages left idle), on standard input (output to "
             "/dev/null, except for `tm-report`, whose output goes through a pipe to `floor`). "
             "MB/s is input megabytes (10^6 bytes) a second; ns/number is time over the batch's "
             "integer tokens; peak is GNU time's maximum resident set size. The last column is "
             "how many times longer the command took than the program (listmin or trimatch) on "
             "the same shape: above 1, the program is faster. `awk` is the system's awk (mawk on "
             "Debian). The programs widen a pipe on standard input or output to 1 MiB; `floor` "
             "does not, `floor --wide-pipe` does.", ""]
    for program in ("listmin", "trimatch"):
        lines += [f"## {program}", "",
                  "| shape | command | time (ms) | MB/s | ns/number | peak (MiB) | "
                  + ("output MB/s | " if program == "trimatch" else "") + f"time / {program}'s |",
                  "|---|---|--:|--:|--:|--:|" + ("--:|" if program == "trimatch" else "") + "--:|"]
        shapes = [s for s in SHAPES if s[0] == program]
        for _, name, description, _, _ in shapes:
            ours = find(name, program)
            for r in (r for r in rows if r["shape"] == name):
                cells = [f"`{name}` ({description})" if r is ours else "",
                         r["command"].replace("|", "\\|"),
                         f"{r['seconds'] * 1e3:.1f}", f"{r['size'] / 1e6 / r['seconds']:.0f}",
                         f"{r['seconds'] * 1e9 / r['numbers']:.2f}",
                         "" if r["peak"] is None else f"{r['peak']:.1f}"]
                if program == "trimatch":
                    cells.append(f"{r['out'] / 1e6 / r['seconds']:.0f}"
                                 if r["command"] != "floor" else "")
                cells.append("" if r is ours else f"{r['seconds'] / ours['seconds']:.2f}")
                lines.append("| " + " | ".join(cells) + " |")
        lines.append("")

    per_number = figures["per_number"]
    lines += ["## Instructions", "",
              "Under valgrind's callgrind, per input number, start-up included:", "",
              "| shape | instructions a number |", "|---|--:|"]
    lines += [f"| `{name}` | {value:.1f} |" for name, value in per_number.items()]
    lines.append("")
    lines += emulated_section(figures["emulated"], figures["numbers"])

    def ratio(shape, peer, ours):
        return find(shape, peer)["seconds"] / find(shape, ours)["seconds"]

    report = find("tm-report", "trimatch")
    checks = [
        ("listmin reads at least 1 GB/s from a file (`lm-1x10M`)",
         find("lm-1x10M", "listmin")["size"] / find("lm-1x10M", "listmin")["seconds"] / 1e9, 1, "GB/s"),
        ("listmin at least 10x iostream on `lm-1x10M`", ratio("lm-1x10M", "iostream", "listmin"), 10, "x"),
        ("listmin at least 10x iostream on `lm-100kx99`", ratio("lm-100kx99", "iostream", "listmin"), 10, "x"),
        ("`cat | listmin` within 10% of `cat | floor` (`lm-1x10M`)",
         1 / ratio("lm-1x10M", "cat | floor", "cat | listmin"), None, "x floor's time"),
        ("`cat | listmin` within 10% of `cat | floor` (`lm-100kx99`)",
         1 / ratio("lm-100kx99", "cat | floor", "cat | listmin"), None, "x floor's time"),
        ("beyond the targets: `cat | listmin` within 10% of `cat | floor --wide-pipe`, a floor with the same 1 MiB pipe (`lm-1x10M`)",
         1 / ratio("lm-1x10M", "cat | floor --wide-pipe", "cat | listmin"), None, "x floor's time"),
        ("beyond the targets: the same on `lm-100kx99`",
         1 / ratio("lm-100kx99", "cat | floor --wide-pipe", "cat | listmin"), None, "x floor's time"),
        ("trimatch at least 10x the triple scan on `tm-2000x99`",
         ratio("tm-2000x99", "triple scan", "trimatch"), 10, "x"),
        ("beyond the targets: trimatch 10x the scan with its first test hoisted, a stronger peer (`tm-2000x99`)",
         ratio("tm-2000x99", "triple scan, first test hoisted", "trimatch"), 10, "x"),
        ("trimatch at least 20x Python on `tm-1x1M`", ratio("tm-1x1M", "python", "trimatch"), 20, "x"),
        ("the report written at 1 GB/s or more (`tm-report`)",
         report["out"] / report["seconds"] / 1e9, 1, "GB/s"),
    ]
    for name in ("lm-1x10M", "lm-100kx99", "lm-1Mx9"):
        checks.append((f"listmin at most 25 instructions a number (`{name}`)", per_number[name], 25,
                       "instructions"))
    checks += emulated_checks(figures["emulated"])
    checks.append(("listmin at least 12x iostream on `lm-1Mx9`",
                   ratio("lm-1Mx9", "iostream", "listmin"), 12, "x"))
    for name in ("tm-2000x99", "tm-100kx9"):
        checks.append((f"trimatch at most 35 instructions a number (`{name}`)", per_number[name], 35,
                       "instructions"))
        checks.append((f"trimatch at least 8x the scan with its first test hoisted (`{name}`)",
                       ratio(name, "triple scan, first test hoisted", "trimatch"), 8, "x"))
    checks.append(("trimatch within 5x the read floor (`tm-1x1M-5M`)",
                   ratio("tm-1x1M-5M", "trimatch", "floor"), 5, "x floor's time"))
    big = find("tm-1x1M-5M", "trimatch")
    checks.append(("trimatch's peak at most 24 bytes a first-list value beyond a batch of no cases "
                   "(`tm-1x1M-5M`)", (big["peak"] - figures["trimatch_base_mib"]) * 2**20 / 1e6, 24,
                   "bytes"))
    lines += ["## On several cores", "",
              "Each program as it chooses its threads (the processors it may run on, at most 12), "
              "pinned with taskset to 1, 4 and 12 processors (processor 0 left out), against one "
              "processor's `dd bs=1M` of the same file from the page cache. The fastest of 10 "
              "runs in turns, as above. Steal is the share of the time the processors were wanted "
              "during the shape's runs that the host of this virtual machine gave to other work "
              "instead (/proc/stat): time the threads were ready to run and did not, which "
              f"falls on the runs on several processors most. A shape whose runs had more than "
              f"{STEAL_LIMIT:.0%} steal is timed again, up to {TRIES} tries in all, and the try "
              "with the least steal is kept.", "",
              "| shape | size (MB) | " + " | ".join(
                  label for label in figures["cores"][0][4] if label != "dd bs=1M")
              + " | dd bs=1M | 4 cores' speed-up | steal | tries |",
              "|---|--:|" + "--:|" * (len(figures["cores"][0][4]) + 3)]
    for name, description, size, least, timed, share, tries in figures["cores"]:
        cells = [f"`{name}` ({description})", f"{size / 1e6:.0f}"]
        cells += [f"{timed[label] * 1e3:.1f} ms" for label in timed if label != "dd bs=1M"]
        cells.append(f"{timed['dd bs=1M'] * 1e3:.1f} ms")
        cells.append(f"{timed['1 cores'] / timed['4 cores']:.2f}x" if "4 cores" in timed else "")
        cells.append(f"{share:.0%}")
        cells.append(str(tries))
        lines.append("| " + " | ".join(cells) + " |")
        if "4 cores" in timed:
            checks.append((f"at least {least}x on 4 cores (`{name}`)",
                           timed["1 cores"] / timed["4 cores"], least, "x"))
        if name == "lm-1x100M" and "12 cores" in timed:
            checks.append(("listmin on 12 cores faster than `dd bs=1M` on one (`lm-1x100M`)",
                           timed["12 cores"] / timed["dd bs=1M"], 1, "x dd's time"))
    lines.append("")
    digit_section, digit_checks = digit_lines(figures["digits"])
    lines += digit_section
    checks += digit_checks
    if figures["streams"] is not None:
        shapes, small_instructions, start = figures["streams"]
        lines += ["## Streams on 4 cores", "",
                  f"Each large shape through a pipe from `cat` pinned to processor {WRITER}, the "
                  f"program pinned to processors {READER}; listmin against `floor --wide-pipe` "
                  "there (a reader that only reads, with the same 1 MiB pipe) and against its "
                  "one-thread stream (`--parallel=1`), trimatch against its own read of the file "
                  "on the same four processors. The fastest of 10 runs in turns, as above.", "",
                  "| shape | size (MB) | `cat \\| prog` | `--parallel=1` | floor or file | "
                  "speed-up over one thread | time / floor's or file's |",
                  "|---|--:|--:|--:|--:|--:|--:|"]
        for name, description, size, timed in shapes:
            ours, one, other = list(timed.values())
            lines.append(f"| `{name}` ({description}) | {size / 1e6:.0f} | {ours * 1e3:.1f} ms | "
                         f"{one * 1e3:.1f} ms | {other * 1e3:.1f} ms | {one / ours:.2f}x | "
                         f"{ours / other:.2f}x |")
            if name.startswith("lm-"):
                checks.append((f"`cat f | listmin` on 4 cores within 1.15x of `cat f | floor "
                               f"--wide-pipe` (`{name}`)", ours / other, 1.15, "x floor's time"))
                checks.append((f"`cat f | listmin` on 4 cores at least 1.6x its one-thread "
                               f"stream (`{name}`)", one / ours, 1.6, "x"))
            else:
                checks.append((f"`cat f | trimatch` on 4 cores within 1.1x of `trimatch f` on "
                               f"the same 4 (`{name}`)", ours / other, 1.1, "x the file's time"))
        lines += ["", f"A small batch through a pipe (`1 1 5`): {small_instructions:,} "
                  "instructions, start-up included; "
                  f"{start['cat | listmin'] * 1e3:.2f} ms against `cat | true`'s "
                  f"{start['cat | true'] * 1e3:.2f} ms.", ""]
    times, peaks = figures["big"]
    for name in ("tm-1x1M-5M", "tm-1x10M"):
        for label, bound in (("trimatch", 1.8), ("trimatch, AVX2", 1.95)):
            filters = "AVX-512 filters" if label == "trimatch" else "filters masked to AVX2"
            checks.append((f"trimatch at most {bound}x listmin on the same tokens, one core, "
                           f"{filters} (`{name}`)",
                           times[name][label] / times[name]["listmin"], bound, "x listmin's time"))
    if figures["twelve"]:
        twelve = figures["twelve"]
        checks.append(("trimatch on 12 cores at most 2.5x listmin's 12-core time on the same tokens "
                       "(`tm-1x10M`)", twelve["trimatch"] / twelve["listmin"], 2.5,
                       "x listmin's time"))
    checks.append(("trimatch on `tm-1x4M-64M` (bitmaps) within 5% of `tm-1x4M-int31` (hashed)",
                   times["tm-1x4M-64M"]["trimatch"] / times["tm-1x4M-int31"]["trimatch"], 1.05,
                   "x hashed's time"))
    checks.append(("trimatch's peak at most 4 bytes a position beyond a batch of no cases, a first "
                   "list of 10^8 copies of one value", peaks["copies"], 4, "bytes"))
    checks.append(("trimatch's peak at most 16 bytes a value beyond a batch of no cases, 10^7 "
                   "distinct first-list values", peaks["distinct"], 16, "bytes"))
    lines += ["## Targets", "", "| target | measured | met |", "|---|--:|:-:|"]
    for what, value, bound, unit in checks:
        what = what.replace("|", "\\|")
        if unit in ("instructions", "bytes", "x portable's instructions", "% from callgrind's",
                    "x floor's time", "x listmin's time", "x hashed's time", "x dd's time",
                    "x k + 1's time", "x the file's time") and bound is not None:
            met = value <= bound  # a ceiling
        elif bound is not None:
            met = value >= bound
        else:
            met = value <= 1.1
        lines.append(f"| {what} | {value:.2f} {unit} | {'yes' if met else 'no'} |")
    lines += ["", "## Microbenchmarks", "",
              "Google Benchmark, `build/bench/bench/micro` (1 Mi tokens an iteration):", "",
              "```", micro.strip(), "```", ""]
    with open(os.path.join(BENCH, "results.md"), "w") as f:
        f.write("\n".join(lines))
    log("\n".join(lines))


if __name__ == "__main__":
    main()
