# listmin in awk: the tokens of every line, fed to a small state machine.
{
  for (f = 1; f <= NF; f++) {
    v = $f + 0
    if (state == 0) { cases = v; state = 1; i = 0 }
    else if (state == 1) { i++; left = v; minimum = 999; if (left <= 0) { answer[i] = 999 } else state = 2 }
    else { if (v < minimum) minimum = v; if (--left == 0) { answer[i] = minimum; state = 1 } }
    if (state == 1 && i == cases) { state = 3; break }
  }
  if (state == 3) exit
}
END { for (k = 1; k <= cases; k++) print answer[k] }
