#!/usr/bin/env python3
"""Honesty of `ivra.invert` on random rational transforms, against their
closed-form inverses.

The accuracy script (invert_accuracy.py) measures the targets on transforms
chosen by hand; this one draws F at random, so that what no one thought of
shows up:

    F(s) = sum_j r_j / (s - p_j) + c / s^nu,   f(t) = sum_j r_j e^{p_j t} + c t^(nu-1) / Gamma(nu)

with up to two real poles and two complex pairs (mostly in the left
half-plane, some right of it, with sigma then declared), nu from 0 (no
such part), 1/2, 1, 3/2, 2 and 3, over a random range of half a decade to
three decades.  For each case and rtol it counts the times whose error
exceeds 1e-6 max|f| without being flagged (the target: none), those more
than 10 rtol off without a warning, and the samples of F.

    python benchmarks/invert_random.py [--seed 1] [--cases 150] [--json PATH]
"""

from __future__ import annotations

import argparse
import json
import math
import sys
import warnings
from pathlib import Path
from typing import TextIO

import numpy as np

import ivra

RTOLS = (1e-4, 1e-7, 1e-10)
N_TIMES = 30


def draw(rng: np.random.Generator) -> dict | None:
    """One random transform: poles, residues, the power part, sigma and the
    range of times; None when it has no pole."""
    poles: list[complex] = []
    residues: list[complex] = []
    for _ in range(rng.integers(0, 3)):
        # 1 in 5 right of the imaginary axis: f grows
        poles.append(complex(-(10 ** rng.uniform(-1.5, 1)) * (1 if rng.random() < 0.8 else -0.3), 0))
        residues.append(complex(rng.normal(), 0))
    for _ in range(rng.integers(0, 3)):
        p = complex(-(10 ** rng.uniform(-2, 0.5)) * (1 if rng.random() < 0.8 else -0.2), 10 ** rng.uniform(-1, 1))
        r = complex(rng.normal(), rng.normal())
        poles += [p, p.conjugate()]
        residues += [r, r.conjugate()]
    nu = float(rng.choice([0, 1, 2, 3, 0.5, 1.5]))
    c = float(rng.normal()) if nu else 0.0
    if not poles:
        return None
    right = max(p.real for p in poles)
    sigma = None if right <= 0 else right + (0.0 if rng.random() < 0.5 else 0.3)
    lo = 10 ** rng.uniform(-2, 1)
    hi = lo * 10 ** rng.uniform(0.5, 3)
    if sigma:
        hi = min(hi, lo + 30 / max(sigma, 1e-3))  # f e^{-sigma t} within double precision
    return {"poles": poles, "residues": residues, "c": c, "nu": nu, "sigma": sigma, "lo": lo, "hi": hi}


def transform(case: dict):
    P = np.array(case["poles"])
    R = np.array(case["residues"])
    c, nu = case["c"], case["nu"]

    def F(s: np.ndarray) -> np.ndarray:
        out = (R / (s[..., None] - P)).sum(-1)
        return out + c / s**nu if nu else out

    def f(t: np.ndarray) -> np.ndarray:
        out = (R * np.exp(np.outer(t, P))).sum(-1).real
        return out + c * t ** (nu - 1) / math.gamma(nu) if nu else out

    return F, f


def measure(seed: int, n_cases: int) -> list[dict]:
    rng = np.random.default_rng(seed)
    rows = []
    for index in range(n_cases):
        case = draw(rng)
        if case is None:
            continue
        F, f = transform(case)
        t = np.geomspace(case["lo"], case["hi"], N_TIMES)
        exact = f(t)
        scale = float(np.max(np.abs(exact)))
        if not math.isfinite(scale) or scale == 0.0:
            continue
        for rtol in RTOLS:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                res = ivra.invert(F, t, rtol=rtol, sigma=case["sigma"])
            warned = any(issubclass(w.category, ivra.AccuracyWarning) for w in caught)
            err = np.abs(res.f - exact)
            unflagged = (err > 1e-6 * scale) & ~(res.error >= err / 3) & ~(res.flagged & warned)
            rows.append({
                "case": index, "rtol": rtol, "n_points": int(res.n_points), "warned": warned,
                "unflagged": int(unflagged.sum()),
                "unwarned_misses": int(0 if warned else np.sum(err > 10 * rtol * scale)),
                "max_error": float(np.max(err) / scale),
                "poles": [str(p) for p in case["poles"]], "residues": [str(r) for r in case["residues"]],
                "c": case["c"], "nu": case["nu"], "sigma": case["sigma"], "range": [case["lo"], case["hi"]],
            })
    return rows


def report(rows: list[dict], out: TextIO = sys.stdout) -> dict:
    summary = {
        "cases": len(rows),
        "unflagged_points": sum(r["unflagged"] for r in rows),
        "cases_with_unflagged": sum(1 for r in rows if r["unflagged"]),
        "cases_off_unwarned": sum(1 for r in rows if r["unwarned_misses"]),
        "warned": sum(1 for r in rows if r["warned"]),
        "samples": sum(r["n_points"] for r in rows),
    }
    print(f"{summary['cases']} (transform, rtol) cases, {summary['samples']} samples of F, "
          f"{summary['warned']} warned", file=out)
    print(f"errors > 1e-6 max|f| neither estimated nor flagged: {summary['unflagged_points']} points "
          f"in {summary['cases_with_unflagged']} cases (target 0)", file=out)
    print(f"cases more than 10 rtol off without a warning: {summary['cases_off_unwarned']}", file=out)
    for r in rows:
        if r["unwarned_misses"]:
            upper = [complex(p) for p in r["poles"] if complex(p).imag >= 0]
            poles = " ".join(f"{p.real:.2g}{p.imag:+.2g}j" for p in upper)
            print(f"  case {r['case']} rtol {r['rtol']:g} over [{r['range'][0]:.3g}, {r['range'][1]:.3g}]: "
                  f"{r['max_error']:.1e} max|f| off; poles {poles}, nu {r['nu']:g}", file=out)
    return summary


def main(argv=None, out: TextIO = sys.stdout) -> dict:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--cases", type=int, default=150, help="transforms drawn (those without a pole are skipped)")
    parser.add_argument("--json", metavar="PATH", help="write the per-case figures as JSON")
    args = parser.parse_args(argv)
    with np.errstate(all="ignore"):
        rows = measure(args.seed, args.cases)
    summary = report(rows, out)
    if args.json:
        Path(args.json).write_text(json.dumps({"summary": summary, "cases": rows}))
    return summary


if __name__ == "__main__":
    main()
