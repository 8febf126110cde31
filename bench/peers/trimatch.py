# trimatch in Python: the second and third lists counted with
# collections.Counter, then the first list walked in order.
import sys
from collections import Counter

tokens = sys.stdin.buffer.read().split()
cases = int(tokens[0])
at = 1
out = []
for _ in range(cases):
    l1, l2, l3 = (max(int(t), 0) for t in tokens[at:at + 3])
    at += 3
    first = [int(t) for t in tokens[at:at + l1]]
    at += l1
    second = Counter(int(t) for t in tokens[at:at + l2])
    at += l2
    third = Counter(int(t) for t in tokens[at:at + l3])
    at += l3
    for v in first:
        n = second[v] * third[v]
        if n:
            out.append(f"{v} " * n)
sys.stdout.write("".join(out))
