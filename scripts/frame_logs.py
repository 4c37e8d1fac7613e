#!/usr/bin/env python3
"""Summaries of the shipped-frames benchmark's frame logs (CASTING_BENCH_FRAME_LOG).

  frame_logs.py min LOG...               each frame's minimum over runs of one build, then
                                         p50/p95/p99/max and the frames over 3/4/6/8 ms
  frame_logs.py phases LOG [MS,MS,...]   the frames over each threshold by the game event
                                         they follow and the frames since it

On a shared machine a core's speed drifts between runs by more than most changes
measure; runs of the old and the new build interleaved on one pinned core, each
summarised by its per-frame minimum, compare what the frames cost without the
interference.
"""
import collections
import sys


def read(path):
    return [line.split() for line in open(path)]


def percentile(sorted_values, q):
    at = q * (len(sorted_values) - 1)
    lo = int(at)
    hi = min(lo + 1, len(sorted_values) - 1)
    return sorted_values[lo] + (sorted_values[hi] - sorted_values[lo]) * (at - lo)


def minimum(paths):
    runs = [[float(r[1]) for r in read(p)] for p in paths]
    n = min(len(r) for r in runs)
    if any(len(r) != n for r in runs):
        print("note: the runs differ in length; compared over the first", n, "frames")
    m = sorted(min(r[i] for r in runs) for i in range(n))
    over = "/".join(str(sum(1 for x in m if x > t)) for t in (3, 4, 6, 8))
    print(f"frames {n} runs {len(runs)} p50 {percentile(m, .5):.2f} p95 {percentile(m, .95):.2f} "
          f"p99 {percentile(m, .99):.2f} max {m[-1]:.2f} ms, total {sum(m) / 1000:.1f} s, "
          f"over 3/4/6/8 ms: {over}")


def bucket(event, since):
    s = int(since)
    for limit, name in ((0, "0"), (5, "1-5"), (30, "6-30"), (90, "31-90"), (200, "91-200")):
        if s <= limit:
            return f"{event}:{name}"
    return f"{event}:>200"


def phases(path, thresholds):
    total = collections.Counter()
    over = {t: collections.Counter() for t in thresholds}
    for r in read(path):
        if len(r) < 6:
            sys.exit(f"{path}: a line without the event columns: {' '.join(r)}")
        key = bucket(r[4], r[5])
        total[key] += 1
        for t in thresholds:
            if float(r[1]) > t:
                over[t][key] += 1
    print("frames", sum(total.values()), {t: sum(over[t].values()) for t in thresholds})
    print(f"{'stretch':28s} {'frames':>6s} " + " ".join(f">{t:g}ms".rjust(7) for t in thresholds))
    for key in sorted(total, key=lambda k: -over[thresholds[-1]][k] - over[thresholds[0]][k]):
        if over[thresholds[0]][key]:
            print(f"{key:28s} {total[key]:6d} " +
                  " ".join(f"{over[t][key]:7d}" for t in thresholds))


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "min":
        minimum(sys.argv[2:])
    elif len(sys.argv) in (3, 4) and sys.argv[1] == "phases":
        limits = sys.argv[3] if len(sys.argv) == 4 else "3,4,6,8"
        phases(sys.argv[2], [float(x) for x in limits.split(",")])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
