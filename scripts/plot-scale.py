#!/usr/bin/env python3
"""Draws the output of scripts/scale-bench.sh as an SVG image (log-log: time
against files, one line per step, and a dotted line of exactly linear growth
from the first point of the run).

    scripts/scale-bench.sh | tee scale.txt
    scripts/plot-scale.py scale.txt docs/images/scale.svg

Plain Python, no plotting library; not part of any test.
"""
import math
import sys

WIDTH, HEIGHT, LEFT, RIGHT, TOP, BOTTOM = 640, 420, 70, 170, 30, 50
SERIES = [("build_s", "kvrPack build", "#1f77b4"), ("cp_s", "cp -r + sync", "#7f7f7f"),
          ("check_s", "kvrPack check", "#2ca02c"), ("plan_s", "kvrPack plan", "#9467bd"),
          ("work_s", "kvrPatch.exe, its work", "#d62728"),
          ("verify_s", "kvrPack verify", "#ff7f0e")]


def rows(path):
    header, out = None, []
    for line in open(path):
        words = line.split()
        if words and words[0] == "files":
            header = words
        elif header and words and words[0].isdigit() and len(words) == len(header):
            row = dict(zip(header, words))
            # Older output had no work column: the run less the whole wait.
            row.setdefault("work_s", str(max(float(row["run_s"]) - 3.0, 0.001)))
            out.append(row)
    return out


def main():
    data = rows(sys.argv[1])
    files = [int(r["files"]) for r in data]
    values = [float(r[key]) for r in data for key, _, _ in SERIES]
    x0, x1 = math.log10(min(files)) - 0.1, math.log10(max(files)) + 0.1
    y0, y1 = math.floor(math.log10(min(values))), math.ceil(math.log10(max(values)))

    def x(v):
        return LEFT + (math.log10(v) - x0) / (x1 - x0) * (WIDTH - LEFT - RIGHT)

    def y(v):
        return HEIGHT - BOTTOM - (math.log10(v) - y0) / (y1 - y0) * (HEIGHT - TOP - BOTTOM)

    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (WIDTH, HEIGHT),
           '<rect width="100%" height="100%" fill="white"/>']
    for e in range(y0, y1 + 1):
        svg.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>'
                   % (LEFT, WIDTH - RIGHT, y(10 ** e), y(10 ** e)))
        svg.append('<text x="%d" y="%.1f" text-anchor="end">%g s</text>'
                   % (LEFT - 6, y(10 ** e) + 4, 10 ** e))
    for f in files:
        svg.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>'
                   % (x(f), HEIGHT - BOTTOM + 18, format(f, ",")))
    svg.append('<text x="%d" y="%d" text-anchor="middle">files in the patch</text>'
               % ((LEFT + WIDTH - RIGHT) // 2, HEIGHT - 12))
    for n, (key, label, colour) in enumerate(SERIES):
        points = [(x(f), y(float(r[key]))) for f, r in zip(files, data)]
        svg.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>'
                   % (colour, " ".join("%.1f,%.1f" % p for p in points)))
        # Linear growth from the first point, for comparison.
        first = float(data[0][key])
        svg.append('<polyline fill="none" stroke="%s" stroke-dasharray="2,3" points="%s"/>'
                   % (colour, " ".join("%.1f,%.1f" % (x(f), y(first * f / files[0]))
                                       for f in files)))
        ly = TOP + 18 * n
        svg.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="%s" stroke-width="2"/>'
                   % (WIDTH - RIGHT + 10, WIDTH - RIGHT + 30, ly, ly, colour))
        svg.append('<text x="%d" y="%d">%s</text>' % (WIDTH - RIGHT + 34, ly + 4, label))
    svg.append('<text x="%d" y="%d">dotted: linear</text>' % (WIDTH - RIGHT + 10,
                                                           TOP + 18 * len(SERIES) + 4))
    svg.append("</svg>")
    open(sys.argv[2], "w").write("\n".join(svg) + "\n")


main()
