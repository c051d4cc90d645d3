"""A small program written against the type stubs shipped with ivra.

It passes `mypy --strict examples/typed_usage.py` once the package is
installed (the stub is installed as the stub-only package `_ivra-stubs`).
Run it to see the three methods agree on f(t) = exp(-t) sin t.
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

import _ivra


def damped_sine(s: npt.NDArray[np.complex128]) -> npt.NDArray[np.complex128]:
    """F(s) = 1/((s+1)^2 + 1), the transform of exp(-t) sin t."""
    return 1.0 / ((s + 1.0) ** 2 + 1.0)


def damped_sine_real(s: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """The same transform for Stehfest, which samples F on the real axis only."""
    values: npt.NDArray[np.float64] = 1.0 / ((s + 1.0) ** 2 + 1.0)
    return values


def exact(t: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    f: npt.NDArray[np.float64] = np.exp(-t) * np.sin(t)
    return f


def worst_errors(times: npt.NDArray[np.float64]) -> dict[str, float]:
    talbot = _ivra.Talbot(N=32)
    dehoog = _ivra.DeHoog(M=30, T_FACTOR=4.0)
    stehfest = _ivra.Stehfest(N=16)
    results: dict[str, npt.NDArray[np.float64]] = {
        "Talbot": talbot(damped_sine, times),
        "DeHoog": dehoog(damped_sine, times),
        "Stehfest": stehfest(damped_sine_real, times),
    }
    reference = exact(times)
    return {name: float(np.max(np.abs(values - reference))) for name, values in results.items()}


def main() -> None:
    one: float = _ivra.Talbot()(damped_sine, 1.0)
    print(f"f(1) = {one:.15f}  (exact {float(exact(np.array([1.0]))[0]):.15f})")
    for name, error in worst_errors(np.linspace(0.5, 5.0, 10, dtype=np.float64)).items():
        print(f"{name:<8} worst error on [0.5, 5]: {error:.1e}")


if __name__ == "__main__":
    main()
