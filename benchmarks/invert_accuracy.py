#!/usr/bin/env python3
"""Accuracy of `ivra.invert` and of its error estimates, against closed forms.

For every transform of TRANSFORMS (smooth, branch points, t^nu, logarithms,
oscillation, Bessel functions, delays and steps, growth with and without the
abscissa sigma), every time range of RANGES and every rtol of RTOLS, this runs
`ivra.invert` with method="auto" and the two single methods, compares with
the exact inverse, and prints the figures of the four targets (--narrow:
over lone times and narrow ranges instead):

  honest     share of (transform, time) points whose estimate is at least a
             third of the true error; and the points whose true error
             exceeds 1e-6 max|f| without being flagged (estimate below a
             third of the error and not named by a warning) -- must be none;
  sharp      where the method works (true error <= 1e-6 max|f|), share of
             points whose estimate is within 100x of max(error, 1e-15 max|f|);
  kept       where invert returned without a warning, share of times whose
             true error is <= 10 rtol max|f|;
  economy    samples of auto over those of the cheapest single method that
             meets the tolerance (err <= 10 rtol max|f| at every time), worst
             case and median; and over the cheapest that also vouches for
             it (its own estimate within rtol at every time, no warning).

Errors are absolute, |f - exact|, and tolerances relative to max|exact| over
the times, as in the targets.  Run with --quick for a short run (two rtols,
one range), --json PATH to keep the per-case figures.
"""

from __future__ import annotations

import argparse
import json
import math
import sys
import warnings
from dataclasses import dataclass
from typing import Callable, Optional, TextIO

import numpy as np

import ivra

try:
    import mpmath
except ImportError:  # pragma: no cover - mpmath comes with the bench and test extras
    mpmath = None


def _vectorised(fn: Callable[[float], float]) -> Callable[[np.ndarray], np.ndarray]:
    def apply(t: np.ndarray) -> np.ndarray:
        return np.array([fn(float(x)) for x in np.ravel(t)]).reshape(np.shape(t))

    return apply


def _j0(x: float) -> float:
    if mpmath is not None:
        return float(mpmath.besselj(0, x))
    # (1/pi) int_0^pi cos(x sin u) du by the trapezoidal rule, exact to
    # rounding on this periodic integrand for x up to ~50.
    u = np.linspace(0.0, math.pi, 257)
    v = np.cos(x * np.sin(u))
    return float((v[1:-1].sum() + 0.5 * (v[0] + v[-1])) / 256)


@dataclass(frozen=True)
class Transform:
    label: str
    kind: str
    F: Callable[[np.ndarray], np.ndarray]
    f: Callable[[np.ndarray], np.ndarray]
    sigma: Optional[float] = None
    t_max: float = math.inf  # largest time worth asking (growth)
    avoid: Optional[float] = None  # a jump of f: times within 5 % are left out


def _square_wave(t: np.ndarray) -> np.ndarray:
    # 1 on [0, 1), 0 on [1, 2), and so on
    return (np.floor(t) % 2 == 0).astype(float)


def _triangle_wave(t: np.ndarray) -> np.ndarray:
    # rises from 0 to 2 over [0, 2], falls back over [2, 4], and so on
    u = np.mod(t, 4.0)
    return np.where(u < 2.0, u, 4.0 - u)


def _si(t: float) -> float:
    # Si(t) = int_0^t sin(u)/u du, by Gauss-Legendre on panels of width at
    # most 1 (16 nodes each: exact to rounding on this entire integrand).
    panels = max(1, math.ceil(t))
    x, w = np.polynomial.legendre.leggauss(16)
    edges = np.linspace(0.0, t, panels + 1)
    half = 0.5 * np.diff(edges)[:, None]
    u = 0.5 * (edges[1:] + edges[:-1])[:, None] + half * x[None, :]
    return float(np.sum(half * w[None, :] * np.sinc(u / np.pi)))


EULER = 0.5772156649015329

