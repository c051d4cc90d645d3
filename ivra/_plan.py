"""Range inversion: one set of samples of F for a whole range of times."""

from __future__ import annotations

import dataclasses
import math
from dataclasses import dataclass
from typing import Callable, Literal

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _kernels
from ._result import InversionResult

__all__ = ["RangePlan"]

Method = Literal["hyperbola", "dehoog"]

_EPS = float(np.finfo(np.float64).eps)

# The hyperbola's error bound is met to within this factor by the sectorial
# transforms it is meant for (measured: the true error is 2 to 5 times the
# bound at Lambda = 10, 10**3, 10**6), so N is chosen to make the bound this
# much smaller than rtol.
_HYPERBOLA_MARGIN = 10.0
_HYPERBOLA_MAX_N = 1000
# A range of times narrower than this ratio (a single time is one of ratio 1)
# gets the hyperbola of [t_min, _NARROWEST t_min].  The estimate reads the
# upper side's error from the nested rule of step 2h at the bottom of the
# range, where the lower side's, which grows like e^{mu t}, is far below it;
# at ratio 1 the lower side rules the nested rule instead (for 1/(s + 1) at
# t = 1 it was 0.6 off where the rule itself was 8e-7 off) and the estimate
# came out at 2e5 times the error.  Ratio 3 costs 2 samples more at rtol
# 1e-4 and 8 at 1e-12.
_NARROWEST = 3.0

# de Hoog's range method: aliasing leaves about 3 tol (measured on sin t,
# J0, t e^-t, e^{-t/5} sin t and the sectorial set), and the rounding at the
# top of a group grows like eps tol**(-1/2) (the factor e^{gamma t} at t = T),
# so tol is rtol / 10.  Below rtol = 1e-10 rounding wins: rtol = 1e-12
# measured worse than 1e-10 (2e-10 against 1e-11 on sin t), so a smaller
# rtol gets the parameters of 1e-10.
_DEHOOG_BEST_RTOL = 1e-10
_DEHOOG_MAX_M = 40
# The rounding of the q-d table and of the recurrences, beyond eps times the
# samples' size: measured up to 2.5 times that floor at rtol = 1e-10.
_DEHOOG_ROUNDING = 4.0
# The q-d table and its fraction can amplify the rounding of F's values far
# beyond that floor: sin t over [30, 60] at M = 28 moved by 3e-6 when F's
# values moved by 1e-16 relative, while its last two convergents, sharing
# that rounding, agreed to 1e-11 and the error was 1.4e-6; so, at 1e-4, is
# the bottom of a decade of t^4 e^{-t}.  So the fraction is evaluated again
# from values perturbed by a random relative _NOISE_SIZE (complex normal,
# fixed seed: the same values give the same estimate), _NOISE_DRAWS times,
# and the root mean square move, times _NOISE_MARGIN, joins the estimate.
# One draw is as random as the rounding it stands for, and fell below a
# third of the error at 1 in 12 times of sin t over [30, 60]; the mean of
# three steadies it.  The move measured 1 to 5 times the error where
# rounding made it (sin t over [30, 60] at M = 28, 1/(s + 1)^5 over [10,
# 100] at M = 10).
_NOISE_SIZE = _EPS
_NOISE_DRAWS = 3
_NOISE_MARGIN = 2.0
_NOISE_SEED = 20261218
# ...at every time of a group of at most twice this many, else at this many
# evenly spaced probes, each time taking the largest move among the probes
# within _NOISE_REACH probe spacings of it.
_NOISE_PROBES = 256
_NOISE_REACH = 2


@dataclass(frozen=True)
class HyperbolaParameters:
    """The contour z(u) = mu (1 + sin(i u - alpha)), u_k = k h, k = 0 .. N."""

    N: int
    alpha: float
    h: float
    mu: float
    bound: float


@dataclass(frozen=True)
class DeHoogGroup:
    """One group of times sharing the period T: samples gamma + i k pi / T."""

    t_low: float
    t_high: float
    M: int
    T: float
    gamma: float
    tol: float


