# Generated from the built module by scripts/make_stubs.py; do not edit.
"""
ivra - Numerical Inversion of Laplace Transforms (compiled, accelerated implementation)
"""
from __future__ import annotations
import collections.abc
import numpy
import numpy.typing
import typing
_Times: typing.TypeAlias = numpy.ndarray[typing.Any, numpy.dtype[numpy.bool_ | numpy.integer[typing.Any] | numpy.floating[typing.Any]]] | collections.abc.Sequence[typing.SupportsFloat | typing.SupportsIndex]
__all__: list[str] = ['DeHoog', 'Stehfest', 'Talbot', 'pi']
class Stehfest:
    """
    Gaver-Stehfest algorithm (real-valued F(s)).
    """
    @typing.overload
    def __call__(self, Fs: collections.abc.Callable[[numpy.typing.NDArray[numpy.float64]], numpy.typing.ArrayLike], t: _Times) -> numpy.typing.NDArray[numpy.float64]:  # type: ignore[overload-overlap]
        """
        Invert F(s) at array of times t
        """
    @typing.overload
    def __call__(self, Fs: collections.abc.Callable[[numpy.typing.NDArray[numpy.float64]], numpy.typing.ArrayLike], t: typing.SupportsFloat | typing.SupportsIndex) -> float:
        """
        Invert F(s) at scalar time t
        """
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, *, N: typing.SupportsInt | typing.SupportsIndex = 18) -> None:
        ...
    @property
    def N(self) -> int:
        """
        Number of terms (must be even, 2-20, default 18)
        """
    @N.setter
    def N(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
class Talbot:
    """
    Fixed Talbot algorithm (complex-valued F(s)).
    """
    @typing.overload
    def __call__(self, Fs: collections.abc.Callable[[numpy.typing.NDArray[numpy.complex128]], numpy.typing.ArrayLike], t: _Times) -> numpy.typing.NDArray[numpy.float64]:  # type: ignore[overload-overlap]
        """
        Invert F(s) at array of times t
        """
    @typing.overload
    def __call__(self, Fs: collections.abc.Callable[[numpy.typing.NDArray[numpy.complex128]], numpy.typing.ArrayLike], t: typing.SupportsFloat | typing.SupportsIndex) -> float:
        """
        Invert F(s) at scalar time t
        """
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, *, N: typing.SupportsInt | typing.SupportsIndex = 50, SHIFT: typing.SupportsFloat | typing.SupportsIndex = 0.0) -> None:
        ...
    @property
    def N(self) -> int:
        """
        Number of quadrature points (default 50, table-accelerated 8-64)
        """
    @N.setter
    def N(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def SHIFT(self) -> float:
        """
        Real-axis contour shift (default 0.0)
        """
    @SHIFT.setter
    def SHIFT(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
class DeHoog:
    """
    De Hoog et al. algorithm (complex-valued F(s)).
    """
    @typing.overload
    def __call__(self, Fs: collections.abc.Callable[[numpy.typing.NDArray[numpy.complex128]], numpy.typing.ArrayLike], t: _Times) -> numpy.typing.NDArray[numpy.float64]:  # type: ignore[overload-overlap]
        """
        Invert F(s) at array of times t
        """
    @typing.overload
    def __call__(self, Fs: collections.abc.Callable[[numpy.typing.NDArray[numpy.complex128]], numpy.typing.ArrayLike], t: typing.SupportsFloat | typing.SupportsIndex) -> float:
        """
        Invert F(s) at scalar time t
        """
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, *, M: typing.SupportsInt | typing.SupportsIndex = 40, T_FACTOR: typing.SupportsFloat | typing.SupportsIndex = 4.0, TOL: typing.SupportsFloat | typing.SupportsIndex = 1e-16) -> None:
        ...
    @property
    def M(self) -> int:
        """
        Order of approximation (default 40)
        """
    @M.setter
    def M(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def TOL(self) -> float:
        """
        Contour damping tolerance (default 1e-16)
        """
    @TOL.setter
    def TOL(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def T_FACTOR(self) -> float:
        """
        Period factor T = T_FACTOR * t (default 4.0)
        """
    @T_FACTOR.setter
    def T_FACTOR(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
pi: float = 3.141592653589793
