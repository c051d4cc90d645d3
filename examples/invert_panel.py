"""The demonstration's panel for `ivra.invert`: true error against the error
estimate, time by time, for transforms the methods serve and for ones where a
method fails.

Each column is one transform and one way of calling `ivra.invert`; the solid
line is |f - exact|, the dashed one the estimate in ``result.error``, crosses
mark flagged times, and the grey band is the requested tolerance rtol max|f|.
A trustworthy estimate lies on or above the solid line; where it does not,
the time must be flagged.

Run on its own (``python examples/invert_panel.py``) it prints a table and
writes ivra_invert.png; examples/demo.py calls `write_panel` too.
"""

from __future__ import annotations

import math
import warnings
from typing import Callable, NamedTuple, Optional

import numpy as np

import ivra


def _erfc_inverse(t: np.ndarray) -> np.ndarray:
    return np.array([math.erfc(1.0 / (2.0 * math.sqrt(x))) for x in np.ravel(t)])


def _j0_transform(s: np.ndarray) -> np.ndarray:
    # the branch cut between +-i, off the right half-plane
    out: np.ndarray = 1 / (np.sqrt(s - 1j) * np.sqrt(s + 1j))
    return out


def _j0(t: np.ndarray) -> np.ndarray:
    # J0(t) = (1/pi) int_0^pi cos(t sin u) du: the trapezoidal rule is exact
    # to rounding on this periodic integrand for t up to ~50
    u = np.linspace(0.0, math.pi, 257)
    v = np.cos(np.multiply.outer(np.ravel(t), np.sin(u)))
    out: np.ndarray = (v[:, 1:-1].sum(axis=1) + 0.5 * (v[:, 0] + v[:, -1])) / 256
    return out


class Case(NamedTuple):
    title: str
    F: Callable[[np.ndarray], np.ndarray]
    exact: Callable[[np.ndarray], np.ndarray]
    method: str
    sigma: Optional[float]


RTOL = 1e-8

CASES = [
    Case("exp(-sqrt s)/s, auto\n(hyperbola serves)", lambda s: np.exp(-np.sqrt(s)) / s, _erfc_inverse, "auto", None),
    Case("1/(s^2+1), auto\n(poles +-i taken out of F)", lambda s: 1 / (s * s + 1), np.sin, "auto", None),
    Case("J0: 1/sqrt(s^2+1), auto\n(check rejects the hyperbola)", _j0_transform, _j0, "auto", None),
    Case("1/(s^2+1), hyperbola alone\n(fails; its own estimate is blind)", lambda s: 1 / (s * s + 1), np.sin,
         "hyperbola", None),
    Case("exp(-s)/s, hyperbola alone\n(the estimate shows the delay)", lambda s: np.exp(-s) / s,
         lambda t: (t > 1.0).astype(float), "hyperbola", None),
    Case("1/(s-1), auto without sigma\n(growth: flagged)", lambda s: 1 / (s - 1), np.exp, "auto", None),
    Case("1/(s-1), auto, sigma=1", lambda s: 1 / (s - 1), np.exp, "auto", 1.0),
]


def run(case: Case, times: np.ndarray) -> tuple[ivra.InversionResult, np.ndarray, bool]:
    """The result, the true error, and whether a warning was issued."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with np.errstate(all="ignore"):
            res = ivra.invert(case.F, times, rtol=RTOL, method=case.method, sigma=case.sigma)  # type: ignore[arg-type]
    error = np.abs(res.f - case.exact(times))
    return res, error, any(issubclass(w.category, ivra.AccuracyWarning) for w in caught)


def times_for(case: Case) -> np.ndarray:
    t = np.geomspace(0.1, 10.0, 120)
    return t[np.abs(t - 1.0) > 0.02] if "exp(-s)" in case.title else t


def print_table() -> None:
    print(f"\nivra.invert at rtol={RTOL:g}: true error against the estimate over t in [0.1, 10]")
    print(f"  {'case':<46}{'max err/max|f|':>15}{'honest':>8}{'flagged':>8}{'warned':>7}{'F pts':>7}{'calls':>6}")
    for case in CASES:
        t = times_for(case)
        res, error, warned = run(case, t)
        scale = np.max(np.abs(case.exact(t)))
        honest = np.mean(res.error >= error / 3)
        label = case.title.replace("\n", " ")
        print(f"  {label[:45]:<46}{np.max(error) / scale:15.1e}{honest:8.0%}{int(res.flagged.sum()):8d}"
              f"{'yes' if warned else 'no':>7}{res.n_points:7d}{res.n_calls:6d}")


def write_panel(path: str) -> None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("\nmatplotlib is not installed, so the panel of error estimates was not written.")
        return
    fig, axes = plt.subplots(1, len(CASES), figsize=(3.3 * len(CASES), 3.8), sharey=True)
    for ax, case in zip(axes, CASES):
        t = times_for(case)
        res, error, warned = run(case, t)
        scale = np.max(np.abs(case.exact(t)))
        ax.axhspan(1e-18, RTOL * scale, color="0.9")
        ax.loglog(t, np.clip(error, 1e-18, 1e3), color="black", linewidth=1.2, label="|f - exact|")
        ax.loglog(t, np.clip(res.error, 1e-18, 1e3), color="tab:red", linestyle="--", linewidth=1.2,
                  label="estimate")
        if res.flagged.any():
            ax.loglog(t[res.flagged], np.clip(error[res.flagged], 1e-18, 1e3), "x", color="tab:purple",
                      markersize=4, label="flagged")
        ax.set_title(case.title + ("\n[warning]" if warned else ""), fontsize=8)
        ax.set_ylim(1e-18, 1e3)
        ax.set_xlabel("t")
        ax.grid(True, which="major", alpha=0.3)
    axes[0].set_ylabel("absolute error")
    axes[0].legend(loc="lower left", fontsize=7)
    fig.suptitle(f"ivra.invert, rtol={RTOL:g}: true error (solid) against the estimate (dashed); "
                 "grey: rtol max|f|", fontsize=10)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    print(f"Panel of error estimates written to {path}")


if __name__ == "__main__":
    print_table()
    write_panel("ivra_invert.png")
