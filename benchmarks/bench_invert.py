#!/usr/bin/env python3
"""Own cost of `ivra.invert` per time: everything but the calls of F.

For n times over three decades and a cheap F (1/(s+1), served by the
hyperbola; 1/(s^2+1), served by the hyperbola of F less its poles +-i; and
J0's 1/sqrt(s^2+1), served by de Hoog after the cross-check), this
times `ivra.invert` whole and the calls of F alone on the same points, in
interleaved rounds, and prints the medians and their difference per time.
The target is <= 2 us per time at n = 100,000 for method="auto".

    python benchmarks/bench_invert.py [--n 100000] [--rounds 7]
"""

from __future__ import annotations

import argparse
import gc
import statistics
import time
import warnings

import numpy as np

import ivra


class Recorder:
    """F that keeps the arrays it was called with, to time F alone afterwards."""

    def __init__(self, F):
        self.F = F
        self.calls: list[np.ndarray] = []

    def __call__(self, s):
        self.calls.append(s.copy())
        return self.F(s)


def one_round(F, t, rtol, method):
    rec = Recorder(F)
    start = time.perf_counter_ns()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        res = ivra.invert(rec, t, rtol=rtol, method=method)
    whole = time.perf_counter_ns() - start
    start = time.perf_counter_ns()
    for s in rec.calls:
        F(s.copy())
    f_only = time.perf_counter_ns() - start
    return whole, f_only, res


def main(argv=None) -> dict:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--n", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args(argv)
    t = np.geomspace(0.1, 100.0, args.n)
    cases = [
        ("1/(s+1)", lambda s: 1 / (s + 1)),
        ("1/(s^2+1)", lambda s: 1 / (s * s + 1)),
        ("J0", lambda s: 1 / (np.sqrt(s - 1j) * np.sqrt(s + 1j))),
    ]
    figures = {}
    print(f"own cost of ivra.invert per time, n = {args.n} over [0.1, 100], median of {args.rounds} rounds")
    print(f"  {'F':<12}{'method':<10}{'rtol':>7}{'whole ms':>10}{'F ms':>8}{'own us/time':>13}  served by")
    for label, F in cases:
        for method in ("auto", "hyperbola", "dehoog"):
            for rtol in (1e-6, 1e-10):
                one_round(F, t, rtol, method)  # warm-up
                gc.disable()
                try:
                    rounds = [one_round(F, t, rtol, method) for _ in range(args.rounds)]
                finally:
                    gc.enable()
                whole = statistics.median(r[0] for r in rounds) / 1e6
                f_only = statistics.median(r[1] for r in rounds) / 1e6
                own = (whole - f_only) * 1e3 / args.n
                served = ",".join(sorted(set(rounds[0][2].method.tolist())))
                figures[(label, method, rtol)] = own
                print(f"  {label:<12}{method:<10}{rtol:7.0e}{whole:10.1f}{f_only:8.1f}{own:13.3f}  {served}")
    return figures


if __name__ == "__main__":
    main()
