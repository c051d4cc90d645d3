"""The result of a range inversion."""

from __future__ import annotations

from dataclasses import dataclass, field

import numpy as np
from numpy.typing import NDArray

__all__ = ["InversionResult"]


@dataclass(frozen=True, eq=False)
class InversionResult:
    """f at every requested time, with an estimate of its error.

    Attributes
    ----------
    t : numpy.ndarray
        The times, float64, in the caller's shape (a scalar time gives a
        0-d array).
    f : numpy.ndarray
        The inverse, float64: shape ``t.shape`` for a scalar-valued F,
        ``t.shape + (k,)`` when F gives k outputs per point.
    error : numpy.ndarray
        The method's own estimate of ``|f - exact|``, same shape as `f`;
        never NaN where `f` is finite.  It costs no extra samples, and it
        cannot see an error the method makes the same way at every order
        (see the guide: a transform the method does not suit).
    method : numpy.ndarray
        str, shape ``t.shape``: the method that served each time
        (``"hyperbola"``, ``"dehoog-range"``, ``"dehoog-groups"``, or
        ``"hyperbola-poles"``: the hyperbola of F less the poles a rational
        fit found right of its contour, their residues added back).
    n_points : int
        The sample points of F used in all.
    n_calls : int
        The calls of F made (0 when the caller evaluated F).
    flagged : numpy.ndarray
        bool, shape ``t.shape``: the times whose value is not known to meet
        the tolerance (``ivra.invert`` sets it where the estimate exceeds
        ``rtol * max|f|`` or where independent methods disagreed; all False
        for a plan's result, whose estimate alone is to be read).
    rtol : float or None
        The tolerance asked of ``ivra.invert`` (None for a plan's result).

    Examples
    --------
    >>> import numpy as np, ivra
    >>> plan = ivra.RangePlan(np.array([1.0, 2.0]))
    >>> r = plan.solve(lambda s: 1 / (s + 1))
    >>> bool(np.all(np.abs(r.f - np.exp(-r.t)) <= 1e-12))
    True
    """

    t: NDArray[np.float64]
    f: NDArray[np.float64]
    error: NDArray[np.float64]
    method: NDArray[np.str_]
    n_points: int
    n_calls: int
    flagged: NDArray[np.bool_] = field(default_factory=lambda: np.zeros(0, dtype=bool))
    rtol: float | None = None

    def __post_init__(self) -> None:
        # A result made without flags (a plan's) has none raised, at every time.
        if self.flagged.shape != np.shape(self.t):
            object.__setattr__(self, "flagged", np.zeros(np.shape(self.t), dtype=bool))