TRANSFORMS = [
    Transform("1/(s+1)", "smooth", lambda s: 1 / (s + 1), lambda t: np.exp(-t)),
    Transform("1/(s(s+1))", "smooth", lambda s: 1 / (s * (s + 1)), lambda t: 1 - np.exp(-t)),
    Transform("1/(s+1)^2", "smooth", lambda s: 1 / (s + 1) ** 2, lambda t: t * np.exp(-t)),
    Transform("1/s^2", "power", lambda s: 1 / (s * s), lambda t: t),
    Transform("1/sqrt(s)", "power", lambda s: 1 / np.sqrt(s), lambda t: 1 / np.sqrt(np.pi * t)),
    Transform("G(1.5)/s^1.5", "power", lambda s: math.gamma(1.5) / s**1.5, lambda t: np.sqrt(t)),
    Transform("exp(-sqrt s)/s", "branch", lambda s: np.exp(-np.sqrt(s)) / s,
              _vectorised(lambda t: math.erfc(1 / (2 * math.sqrt(t))))),
    Transform("exp(-sqrt s)", "branch", lambda s: np.exp(-np.sqrt(s)),
              lambda t: np.exp(-1 / (4 * t)) / (2 * np.sqrt(np.pi) * t**1.5)),
    Transform("1/(s sqrt(s+1))", "branch", lambda s: 1 / (s * np.sqrt(s + 1)),
              _vectorised(lambda t: math.erf(math.sqrt(t)))),
    # a branch point off the origin, and F falling as slowly as |s|^-1/2
    Transform("1/sqrt(s+1)", "branch", lambda s: 1 / np.sqrt(s + 1), lambda t: np.exp(-t) / np.sqrt(np.pi * t)),
    Transform("-(g+ln s)/s", "log", lambda s: -(EULER + np.log(s)) / s, lambda t: np.log(t)),
    Transform("ln(1+1/s)", "log", lambda s: np.log1p(1 / s), lambda t: -np.expm1(-t) / t),
    Transform("ln(s)/sqrt(s)", "log", lambda s: np.log(s) / np.sqrt(s),
              lambda t: -(EULER + np.log(4 * t)) / np.sqrt(np.pi * t)),
    # logarithmic branch points at +-i, where |F| along a line neither peaks nor rises
    Transform("ln(1+1/s^2)", "log", lambda s: np.log1p(1 / (s * s)), lambda t: 2 * (1 - np.cos(t)) / t),
    # Si(t): the same branch points behind a band that |F| falls along
    Transform("atan(1/s)/s", "log", lambda s: np.arctan(1 / s) / s, _vectorised(_si)),
    Transform("exp(-1/s)/s", "essential", lambda s: np.exp(-1 / s) / s,
              _vectorised(lambda t: _j0(2 * math.sqrt(t)))),
    Transform("exp(-1/s)/sqrt(s)", "essential", lambda s: np.exp(-1 / s) / np.sqrt(s),
              lambda t: np.cos(2 * np.sqrt(t)) / np.sqrt(np.pi * t)),
    Transform("1/(s^2+1)", "oscillating", lambda s: 1 / (s * s + 1), np.sin),
    Transform("1/(s(s^2+1))", "oscillating", lambda s: 1 / (s * (s * s + 1)), lambda t: 1 - np.cos(t)),
    Transform("s/(s^2+4)", "oscillating", lambda s: s / (s * s + 4), lambda t: np.cos(2 * t)),
    Transform("1/((s+.2)^2+1)", "oscillating", lambda s: 1 / ((s + 0.2) ** 2 + 1),
              lambda t: np.exp(-t / 5) * np.sin(t)),
    Transform("1/(s^2+s+1)", "oscillating", lambda s: 1 / (s * s + s + 1),
              lambda t: 2 / math.sqrt(3) * np.exp(-t / 2) * np.sin(math.sqrt(3) / 2 * t)),
    Transform("atan(1/s)", "oscillating", lambda s: np.arctan(1 / s), lambda t: np.sin(t) / t),
    Transform("1/sqrt(s^2+1)", "bessel", lambda s: 1 / (np.sqrt(s - 1j) * np.sqrt(s + 1j)), _vectorised(_j0)),
    Transform("exp(-s)/s", "delay", lambda s: np.exp(-s) / s, lambda t: (t > 1).astype(float), avoid=1.0),
    # Periodic f: poles on the imaginary axis, ever higher, beyond any band,
    # and a jump or a kink every period.
    Transform("1/(s(1+exp(-s)))", "wave", lambda s: 1 / (s * (1 + np.exp(-s))), _square_wave),
    Transform("tanh(s)/s^2", "wave", lambda s: np.tanh(s) / (s * s), _triangle_wave),
    # a ramp that holds: a delayed part and one that is not
    Transform("(1-exp(-s))/s^2", "delay", lambda s: -np.expm1(-s) / (s * s), lambda t: np.minimum(t, 1.0), avoid=1.0),
    Transform("exp(-2s)/(s+1)", "delay", lambda s: np.exp(-2 * s) / (s + 1),
              lambda t: np.where(t > 2, np.exp(-(t - 2)), 0.0), avoid=2.0),
    Transform("1/(s-1), sigma=1", "growth", lambda s: 1 / (s - 1), np.exp, sigma=1.0, t_max=10.0),
    Transform("1/(s-0.5), no sigma", "growth", lambda s: 1 / (s - 0.5), lambda t: np.exp(t / 2), t_max=10.0),
]