def _hyperbola_a(alpha: NDArray[np.float64], ratio: float) -> NDArray[np.float64]:
    # a(alpha) = arccosh(((pi - 2 alpha) Lambda + 4 alpha - pi) / ((4 alpha - pi) sin alpha)):
    # the step h = a / N that balances the discretisation error on the
    # contour's upper side against the truncation at t0 (Weideman and
    # Trefethen 2007, sec. 3).
    pi = math.pi
    cosh_a = ((pi - 2 * alpha) * ratio + 4 * alpha - pi) / ((4 * alpha - pi) * np.sin(alpha))
    a: NDArray[np.float64] = np.arccosh(cosh_a)
    return a


def _hyperbola_bound(alpha: NDArray[np.float64], N: NDArray[np.float64], ratio: float) -> NDArray[np.float64]:
    # error ~ exp(-(pi^2 - 2 pi alpha) N / a) + eps exp(mu t1 (1 - sin alpha)),
    # mu t1 = (4 pi alpha - pi^2) N / a: discretisation and the rounding of
    # the largest term e^{z_0 t1}.
    pi = math.pi
    a = _hyperbola_a(alpha, ratio)
    exponent = np.minimum((4 * pi * alpha - pi * pi) * N / a * (1 - np.sin(alpha)), 700.0)
    result: NDArray[np.float64] = np.exp(-(pi * pi - 2 * pi * alpha) * N / a) + _EPS * np.exp(exponent)
    return result


# The angles searched, pi/4 < alpha < pi/2: a coarse grid for every N, then
# a fine one around the best coarse angle of the chosen N.
_ALPHAS: NDArray[np.float64] = np.linspace(math.pi / 4 + 1e-3, math.pi / 2 - 1e-3, 160, dtype=np.float64)
_ALPHA_STEP = float(_ALPHAS[1] - _ALPHAS[0])
# The even orders N, searched 16 at a time from the smallest.
_ORDERS = np.arange(4, _HYPERBOLA_MAX_N + 1, 2)
_ORDER_CHUNK = 16


def _best_angle(N: int, ratio: float, around: float) -> tuple[float, float]:
    fine = np.clip(np.linspace(around - _ALPHA_STEP, around + _ALPHA_STEP, 41), _ALPHAS[0], _ALPHAS[-1])
    bounds = _hyperbola_bound(fine, np.asarray(N, dtype=np.float64), ratio)
    i = int(np.argmin(bounds))
    return float(fine[i]), float(bounds[i])


def hyperbola_parameters(t_min: float, t_max: float, rtol: float) -> HyperbolaParameters:
    """The smallest even N whose bound, at its best alpha, meets rtol.

    When no N meets it (rounding, eps e^{mu t1 (1 - sin alpha)}, stops the
    bound falling), the N of the smallest bound.  A range narrower than
    _NARROWEST is planned as [t_min, _NARROWEST t_min].
    """
    t_max = max(t_max, _NARROWEST * t_min)
    ratio = t_max / t_min
    chosen: tuple[int, float, float] | None = None  # N, coarse alpha, bound
    for start in range(0, _ORDERS.size, _ORDER_CHUNK):
        orders = _ORDERS[start : start + _ORDER_CHUNK]
        bounds = _hyperbola_bound(_ALPHAS[None, :], orders[:, None].astype(np.float64), ratio)
        best = np.argmin(bounds, axis=1)
        smallest = bounds[np.arange(orders.size), best]
        i = int(np.argmin(smallest))
        if chosen is None or smallest[i] < chosen[2]:
            chosen = (int(orders[i]), float(_ALPHAS[best[i]]), float(smallest[i]))
        meets = np.flatnonzero(smallest * _HYPERBOLA_MARGIN <= rtol)
        if meets.size:
            j = int(meets[0])
            chosen = (int(orders[j]), float(_ALPHAS[best[j]]), float(smallest[j]))
            break
        # Rounding has stopped the bound falling: no larger N will meet rtol.
        if smallest[-1] > 2 * chosen[2]:
            break
    assert chosen is not None
    N = chosen[0]
    alpha, bound = _best_angle(N, ratio, chosen[1])
    a = float(_hyperbola_a(np.array(alpha), ratio))
    mu = (4 * math.pi * alpha - math.pi**2) * N / (t_max * a)
    return HyperbolaParameters(N=N, alpha=alpha, h=a / N, mu=mu, bound=bound)


