"""Checks a windemo screen dump: every cell of the expected template except '?' exactly,
and in each counter window count lines that increase by one from top to bottom."""
import re
import sys

WINDOWS = [(2, 5, 9, 15), (2, 25, 9, 35), (2, 45, 9, 55), (2, 65, 9, 75),
           (12, 5, 19, 15), (12, 25, 19, 35), (12, 45, 19, 55), (12, 65, 19, 75)]


def main(template_path, dump_path):
    template = open(template_path, encoding="utf-8").read().split("\n")[:25]
    screen = open(dump_path, encoding="utf-8").read().split("\n")[:25]
    ok = True
    for row, (want, got) in enumerate(zip(template, screen), start=1):
        for col, (w, g) in enumerate(zip(want, got), start=1):
            if w != "?" and w != g:
                print(f"row {row} column {col}: expected {w!r}, got {g!r}")
                ok = False
    for n, (top, left, bottom, right) in enumerate(WINDOWS, start=1):
        counts = []
        for row in range(top, bottom + 1):
            text = screen[row - 1][left - 1:right]
            m = re.fullmatch(r" --\s*(\d+) -- *", text)
            if m:
                counts.append(int(m.group(1)))
            elif text.strip():
                print(f"window {n} row {row}: unexpected {text!r}")
                ok = False
        if len(counts) < 2 or counts != list(range(counts[0], counts[0] + len(counts))):
            print(f"window {n}: counts {counts} do not increase by one")
            ok = False
    return ok


if __name__ == "__main__":
    sys.exit(0 if main(sys.argv[1], sys.argv[2]) else 1)