# One to four decades, starting from 0.01 to 10: where the de Hoog check
# resolves F everywhere, in part, or nowhere, and short ranges where the
# hyperbola's contour passes near the poles of oscillating f.
RANGES = [(0.5, 5.0), (0.1, 10.0), (0.01, 100.0), (0.05, 0.5), (1.0, 100.0), (10.0, 100.0), (2.0, 20.0), (1.0, 1000.0)]
RTOLS = [1e-4, 1e-6, 1e-8, 1e-10, 1e-12]
N_TIMES = 40
# --narrow: lone times, and ranges of ratio 1.5 and 2.5 of N_NARROW times
NARROW = [(t, t * ratio) for t in (0.1, 1.0, 3.0, 10.0, 30.0) for ratio in (1.0, 1.5, 2.5)]
NARROW_RTOLS = [1e-4, 1e-8, 1e-12]
N_NARROW = 5


def times_for(tr: Transform, lo: float, hi: float) -> np.ndarray:
    n = 1 if lo == hi else N_NARROW if hi < 3 * lo else N_TIMES
    t = np.geomspace(lo, min(hi, tr.t_max), n)
    if tr.avoid is not None:
        t = t[np.abs(t - tr.avoid) > 0.05 * tr.avoid]
    return t


def run(F, t, rtol, method, sigma):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        res = ivra.invert(F, t, rtol=rtol, method=method, sigma=sigma)
    warned = any(issubclass(w.category, ivra.AccuracyWarning) for w in caught)
    return res, warned


def measure(transforms=TRANSFORMS, ranges=RANGES, rtols=RTOLS):
    """Per-case figures: one dict per (transform, range, rtol)."""
    cases = []
    for tr in transforms:
        for lo, hi in ranges:
            if lo >= tr.t_max:
                continue
            t = times_for(tr, lo, hi)
            if t.size == 0:  # a lone time too near the one to avoid
                continue
            exact = tr.f(t)
            scale = float(np.max(np.abs(exact)))
            if scale == 0.0:  # before a delay f is zero: no relative error to speak of
                continue
            for rtol in rtols:
                res, warned = run(tr.F, t, rtol, "auto", tr.sigma)
                err = np.abs(res.f - exact)
                singles = {}
                for method in ("hyperbola", "dehoog"):
                    try:
                        r, single_warned = run(tr.F, t, rtol, method, tr.sigma)
                    except ValueError:  # F overflowed on the contour (a delay on the hyperbola)
                        singles[method] = {"n_points": 0, "max_err": math.inf, "vouched": False}
                        continue
                    e = np.abs(r.f - exact)
                    singles[method] = {
                        "n_points": r.n_points,
                        "max_err": float(np.nanmax(e)) if np.all(np.isfinite(e)) else math.inf,
                        # its own estimate met rtol at every time: a value the user could trust
                        "vouched": not single_warned and not bool(np.any(r.flagged)),
                    }
                cases.append({
                    "transform": tr.label, "kind": tr.kind, "range": [lo, hi], "rtol": rtol,
                    "scale": scale, "err": err.tolist(), "est": res.error.tolist(),
                    "flagged": res.flagged.tolist(), "warned": warned,
                    "methods": sorted(set(res.method.tolist())),
                    "n_points": res.n_points, "n_calls": res.n_calls, "singles": singles,
                })
    return cases


