"""Which method, with which parameters? Measured on transforms with known inverses.

For each classic Laplace pair below, every method inverts F(s) at 40 times
spread logarithmically over [0.1, 10], and the table gives the worst error

    max over t of |f_computed(t) - f(t)| / max(1, |f(t)|)

(absolute where |f| <= 1, relative where f is larger), first at each method's
defaults and then at other parameter values. The README's guide to choosing
a method is drawn from this table.

    python examples/choose_method.py            # prints the Markdown table
"""

from __future__ import annotations

import math
from typing import Callable

import numpy as np

import _ivra

Array = np.ndarray


def j0(t: Array) -> Array:
    """Bessel J0 from its integral (1/pi) * integral_0^pi cos(t sin u) du; the
    trapezoidal rule on this periodic integrand is exact to rounding here."""
    u = np.linspace(0.0, np.pi, 257)
    values = np.cos(np.multiply.outer(t, np.sin(u)))
    return (values[:, 1:-1].sum(axis=1) + 0.5 * (values[:, 0] + values[:, -1])) / 256


# (column label, F(s), f(t), comment). Each F is written once, for complex s;
# Stehfest, which samples F on the positive real axis only, gets its real part.
TRANSFORMS: list[tuple[str, Callable[[Array], Array], Callable[[Array], Array], str]] = [
    ("e^-t", lambda s: 1 / (s + 1), lambda t: np.exp(-t), "1/(s+1): exponential decay"),
    ("t", lambda s: 1 / s**2, lambda t: t, "1/s^2: a power of t"),
    ("t^3", lambda s: 6 / s**4, lambda t: t**3, "6/s^4: a higher power (relative error)"),
    ("1/sqrt(pi t)", lambda s: 1 / np.sqrt(s), lambda t: 1 / np.sqrt(np.pi * t), "1/sqrt(s): a fractional power"),
    ("sin t", lambda s: 1 / (s**2 + 1), np.sin, "1/(s^2+1): oscillation"),
    ("sin 5t", lambda s: 5 / (s**2 + 25), lambda t: np.sin(5 * t), "5/(s^2+25): faster oscillation"),
    ("e^-t sin t", lambda s: 1 / ((s + 1) ** 2 + 1), lambda t: np.exp(-t) * np.sin(t), "damped sine"),
    (
        "J0(t)",
        lambda s: 1 / (np.sqrt(s - 1j) * np.sqrt(s + 1j)),
        j0,
        "1/(sqrt(s-i) sqrt(s+i)): Bessel J0, branch cuts kept off the contour",
    ),
    (
        "J0, naive",
        lambda s: 1 / np.sqrt(s**2 + 1),
        j0,
        "1/sqrt(s^2+1): the same function, with cuts along the imaginary axis",
    ),
    (
        "erfc",
        lambda s: np.exp(-np.sqrt(s)) / s,
        lambda t: np.array([math.erfc(1 / (2 * math.sqrt(x))) for x in t]),
        "exp(-sqrt s)/s: erfc(1/(2 sqrt t))",
    ),
    (
        "step(t-1)",
        lambda s: np.exp(-s) / s,
        lambda t: np.where(t > 1, 1.0, 0.0),
        "exp(-s)/s: unit step delayed to t=1 (error measured for |t-1| >= 0.2)",
    ),
    (
        "ln t",
        lambda s: -(np.euler_gamma + np.log(s)) / s,
        np.log,
        "-(gamma+ln s)/s: logarithm",
    ),
    ("e^t", lambda s: 1 / (s - 1), np.exp, "1/(s-1): growth (relative error)"),
]

# (row label, inverter, whether F must be given real points)
METHODS: list[tuple[str, object, bool]] = [
    ("**Stehfest N=18** (default)", _ivra.Stehfest(), True),
    ("Stehfest N=8", _ivra.Stehfest(N=8), True),
    ("Stehfest N=12", _ivra.Stehfest(N=12), True),
    ("Stehfest N=14", _ivra.Stehfest(N=14), True),
    ("Stehfest N=16", _ivra.Stehfest(N=16), True),
    ("Stehfest N=20", _ivra.Stehfest(N=20), True),
    ("**Talbot N=50** (default)", _ivra.Talbot(), False),
    ("Talbot N=16", _ivra.Talbot(N=16), False),
    ("Talbot N=24", _ivra.Talbot(N=24), False),
    ("Talbot N=32", _ivra.Talbot(N=32), False),
    ("Talbot N=64", _ivra.Talbot(N=64), False),
    ("Talbot N=100", _ivra.Talbot(N=100), False),
    ("Talbot N=32 SHIFT=1", _ivra.Talbot(N=32, SHIFT=1.0), False),
    ("Talbot N=50 SHIFT=1", _ivra.Talbot(SHIFT=1.0), False),
    ("**DeHoog M=40** (default)", _ivra.DeHoog(), False),
    ("DeHoog M=10", _ivra.DeHoog(M=10), False),
    ("DeHoog M=20", _ivra.DeHoog(M=20), False),
    ("DeHoog M=30", _ivra.DeHoog(M=30), False),
    ("DeHoog M=60", _ivra.DeHoog(M=60), False),
    ("DeHoog M=40 T_FACTOR=1", _ivra.DeHoog(T_FACTOR=1.0), False),
    ("DeHoog M=40 T_FACTOR=2", _ivra.DeHoog(T_FACTOR=2.0), False),
    ("DeHoog M=40 T_FACTOR=8", _ivra.DeHoog(T_FACTOR=8.0), False),
    ("DeHoog M=40 TOL=1e-10", _ivra.DeHoog(TOL=1e-10), False),
]

TIMES = np.geomspace(0.1, 10.0, 40)


def real_axis(F: Callable[[Array], Array]) -> Callable[[Array], Array]:
    return lambda s: np.real(F(s.astype(np.complex128)))


def worst_error(method: object, F: Callable[[Array], Array], exact: Callable[[Array], Array], label: str) -> float:
    times = TIMES[np.abs(TIMES - 1.0) >= 0.2] if label == "step(t-1)" else TIMES
    with np.errstate(all="ignore"):
        computed = method(F, times)  # type: ignore[operator]
        reference = exact(times)
        error = np.abs(computed - reference) / np.maximum(1.0, np.abs(reference))
    # A NaN or infinity anywhere is a failure, not a small error.
    return float("inf") if not np.all(np.isfinite(error)) else float(np.max(error))


def cell(error: float) -> str:
    if not math.isfinite(error):
        return "NaN"  # the method overflowed: F was sampled where it is not finite
    return ">1e3" if error > 1e3 else f"{error:.0e}"


def measure() -> list[tuple[str, list[float]]]:
    rows = []
    for name, method, real in METHODS:
        errors = []
        for label, F, exact, _ in TRANSFORMS:
            errors.append(worst_error(method, real_axis(F) if real else F, exact, label))
        rows.append((name, errors))
    return rows


def main() -> None:
    rows = measure()
    print(f"Worst error over {TIMES.size} times in [0.1, 10], |computed - exact| / max(1, |exact|):\n")
    print("| method | " + " | ".join(label for label, *_ in TRANSFORMS) + " |")
    print("|---|" + "---:|" * len(TRANSFORMS))
    for name, errors in rows:
        print(f"| {name} | " + " | ".join(cell(e) for e in errors) + " |")
    print("\nColumns:")
    for label, _, _, comment in TRANSFORMS:
        print(f"- {label}: {comment}")


if __name__ == "__main__":
    main()
