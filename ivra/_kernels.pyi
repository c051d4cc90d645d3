"""Private kernels of the ivra package: range inversion on shared samples."""

import numpy as np
from numpy.typing import ArrayLike, NDArray

def hyperbola(
    t: ArrayLike, s: ArrayLike, G: ArrayLike
) -> tuple[NDArray[np.float64], NDArray[np.float64], NDArray[np.float64]]:
    """Im sum_k e^{s_k t} G[c, k] at each time t and column c: (f, nested, floor), each of shape (len(t), columns)."""

def dehoog(
    M: int, T: float, gamma: float, t: ArrayLike, F: ArrayLike
) -> tuple[NDArray[np.float64], NDArray[np.float64], NDArray[np.float64]]:
    """De Hoog's inverse at the times t of one group from the 2M+1 samples of each column of F: (f, change, floor), each of shape (len(t), columns)."""

def sliding_max(t: ArrayLike, v: ArrayLike, half: float) -> NDArray[np.float64]:
    """max of v[j] over the ascending times t[j] within half of each t[i], NaN above every number: shape (len(t), columns)."""

def fast_exp(z: ArrayLike) -> NDArray[np.complex128]:
    """e^z by the hyperbola's vectorised exp and sincos (NaN where |Im z| > 2**19 pi/2)."""
