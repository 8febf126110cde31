# shellcheck shell=bash disable=SC2034  # read by the suites
# trimatch's inputs for the shell suites (see listmin.sh).

batch='1 1 1 1 5 5 5'
batch_report='5 '

lengths='1 1 1'
first_value="value 1 of case 1's first list"
report_format='%s '

lying_counts=(
  "a case count of 2000000000" "2000000000 1 1 1 5 5 5"
  "line 1: expected the first length of case 2, found end of input"
  "a first length of 2000000000" "1 2000000000 1 1 5 5 5"
  "line 1: expected value 4 of case 1's first list, found end of input"
  "a second length of 2000000000" "1 1 2000000000 1 5 5 5"
  "line 1: expected value 3 of case 1's second list, found end of input"
  "a third length of 2000000000" "1 1 1 2000000000 5 5 5"
  "line 1: expected value 2 of case 1's third list, found end of input"
)

# The answers take at most 120 bytes per first-list value: the list, then
# each value's slot in its place (4 bytes a value, 12 while the vector
# grows), a table of 64-byte buckets at most half full (32 bytes a value),
# 16 bytes a value of pending report; the other lists are never kept.
largest=(
  "three lists of a million values"
  "echo 1 1000000 1000000 1000000; seq 1000000; seq 1000000; seq 1000000"
  "seq 1000000 | tr '\n' ' '" $((120 * 1000000 / 1024))
  "long second and third lists" "echo 1 1 5000000 5000000 5; seq 5000000; seq 5000000"
  "printf '5 '" 0
)

# Its one match, the 7, where listmin's least lies.
later_piece=(
  "a first list's one match in a chunk's second piece"
  "echo 1 3000000 1 1; awk 'BEGIN { for (i = 0; i < 3000000; ++i) printf \"%3d\\n\", i == 1316718 ? 7 : 500 }'; echo 7 7"
  "printf '7 '"
)

beyond_32mib="echo 1 3000000 1 1; seq 3000000; echo 5 5"
# A batch past the size from which a stream is read on threads (16 MiB).
large_stream="echo 1; echo 9000000 1 1; yes 5 | head -n 9000000; echo 5; echo 5"
long_report="echo 1; echo 3000000 1 1; yes 5 | head -n 3000000; echo 5; echo 5"
long_report_threads="a list of 3000000 values"
short_report="echo 1; echo 200000 1 1; yes 5 | head -n 200000; echo 5; echo 5"

small_stack=(
  "long lists" "echo 1 20000 20000 20000; seq 20000; seq 20000; seq 20000"
  "seq 20000 | tr '\n' ' '"
)