def dehoog_order(rtol: float) -> int:
    """M for a group of one decade: M = 3.5 digits - 7, digits = -log10(rtol).

    Measured over [1, 10] (sin t, J0, t e^-t, e^{-t/5} sin t and the sectorial
    set), the continued fraction's truncation falls below the aliasing at
    tol = rtol / 10 from M = 14 (rtol 1e-6) and M = 28 (rtol 1e-10); it is
    worst at the bottom of the decade, where z = e^{i pi t / T} is nearest 1.
    Splitting a decade into two or three groups measured no better at the
    same number of samples.
    """
    digits = -math.log10(max(rtol, _DEHOOG_BEST_RTOL))
    return int(min(_DEHOOG_MAX_M, max(10, math.ceil(3.5 * digits - 7))))


def dehoog_groups(
    t_min: float, t_max: float, rtol: float, sigma: float, M: int | None = None
) -> list[DeHoogGroup]:
    """Groups of at most one decade, each with T = its largest time."""
    ratio = t_max / t_min
    count = max(1, math.ceil(math.log10(ratio) - 1e-9)) if ratio > 1 else 1
    edges = [t_min * ratio ** (g / count) for g in range(count + 1)]
    edges[-1] = t_max
    if M is None:
        M = dehoog_order(rtol)
    tol = max(rtol, _DEHOOG_BEST_RTOL) / 10
    groups = []
    for g in range(count):
        T = edges[g + 1]
        # gamma = sigma - ln(tol) / (2T): the aliased copies f(t + 2kT) enter
        # damped by e^{-2 k gamma T} = (tol e^{-2 sigma T})^k.
        gamma = sigma - math.log(tol) / (2 * T)
        groups.append(DeHoogGroup(edges[g], edges[g + 1], M, T, gamma, tol))
    return groups


def _noise(
    group: DeHoogGroup,
    t: NDArray[np.float64],
    f: NDArray[np.float64],
    block: NDArray[np.complex128],
    rng: np.random.Generator,
) -> NDArray[np.float64]:
    """How far the group's f at the times ``t`` moves, root mean square over
    _NOISE_DRAWS draws, when its samples ``block`` (k, 2M + 1) move by their
    rounding, per output, (n, k): at every time of a small group, else the
    largest move among the nearest of evenly spaced probes."""
    k, m = block.shape
    # the same perturbation for every output, so that each comes out as it
    # would alone
    shake = rng.standard_normal((_NOISE_DRAWS, 1, m)) + 1j * rng.standard_normal((_NOISE_DRAWS, 1, m))
    shaken = np.ascontiguousarray((block[None] * (1.0 + _NOISE_SIZE * shake)).reshape(_NOISE_DRAWS * k, m))
    small = t.size <= 2 * _NOISE_PROBES
    lo, hi = float(t.min()), float(t.max())
    at = t if small else np.linspace(lo, hi, _NOISE_PROBES)
    base = f if small else _kernels.dehoog(group.M, group.T, group.gamma, at, block)[0]
    moved = _kernels.dehoog(group.M, group.T, group.gamma, at, shaken)[0].reshape(at.size, _NOISE_DRAWS, k)
    move: NDArray[np.float64] = np.sqrt(np.mean((moved - base[:, None, :]) ** 2, axis=1))
    if small:
        return move
    step = (hi - lo) / (_NOISE_PROBES - 1)
    if step == 0.0:
        return np.broadcast_to(move.max(axis=0), f.shape).copy()
    wide = move.copy()
    for j in range(1, _NOISE_REACH):
        wide[j:] = np.maximum(wide[j:], move[:-j])
        wide[:-j] = np.maximum(wide[:-j], move[j:])
    # each time takes the larger of the windows of the probes either side
    below = np.clip(np.floor((t - lo) / step).astype(np.intp), 0, _NOISE_PROBES - 1)
    above = np.minimum(below + 1, _NOISE_PROBES - 1)
    result: NDArray[np.float64] = np.maximum(wide[below], wide[above])
    return result


