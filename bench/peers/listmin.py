# listmin in Python: all tokens split at once, then walked.
import sys

tokens = sys.stdin.buffer.read().split()
cases = int(tokens[0])
at = 1
minima = []
for _ in range(cases):
    length = int(tokens[at])
    at += 1
    values = [int(t) for t in tokens[at:at + max(length, 0)]]
    at += max(length, 0)
    minima.append(min([999] + values))
sys.stdout.write("".join(f"{m}\n" for m in minima))
