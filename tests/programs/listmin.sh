# shellcheck shell=bash disable=SC2034  # read by the suites
# listmin's inputs for the shell suites (tests/lib.sh's load_program). A new
# program's file defines the same variables.

# A small batch with a report, and that report.
batch='1 3 5 2 8'
batch_report=$'2\n'

# The lengths of a case of one value a list, what a diagnostic expects at
# its first value, and the report of such a case whose values are all V, as
# a printf format.
lengths=1
first_value="value 1 of case 1's 1 value"
report_format='%s\n'

# Batches whose counts lie, three fields each: what, the input, the
# diagnostic after "listmin: ".
lying_counts=(
  "a case count of 2000000000" "2000000000 1 5 1 6 1"
  "line 1: expected value 1 of case 3's 1 value, found end of input"
  "a list length of 2000000000" "1 2000000000 1 2 3"
  "line 1: expected value 4 of case 1's 2000000000 values, found end of input"
)

# The largest shapes, four fields each: what, a command that writes the
# batch, one that writes its report, and the KiB its answers may take over
# the fixed bound: 12 bytes a case at most (4 bytes each, in a vector that
# may be growing).
largest=(
  "one list of 10 million values" "echo 1 10000000; seq 10000000" "echo 1" 0
  "a million cases" "echo 1000000; yes '1 5' | head -n 1000000" "yes 5 | head -n 1000000"
  $((12 * 1000000 / 1024))
)

# A batch past the size read in parallel whose answer lies some 6000
# values (24000 bytes) into the 21st chunk of 256 KiB, past the first of the
# pieces a worker converts at a time: what, its command, its report's.
later_piece=(
  "a list's least in a chunk's second piece"
  "echo 1 3000000; awk 'BEGIN { for (i = 0; i < 3000000; ++i) printf \"%3d\\n\", i == 1316718 ? 7 : 500 }'"
  "echo 7"
)

# A command that writes a batch whose answers outgrow a 32 MiB address
# space, and one whose report runs to megabytes.
beyond_32mib="echo 10000000; yes '1 5' | head -n 10000000"
# A batch past the size from which a stream is read on threads (16 MiB).
large_stream="echo 5000000; yes '1 5' | head -n 5000000"
long_report="echo 2000000; yes '1 5' | head -n 2000000"
# Why that report takes threads, as --debug says, whatever the input.
long_report_threads="a report of 2000000 values"
# A report too short for threads to pay.
short_report="echo 400000; yes '1 5' | head -n 400000"

# Long lists on a 16 KiB stack, three fields each: what, the batch's
# command, its report's.
small_stack=("a long list" "echo 1 100000; seq 100000 -1 1" "echo 1")
