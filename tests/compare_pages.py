#!/usr/bin/env python3
"""compare_pages.py A.pgm B.pgm: how far two renderings of one page differ.

Prints two counts: the pixels that differ at all, and the pixels that are
ink (darker than mid-grey) on one page with no ink within one pixel of the
same place on the other.  The second is the one to hold to: two renderings
of the same glyph at the same place may round its origin to neighbouring
pixels where it falls on a pixel's edge, and no reader sees that; a line,
a character or a glyph moved by more than a pixel counts."""
import sys


def read_pgm(path):
    with open(path, "rb") as file:
        data = file.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    return width, height, [pixels[row * width:(row + 1) * width] for row in range(height)]


def ink_near(rows, width, row, column):
    for r in range(max(row - 1, 0), min(row + 2, len(rows))):
        for c in range(max(column - 1, 0), min(column + 2, width)):
            if rows[r][c] < 128:
                return True
    return False


def main():
    width, height, a = read_pgm(sys.argv[1])
    other = read_pgm(sys.argv[2])
    if other[:2] != (width, height):
        print(f"sizes differ: {width}x{height} and {other[0]}x{other[1]}")
        return 1
    b = other[2]
    differing = unmatched = 0
    for row in range(height):
        if a[row] == b[row]:
            continue
        for column in range(width):
            x, y = a[row][column], b[row][column]
            if x == y:
                continue
            differing += 1
            if (x < 128 and not ink_near(b, width, row, column)) or \
               (y < 128 and not ink_near(a, width, row, column)):
                unmatched += 1
    print(differing, unmatched)
    return 0


if __name__ == "__main__":
    sys.exit(main())