def _dehoog_points(groups: list[DeHoogGroup]) -> NDArray[np.complex128]:
    """The samples gamma + i k pi / T, k = 0 .. 2M, of each group in turn."""
    return np.concatenate([g.gamma + 1j * np.arange(2 * g.M + 1) * (math.pi / g.T) for g in groups])


def _method_name(method: str) -> str:
    return {"hyperbola": "hyperbola", "dehoog": "dehoog-range"}[method]


class RangePlan:
    """The sample points of F that serve a whole range of times.

    Make a plan from the times, evaluate F at ``plan.points`` wherever you
    like (a process pool, a cluster, a PDE solver that wants the points up
    front), and hand the values back to :meth:`invert`; or let :meth:`solve`
    call F once.  Both methods assume a real f, i.e. F(conj s) = conj F(s),
    and sample only the upper half of their contour.

    Parameters
    ----------
    t : array_like
        The times, any shape, all positive and finite.  A single time is a
        range of ratio 1 and is inverted like any other; the hyperbola of a
        range narrower than a ratio of 3 is that of [t_min, 3 t_min], whose
        nested rule still measures its error.
    method : {"hyperbola", "dehoog"}
        ``"hyperbola"``: Weideman and Trefethen's hyperbola through all the
        times, about 16 (1 + log10(t_max/t_min)) + 1 samples for 1e-12, for
        F analytic off a sector around the negative real axis (diffusion,
        heat, viscoelastic transforms); it fails on poles near the
        imaginary axis (sin t, J0) and on delays e^{-a s}.
        ``"dehoog"``: de Hoog's method with one period per decade of times,
        2M+1 samples per decade; it handles oscillating and growing f
        (with `sigma`), to about 1e-10 at best (a smaller rtol gets the
        parameters of 1e-10).
    rtol : float
        The requested error relative to max |f| (keyword-only).
    sigma : float
        Every singularity of F has real part <= sigma (keyword-only).
    M : int, optional
        de Hoog's order per group, in place of the one chosen from rtol
        (keyword-only; ``"dehoog"`` only).  A low M makes a cheap, coarse
        inversion, as `ivra.invert` uses to check the hyperbola.

    Attributes
    ----------
    t, points, n_points, method, rtol, sigma
        The times (float64, in the caller's shape), the sample points
        (complex128, shape (m,)), m, and the arguments.
    parameters
        The chosen contour (hyperbola) or the list of groups (dehoog).

    Examples
    --------
    >>> import numpy as np, ivra
    >>> plan = ivra.RangePlan(np.logspace(-1, 2, 50), rtol=1e-12)
    >>> values = 1 / (plan.points + 1)        # evaluate F anywhere
    >>> r = plan.invert(values)
    >>> bool(np.max(np.abs(r.f - np.exp(-r.t))) < 1e-12)
    True
    """

    def __init__(
        self,
        t: ArrayLike,
        *,
        method: Method = "hyperbola",
        rtol: float = 1e-12,
        sigma: float = 0.0,
        M: int | None = None,
    ) -> None:
        if method not in ("hyperbola", "dehoog"):
            raise ValueError(f"method must be 'hyperbola' or 'dehoog', not {method!r}")
        rtol = float(rtol)
        if not (0.0 < rtol < 1.0):
            raise ValueError(f"rtol must lie in (0, 1), got {rtol!r}")
        sigma = float(sigma)
        if not math.isfinite(sigma):
            raise ValueError(f"sigma must be finite, got {sigma!r}")
        times = _take_times(t)
        flat = times.ravel()
        t_min, t_max = float(flat.min()), float(flat.max())
        self._t = times
        self._flat = flat
        self._method: Method = method
        self._rtol = rtol
        self._sigma = sigma
        self._M = None if M is None else int(M)
        self._groups: list[DeHoogGroup] = []
        self._members: list[NDArray[np.intp]] = []
        if method == "hyperbola" and M is not None:
            raise ValueError("M applies to method='dehoog' only")
        if method == "hyperbola":
            p = hyperbola_parameters(t_min, t_max, rtol)
            self._hyperbola: HyperbolaParameters | None = p
            u = np.arange(p.N + 1) * p.h
            z = p.mu * (1 + np.sin(1j * u - p.alpha))
            dz = 1j * p.mu * np.cos(1j * u - p.alpha)
            # (h / pi) z'(u_k), halved at k = 0: the whole contour's rule
            # (h / 2 pi i) sum_{k=-N..N} folded onto its upper half.
            weights = (p.h / math.pi) * dz
            weights[0] *= 0.5
            self._weights = weights
            points: NDArray[np.complex128] = np.asarray(z + sigma, dtype=np.complex128)
        else:
            self._hyperbola = None
            if self._M is not None and self._M < 1:
                raise ValueError(f"M must be >= 1, got {M!r}")
            self._groups = dehoog_groups(t_min, t_max, rtol, sigma, self._M)
            edges = np.array([g.t_high for g in self._groups[:-1]])
            which = np.searchsorted(edges, flat, side="left")
            self._members = [np.flatnonzero(which == g) for g in range(len(self._groups))]
            points = _dehoog_points(self._groups)
        self._points: NDArray[np.complex128] = np.ascontiguousarray(points, dtype=np.complex128)
        self._points.setflags(write=False)

    # -- read-only attributes ------------------------------------------------
    @property
    def t(self) -> NDArray[np.float64]:
        """The times, float64, in the caller's shape (read-only)."""
        return self._t

    @property
    def points(self) -> NDArray[np.complex128]:
        """Where F must be evaluated: complex128, shape (n_points,) (read-only)."""
        return self._points

    @property
    def n_points(self) -> int:
        """The number of sample points."""
        return int(self._points.shape[0])

    @property
    def method(self) -> Method:
        """``"hyperbola"`` or ``"dehoog"``."""
        return self._method

    @property
    def rtol(self) -> float:
        """The requested relative tolerance."""
        return self._rtol

    @property
    def sigma(self) -> float:
        """The abscissa of convergence assumed for F."""
        return self._sigma

    @property
    def parameters(self) -> HyperbolaParameters | tuple[DeHoogGroup, ...]:
        """The hyperbola's N, alpha, h, mu and bound, or de Hoog's groups."""
        if self._hyperbola is not None:
            return self._hyperbola
        return tuple(self._groups)

    def __repr__(self) -> str:
        return (
            f"RangePlan(<{self._flat.size} times in [{self._flat.min():g}, {self._flat.max():g}]>, "
            f"method={self._method!r}, rtol={self._rtol!r}, sigma={self._sigma!r}, "
            f"n_points={self.n_points})"
        )

    # -- inversion -----------------------------------------------------------
    def invert(self, values: ArrayLike) -> InversionResult:
        """f at the plan's times from F's values at ``plan.points``.

        Parameters
        ----------
        values : array_like
            F(points), complex (or real), shape (m,) or (m, k) for k
            outputs per point; m = ``n_points``.

        Returns
        -------
        InversionResult
            ``f`` and ``error`` of shape ``t.shape`` (or ``t.shape + (k,)``).

        Examples
        --------
        >>> import numpy as np, ivra
        >>> plan = ivra.RangePlan([1.0, 10.0], method="dehoog", rtol=1e-8)
        >>> F = np.stack([1 / (plan.points + 1), 1 / plan.points**2], axis=1)
        >>> r = plan.invert(F)
        >>> r.f.shape
        (2, 2)
        """
        return self._invert(values, n_calls=0)

    def solve(self, F: Callable[[NDArray[np.complex128]], ArrayLike]) -> InversionResult:
        """Call F once on ``plan.points`` and invert.

        Examples
        --------
        >>> import numpy as np, ivra
        >>> r = ivra.RangePlan(np.logspace(0, 3, 7)).solve(lambda s: 1 / s**2)
        >>> r.n_calls, r.n_points
        (1, 63)
        """
        points = self._points.copy()
        return self._invert(F(points), n_calls=1)

    def _invert(self, values: ArrayLike, *, n_calls: int) -> InversionResult:
        f, parts, vector = self._components(values)
        if self._hyperbola is not None:
            error = parts["nested"] + parts["floor"]
        else:
            # A margin of 2: the change of the last convergent measured
            # between 0.5 and 1 times the true error on sin t and e^t.
            error = (
                2.0 * (parts["change"] + parts["alias"])
                + _DEHOOG_ROUNDING * parts["floor"]
                + _NOISE_MARGIN * parts["noise"]
            )
        columns = f.shape[1]
        shape = self._t.shape
        if vector:
            f = f.reshape(shape + (columns,))
            error = error.reshape(shape + (columns,))
        else:
            f = f.reshape(shape)
            error = error.reshape(shape)
        error = np.where(np.isfinite(f) & ~np.isfinite(error), np.inf, error)
        method = np.full(shape, _method_name(self._method))
        return InversionResult(
            t=self._t.copy(),
            f=f,
            error=error,
            method=method,
            n_points=self.n_points,
            n_calls=n_calls,
        )

    def _components(
        self, values: ArrayLike
    ) -> tuple[NDArray[np.float64], dict[str, NDArray[np.float64]], bool]:
        """f and the terms of its error estimate, each (n, k) over the flat
        times, and whether F was vector-valued.  The terms are, for the
        hyperbola, ``nested`` (distance to the rule on every other node) and
        ``floor`` (rounding); for de Hoog, ``change`` (distance between the
        last two approximants), ``floor``, ``alias`` (the aliased copies
        f(t + 2T) that the abscissa leaves) and ``noise`` (how far f moves
        when F's values move by their rounding, _NOISE_SIZE)."""
        G, vector = _take_values(values, self.n_points)
        n = self._flat.size
        columns = G.shape[0]
        if self._hyperbola is not None:
            f, nested, floor = _kernels.hyperbola(self._flat, self._points, G * self._weights)
            return f, {"nested": nested, "floor": floor}, vector
        f = np.empty((n, columns))
        change = np.empty((n, columns))
        floor = np.empty((n, columns))
        alias = np.empty((n, columns))
        noise = np.empty((n, columns))
        rng = np.random.default_rng(_NOISE_SEED)
        start = 0
        for group, members in zip(self._groups, self._members):
            width = 2 * group.M + 1
            block = G[:, start : start + width]
            start += width
            if members.size == 0:
                continue
            tg = self._flat[members]
            fg, cg, flg = _kernels.dehoog(group.M, group.T, group.gamma, tg, block)
            # The aliased copies e^{-2 gamma T} f(t + 2T): about tol e^{sigma t}
            # times the size of f e^{-sigma t} at t + 2T, which is taken as
            # 3 times its largest value over the group (f = t measured 3 tol).
            growth = np.exp(self._sigma * tg)[:, None]
            size = np.max(np.abs(fg) / growth, axis=0, initial=0.0)
            f[members] = fg
            change[members] = cg
            floor[members] = flg
            alias[members] = 3.0 * group.tol * growth * size
            noise[members] = _noise(group, tg, fg, block, rng)
        return f, {"change": change, "floor": floor, "alias": alias, "noise": noise}, vector

    def _restricted(self, t: NDArray[np.float64], M: int | None = None) -> tuple[RangePlan, NDArray[np.intp]]:
        """A de Hoog plan for some of this plan's times (a flat array) on the
        groups that hold them, with the same T and gamma, so that their
        samples are this plan's, and the same M or the larger ``M``; and the
        indices of those groups here.

        It lets a caller that has sampled some groups in part (their leading
        terms) complete just the groups it needs, or extend them.  Being made
        from another plan's groups rather than from its arguments, it is not
        for pickling."""
        assert self._hyperbola is None
        edges = np.array([g.t_high for g in self._groups[:-1]])
        which = np.searchsorted(edges, t, side="left")
        used = np.unique(which)
        plan = object.__new__(RangePlan)
        plan._t = t
        plan._flat = t.ravel()
        plan._method = "dehoog"
        plan._rtol = self._rtol
        plan._sigma = self._sigma
        plan._M = self._M
        plan._hyperbola = None
        plan._groups = [
            self._groups[g] if M is None or M <= self._groups[g].M else dataclasses.replace(self._groups[g], M=M)
            for g in used
        ]
        plan._members = [np.flatnonzero(which == g) for g in used]
        plan._points = np.ascontiguousarray(_dehoog_points(plan._groups), dtype=np.complex128)
        plan._points.setflags(write=False)
        return plan, used

    # -- pickling: the plan is rebuilt from its arguments --------------------
    def __reduce__(self) -> tuple[object, ...]:
        return (_rebuild_plan, (self._t, self._method, self._rtol, self._sigma, self._M))


