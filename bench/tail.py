#!/usr/bin/env python3
"""The filters' tail: the median, p99 and worst instructions of quip over seconds of a year.

Usage: bench/tail.py QUIP_TAIL DATABASE_DIR

For each filter, quip-tail counts the library's work in every seed (the
second the clock reads); a linear cost model, fitted to callgrind's
instructions of quip-tail runs at a sample of seeds, turns the counts of
every seed into instructions; the seeds the model ranks worst, and those
about its p99, are then measured by callgrind, which gives the worst figure.
BENCH_TAIL_SEEDS sets how many seconds (spread evenly over 2027) are counted.
"""
import concurrent.futures
import math
import os
import re
import subprocess
import sys

FILTERS = [["-s"], ["-l"], ["-l", "-n", "300"], ["-l", "-n", "400"], ["-s", "-n", "60"]]
YEAR_START = 1798761600  # 2027-01-01 00:00:00 UTC
YEAR_SECONDS = 365 * 24 * 3600
FEATURES = ["draws", "statements", "prepared", "rows", "vm_steps", "page_reads"]
P99_GOAL = 890000
WORST_GOAL = 1500000
FIT_SAMPLE = 16     # seeds a filter measured for the fit, spread over its ranks
CONFIRMED = 4       # seeds a filter confirmed at the top and about p99


def count(tail, directory, args, seeds):
    """Counts of every seed as {seed: (status, features...)}."""
    stride = YEAR_SECONDS // seeds
    out = subprocess.run([tail, "count", str(YEAR_START), str(stride), str(seeds), *args],
                         cwd=directory, check=True, capture_output=True, text=True).stdout
    runs = {}
    for line in out.splitlines():
        fields = [int(field) for field in line.split()]
        runs[fields[0]] = tuple(fields[1:])
    return runs


def instructions(tail, directory, args, seed):
    """callgrind's instruction count of one run of quip at second seed."""
    err = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          tail, "run", str(seed), *args], cwd=directory,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    match = re.search(r"Collected : *(\d+)", err)
    if not match:
        sys.exit("tail: callgrind gave no count for seed %d:\n%s" % (seed, err))
    return int(match.group(1))


def least_squares(rows, targets):
    """Coefficients minimising the squared error (QR by modified Gram-Schmidt;
    a column that depends on the earlier ones gets 0)."""
    columns = len(rows[0])
    scale = [math.sqrt(sum(row[j] ** 2 for row in rows)) or 1.0 for j in range(columns)]
    q = [[row[j] / scale[j] for row in rows] for j in range(columns)]
    r = [[0.0] * columns for _ in range(columns)]
    kept = []
    for j in range(columns):
        v = q[j]
        for k in kept:
            r[k][j] = sum(a * b for a, b in zip(q[k], v))
            v = [a - r[k][j] * b for a, b in zip(v, q[k])]
        norm = math.sqrt(sum(a * a for a in v))
        if norm > 1e-9:
            r[j][j] = norm
            q[j] = [a / norm for a in v]
            kept.append(j)
    coefficients = [0.0] * columns
    qt_b = {j: sum(a * b for a, b in zip(q[j], targets)) for j in kept}
    for j in reversed(kept):
        total = qt_b[j] - sum(r[j][k] * coefficients[k] for k in kept if k > j)
        coefficients[j] = total / r[j][j]
    return [c / s for c, s in zip(coefficients, scale)]


def predict(coefficients, features):
    return sum(c * x for c, x in zip(coefficients, (1, *features)))


def nearest_rank(values, fraction):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


def spread_sample(runs, size):
    """Seeds of distinct counts spread over the ranks of a rough cost, the top included."""
    by_counts = {}
    for seed, (_, *features) in sorted(runs.items()):
        by_counts.setdefault(tuple(features), seed)
    ordered = sorted(by_counts.items(), key=lambda item: (item[0][4], item[0][1]))
    if len(ordered) <= size:
        return [seed for _, seed in ordered]
    picks = {round(i * (len(ordered) - 1) / (size - 1)) for i in range(size)}
    return [ordered[i][1] for i in sorted(picks)]


def main():
    tail, directory = sys.argv[1], sys.argv[2]
    seeds = int(os.environ.get("BENCH_TAIL_SEEDS", "10000"))
    workers = max(1, (os.cpu_count() or 2) // 2)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        counted = list(pool.map(lambda args: count(tail, directory, args, seeds), FILTERS))

        def measure(args, chosen):
            return dict(zip(chosen, pool.map(
                lambda seed: instructions(tail, directory, args, seed), chosen)))

        # A model a filter: each filter runs its own statements, whose
        # compiling and rows cost differently.
        samples = [measure(args, spread_sample(runs, FIT_SAMPLE))
                   for args, runs in zip(FILTERS, counted)]
        models = []
        for runs, sample in zip(counted, samples):
            rows = [(1, *runs[seed][1:]) for seed in sample]
            models.append(least_squares(rows, list(sample.values())))

        print("The filters' tail on the bundled collection: %d seconds of 2027 each, "
              "instructions of a whole run" % seeds)
        print("%-10s %9s %9s %9s %9s %11s %9s %6s %6s" % (
            "filter", "median", "p99", "goal", "worst", "(second)", "goal", "fit", "model"))
        for args, runs, sample, model in zip(FILTERS, counted, samples, models):
            modelled = {seed: predict(model, counts[1:]) for seed, counts in runs.items()}
            ranked = sorted(modelled, key=lambda seed: modelled[seed], reverse=True)
            p99_rank = math.ceil(0.01 * len(ranked)) - 1
            about_p99 = ranked[max(0, p99_rank - CONFIRMED // 2):p99_rank + CONFIRMED // 2]
            confirmed = measure(args, [s for s in ranked[:CONFIRMED] + about_p99
                                       if s not in sample])
            # Off callgrind: on the fitted seeds, and on the confirmed ones it had not seen.
            fit_error = max(abs(modelled[s] - m) / m for s, m in sample.items())
            model_error = max([abs(modelled[s] - m) / m for s, m in confirmed.items()] or [0])
            confirmed.update(sample)
            # The measured seeds' own figures stand in for the model's.
            figures = dict(modelled)
            figures.update(confirmed)
            worst_seed = max(figures, key=lambda seed: figures[seed])
            if any(counts[0] != 0 for counts in runs.values()):
                print("tail: some runs of quip %s ended with an error" % " ".join(args))
            print("%-10s %9d %9d %9s %9d %11d %9s %5.1f%% %5.1f%%" % (
                " ".join(args), nearest_rank(figures.values(), 0.5),
                nearest_rank(figures.values(), 0.99), "{:,}".format(P99_GOAL),
                figures[worst_seed], worst_seed, "{:,}".format(WORST_GOAL),
                100 * fit_error, 100 * model_error))
        print("fit, model: the model's largest error against callgrind on the %d seeds it was "
              "fitted to, and on the %d or so it ranks worst and about p99" % (
                  FIT_SAMPLE, 2 * CONFIRMED))


if __name__ == "__main__":
    main()
