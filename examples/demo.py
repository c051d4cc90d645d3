"""Demonstration: invert a few transforms whose inverses are known in closed
form with each of the three methods, and print the computed values beside
the exact ones with their errors."""

import math

import numpy as np

import _ivra

# (label, F(s), exact f(t)); each pair is a textbook Laplace transform pair.
TRANSFORMS = [
    ("1/(s+1)      -> exp(-t)", lambda s: 1.0 / (s + 1.0), lambda t: np.exp(-t)),
    ("1/s^2        -> t", lambda s: 1.0 / (s * s), lambda t: t),
    ("1/(s^2+1)    -> sin t", lambda s: 1.0 / (s * s + 1.0), np.sin),
    (
        "exp(-sqrt s)/s -> erfc(1/(2 sqrt t))",
        lambda s: np.exp(-np.sqrt(s)) / s,
        lambda t: np.array([math.erfc(1.0 / (2.0 * math.sqrt(x))) for x in np.atleast_1d(t)]),
    ),
]

METHODS = [
    ("Stehfest (N=18)", _ivra.Stehfest()),
    ("Talbot   (N=50)", _ivra.Talbot()),
    ("DeHoog   (M=40)", _ivra.DeHoog()),
]


def main() -> None:
    print(_ivra.__doc__)
    times = np.array([0.5, 1.0, 2.0, 5.0])
    for label, F, exact in TRANSFORMS:
        reference = exact(times)
        print(f"\nF(s) = {label}")
        print(f"  {'method':<16}" + "".join(f"{'t=' + format(t, 'g'):>24}" for t in times) + f"{'max |error|':>14}")
        print(f"  {'exact':<16}" + "".join(f"{v:>24.16g}" for v in reference))
        for name, method in METHODS:
            # One call of F for all four times.
            values = method(F, times)
            error = np.max(np.abs(values - reference))
            print(f"  {name:<16}" + "".join(f"{v:>24.16g}" for v in values) + f"{error:>14.2e}")


if __name__ == "__main__":
    main()