def summarise(cases) -> dict:
    honest = total = missed = sharp_ok = sharp_n = kept_ok = kept_n = 0
    ratios = []
    vouched_ratios = []
    missed_cases = set()
    for c in cases:
        err, est = np.array(c["err"]), np.array(c["est"])
        flagged = np.array(c["flagged"], dtype=bool)
        scale = c["scale"]
        good = est >= err / 3
        honest += int(np.sum(good))
        total += err.size
        big = err > 1e-6 * scale
        unflagged = big & ~good & ~(flagged & c["warned"])
        missed += int(np.sum(unflagged))
        if unflagged.any():
            missed_cases.add((c["transform"], tuple(c["range"]), c["rtol"]))
        works = err <= 1e-6 * scale
        sharp_ok += int(np.sum(works & (est <= 100 * np.maximum(err, 1e-15 * scale))))
        sharp_n += int(np.sum(works))
        if not c["warned"]:
            kept_ok += int(np.sum(err <= 10 * c["rtol"] * scale))
            kept_n += err.size
        meeting = [s for s in c["singles"].values() if s["max_err"] <= 10 * c["rtol"] * scale]
        if meeting:
            ratios.append(c["n_points"] / min(s["n_points"] for s in meeting))
        trusted = [s["n_points"] for s in meeting if s["vouched"]]
        if trusted:
            vouched_ratios.append(c["n_points"] / min(trusted))
    return {
        "honest": honest / max(total, 1),
        "points": total,
        "unflagged_big_errors": missed,
        "unflagged_cases": sorted(missed_cases),
        "sharp": sharp_ok / max(sharp_n, 1),
        "kept": kept_ok / max(kept_n, 1),
        "kept_points": kept_n,
        "economy_worst": max(ratios) if ratios else math.nan,
        "economy_median": float(np.median(ratios)) if ratios else math.nan,
        "economy_cases": len(ratios),
        "economy_above_2": sum(r > 2 for r in ratios),
        "vouched_worst": max(vouched_ratios) if vouched_ratios else math.nan,
        "vouched_median": float(np.median(vouched_ratios)) if vouched_ratios else math.nan,
        "vouched_cases": len(vouched_ratios),
        "vouched_above_2": sum(r > 2 for r in vouched_ratios),
    }


def report(cases, out: TextIO = sys.stdout) -> dict:
    summary = summarise(cases)
    print(f"{'transform':<22} {'range':>12} {'rtol':>7} {'max err/max|f|':>14} {'max est/err':>11}"
          f" {'warn':>4} {'auto':>5} {'hyp':>5} {'dh':>5}  methods", file=out)
    for c in cases:
        err, est = np.array(c["err"]), np.array(c["est"])
        rel = np.max(err) / c["scale"]
        over = np.max(np.where(err > 0, np.minimum(est, 1e300) / np.maximum(err, 1e-300), 1.0))
        lo, hi = c["range"]
        print(f"{c['transform']:<22} {f'[{lo:g},{hi:g}]':>12} {c['rtol']:7.0e} {rel:14.1e} {over:11.1e}"
              f" {'yes' if c['warned'] else '':>4} {c['n_points']:5d} {c['singles']['hyperbola']['n_points']:5d}"
              f" {c['singles']['dehoog']['n_points']:5d}  {','.join(c['methods'])}", file=out)
    print(file=out)
    print(f"honest: estimate >= error/3 at {summary['honest']:.1%} of {summary['points']} points "
          f"(target >= 95%); big errors neither estimated nor flagged: {summary['unflagged_big_errors']} "
          f"(target 0) {summary['unflagged_cases'][:6]}", file=out)
    print(f"sharp:  estimate within 100x of max(error, 1e-15 max|f|) at {summary['sharp']:.1%} of the points "
          f"where the method works (target >= 80%)", file=out)
    print(f"kept:   error <= 10 rtol max|f| at {summary['kept']:.1%} of {summary['kept_points']} times "
          f"returned without a warning (target >= 95%)", file=out)
    print(f"economy: auto / cheapest single method meeting rtol: worst {summary['economy_worst']:.2f}, "
          f"median {summary['economy_median']:.2f}, above 2 in {summary['economy_above_2']} of "
          f"{summary['economy_cases']} cases (target <= 2)", file=out)
    print(f"         ... / cheapest single method meeting rtol with no time flagged or warned of: worst "
          f"{summary['vouched_worst']:.2f}, median {summary['vouched_median']:.2f}, above 2 in "
          f"{summary['vouched_above_2']} of {summary['vouched_cases']} cases", file=out)
    return summary


def main(argv=None, out: TextIO = sys.stdout) -> dict:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="two rtols and one time range")
    parser.add_argument("--narrow", action="store_true", help="lone times and ranges of ratio 1.5 and 2.5")
    parser.add_argument("--json", metavar="PATH", help="write the per-case figures as JSON")
    args = parser.parse_args(argv)
    ranges, rtols = (RANGES[1:2], [1e-6, 1e-10]) if args.quick else (RANGES, RTOLS)
    if args.narrow:
        ranges, rtols = NARROW, NARROW_RTOLS
    np.seterr(all="ignore")
    cases = measure(TRANSFORMS, ranges, rtols)
    summary = report(cases, out)
    if args.json:
        with open(args.json, "w") as fh:
            json.dump({"summary": summary, "cases": cases}, fh)
    return summary


if __name__ == "__main__":
    main()