def _rebuild_plan(
    t: NDArray[np.float64], method: Method, rtol: float, sigma: float, M: int | None = None
) -> RangePlan:
    return RangePlan(t, method=method, rtol=rtol, sigma=sigma, M=M)


def _take_times(t: ArrayLike) -> NDArray[np.float64]:
    try:
        times = np.array(t, dtype=np.float64)
    except (TypeError, ValueError) as exc:
        raise TypeError(f"t must be an array of real times: {exc}") from None
    if times.size == 0:
        raise ValueError("t is empty: a range needs at least one time")
    bad = ~(np.isfinite(times) & (times > 0))
    if bad.any():
        where = np.argwhere(bad)
        first = tuple(int(i) for i in where[0])
        raise ValueError(
            f"t must be positive and finite: {int(bad.sum())} of {times.size} times are not "
            f"(the first at index {first if times.ndim != 1 else first[0]}: {float(times[bad].ravel()[0])!r})"
        )
    times.setflags(write=False)
    return times


def _take_values(values: ArrayLike, m: int) -> tuple[NDArray[np.complex128], bool]:
    """F's values as a C-contiguous (k, m) complex array, and whether F was vector-valued."""
    array = np.asarray(values)
    if array.dtype.kind not in "biufc":
        raise TypeError(f"values must be a numeric array, got dtype {array.dtype}")
    if array.ndim not in (1, 2) or array.shape[0] != m:
        raise ValueError(
            f"values must have shape ({m},) or ({m}, k), one row per point of the plan; "
            f"got shape {array.shape}"
        )
    if array.ndim == 2 and array.shape[1] == 0:
        raise ValueError(f"values must have at least one column, got shape {array.shape}")
    vector = array.ndim == 2
    G = np.ascontiguousarray((array if vector else array[:, None]).T, dtype=np.complex128)
    bad = ~np.isfinite(G)
    if bad.any():
        nan = np.isnan(G)
        rows = np.unique(np.nonzero(bad)[1])
        kind = "NaN" if nan.all() or nan[bad].all() else "NaN or infinite"
        shown = ", ".join(str(int(r)) for r in rows[:10]) + (", ..." if rows.size > 10 else "")
        raise ValueError(
            f"values contain {int(bad.sum())} {kind} entries, at points {shown} "
            f"(of {m}): F must be finite at every point of the plan"
        )
    return G, vector
