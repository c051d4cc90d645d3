"""`ivra.invert`: f(t) with an error estimate at every time, from a tolerance.

How ``method="auto"`` works, and why:

1. One call of F on the points of two range methods: the hyperbola (the
   cheapest method for F analytic off a sector around the negative real
   axis), planned tighter than rtol, since its estimate needs a margin to
   show rtol; and as its check the leading terms of the de Hoog range that
   serves if the hyperbola does not, so that this range later costs only
   its remaining terms.
2. A method checked against itself is blind when its contour passes on the
   wrong side of a singularity of F: the hyperbola then returns f minus the
   residues it left out, with a small nested estimate.  The check's samples
   lie right of the contour, where Cauchy's formula predicts F from the
   hyperbola's samples: a singularity left out shows there, whatever the
   check's few de Hoog terms resolve of f.  At late times, where every
   sample lies near the origin and damps a pole's trace in the divided
   differences, a rational fit of F over the samples finds the poles
   instead.  That, or one gross disagreement between the two inversions,
   condemns the whole contour, since a contour on the wrong side of a pole
   is wrong at every time.
3. Where that fit finds the poles the contour leaves out, or poles near
   it that slow its rule, and a fit from every other sample finds them
   again, F less those poles has nothing right of the contour or near it:
   the hyperbola inverts it from the same samples, Cauchy's test and the
   check test it as they tested F, and the poles' part of f (their
   residues R e^{pt}, or for a pole of higher order its Laurent series)
   is added back ("hyperbola-poles").  Oscillation at late times, which
   every de Hoog band of a range falls short of, is served so from the
   first call.
4. Times the hyperbola could not serve get the de Hoog range for rtol (a
   second call, for the groups that hold them).  A group whose band falls
   short of a singularity leaves it out, and so repeats a condemned
   contour's values, or contradicts its lower neighbour where both hold;
   its times go on.
5. Times that range does not serve get a third call: more terms on the
   same line where its estimate misses rtol by a modest factor; groups no
   wider than a factor of two in t and a tighter tolerance where it misses
   by more, cannot resolve F or disagrees with the check.  Where two
   methods still disagree, the time is flagged and its error estimate is
   the disagreement itself.

So F is called at most three times, and only as often as the transform
needs: once for the transforms the hyperbola serves.
"""

from __future__ import annotations

import math
import warnings
from typing import Callable, Literal, NamedTuple, Optional

import numpy as np
import numpy.typing as npt

from . import _kernels
from ._plan import _NARROWEST, _NOISE_MARGIN, DeHoogGroup, HyperbolaParameters, RangePlan, dehoog_order, hyperbola_parameters
from ._result import InversionResult
from ._warnings import AccuracyWarning, CrossCheckWarning, ToleranceFloorWarning

__all__ = ["invert"]

FloatArray = npt.NDArray[np.float64]
ComplexArray = npt.NDArray[np.complex128]
Method = Literal["auto", "hyperbola", "dehoog"]
TransformFn = Callable[[ComplexArray], npt.ArrayLike]

# The smallest relative tolerance each range method reaches in double
# precision, measured on smooth transforms over one to six decades: below
# these the rounding of the sums (ε Σ|terms|) dominates whatever N or M is.
_RTOL_FLOOR = {"hyperbola": 1e-14, "dehoog": 1e-10}

# The de Hoog range that checks the hyperbola: it only has to expose a
# contour on the wrong side of a singularity, which costs the hyperbola O(1)
# of max|f|, so a few terms per decade do (M = 3 or 4: 1e-2 to 1e-3 on smooth
# f).  It is the leading terms of the de Hoog range that serves when the
# hyperbola does not -- the same groups, periods and abscissas -- so that
# range later costs only its remaining terms: when the hyperbola fails, auto
# costs the hyperbola and that range, within twice the range alone.  When
# the hyperbola serves, the check is what auto pays beyond it; the hyperbola
# and the check together stay within twice the hyperbola planned for rtol.
_CHECK_RTOL = 1e-3
_CHECK_M_MIN = 3
_CHECK_M_MAX = 8
# The hyperbola is planned as tightly as leaves room for a check of this
# order (a lower order is still taken when nothing leaves room for it):
# measured over the 8 ranges of the accuracy script, an order of 3 left 73
# large errors unflagged and 43 of 588 cases above twice the best single
# method's samples, 4 left 73 and 43, 5 left 49 and 53, 6 left 49 and 63.
_CHECK_M_PLAN = 5
# ...except at loose tolerances, down to _LOOSE_RTOL, where it is this
# order: there the hyperbola is short (N = 12 to 28), and the constant of
# its error, unknown before F is sampled, decides whether it serves (1/s^2,
# t e^-t and s^-1.5 at rtol 1e-4, planned for rtol / 10 to leave room for
# an order 5, came back 2 to 4 rtol off, and de Hoog served at 2.4 to 3.4
# times the cheapest single method); an order of 3 gives the hyperbola
# four more samples.  Measured at rtol 1e-4: cases above twice the best
# single method 42 -> 33 of 661 overall, and no new large error left
# unflagged over the accuracy script and three sets of transforms outside it.
_CHECK_M_PLAN_LOOSE = 3
_LOOSE_RTOL = 1e-5
# The check's estimate at its few terms is rough: it claims its tolerance
# where its estimate is within this factor of it.
_CHECK_SLACK = 10.0

# The hyperbola of auto is planned for rtol times the first of these that
# leaves room for the check within that budget.  Its estimate must show
# rtol max|f| for the hyperbola to serve, and it is honest by a margin (the
# error's constant is unknown): planned for rtol itself, the hyperbola of a
# double pole (t e^-t) or of s^-1.5 is 1 to 5 times rtol off and its
# estimate 3 to 50 times that, which sends those times to de Hoog at 2 to
# 5 times the cost; planned for rtol / 100 (10 to 35 % more samples) it
# serves most of them, and the tighter plans, where the budget allows,
# serve 1/s^2 at rtol 1e-8 as well (not at 1e-4, where the budget is small).
_HYPERBOLA_PLANS = (1e-4, 1e-3, 0.01, 0.03, 0.1, 0.25)

# An estimate is honest when it is at least a third of the true error, so two
# values agree when they differ by no more than three times the sum of their
# estimates.
_AGREE = 3.0

# A disagreement this many times beyond the agreement threshold is no longer
# a loose estimate but a wrong contour: the hyperbola is dropped at every time
# when more than _GROSS_TIMES of the times show one.
_GROSS = 10.0
_GROSS_SHARE = 0.1
_GROSS_TIMES = 0.01

# The test of the hyperbola's contour by Cauchy's formula (_cauchy_residual):
# divided differences of F over this many consecutive samples of the check.
# Measured over 9 ranges, 5 tolerances and the 21 transforms of the accuracy
# script, the relative residual a right contour leaves is at most 3e-4 (at
# rtol 1e-4, where the contour is coarse) and 4e-5 at rtol <= 1e-6 (delays
# aside, where e^{-as} swamps the sum); it is at least 1e-3 wherever the
# hyperbola's error is above 1e-3 max|f|, and about that error where it
# lies between 1e-5 and 1e-3.  A residual above the larger of _CAUCHY_FLOOR
# and 10 rtol, capped at _CAUCHY_TOL, condemns the contour; one above
# _CAUCHY_FLOOR bounds the hyperbola's error from below.
_CAUCHY_ORDER = 4
# What the rule's known errors leave unexplained is also sought in the
# divided differences of these lower orders, down to F itself: a
# singularity far from the samples, relative to their distance from the
# origin, enters the residual of order m damped by about (|a| / |p|)^m.
# The poles i pi (2k + 1) of the square wave 1/(s(1 + e^-s)) over [10, 100],
# whose samples lie within 1 of the origin, leave 0.11 unexplained at order
# 1, 7e-4 at order 3 and 2e-5 at order 4, where the hyperbola is 0.5 off.
# A right contour leaves little there: over the accuracy script no case
# changes its verdict, the most being 2.6e-4 for 1/s^2 at rtol 1e-4, as at
# order 4.
_LOW_ORDERS = (1, 2, 3)
_CAUCHY_TOL = 1e-3
_CAUCHY_FLOOR = 1e-4
# A residual at least this large says the hyperbola left out a singularity,
# not that its rule is slow; the same test on a de Hoog line (probe samples
# 10/T right of it) measured at most 1e-2 on the transforms it serves, and
# 0.2 to 1 with a pole right of the line.
_GROWTH_SUSPECT = 1e-2
_LINE_TOL = 0.1
# Cauchy's test vouches for the hyperbola's designed rate of convergence
# when it would have seen a rule slowed to this part of rtol: at 1e-2 the
# estimate's allowance for a slower rule, which had sent 1/s^2, s^-1.5 and
# t e^-t to de Hoog at 2.5 to 3.7 times the hyperbola's samples (their test
# sees 4e-4 rtol or less), stays where the test sees only 0.1 to 0.2 rtol
# (poles or branch points near the contour over [0.05, 0.5], e^{-1/s}),
# whose errors of rtol / 40 to rtol / 8 it covers.
_VOUCHED = 1e-2
# Where F decays along the hyperbola's arm like |s|^-nu with nu above this
# (a pole of order 3 or more, as 1/(s + a)^n, or a decay faster than any
# power, as e^{-sqrt s}), the part of Cauchy's residual that the rule's known
# errors leave unexplained counts _HIGH_ORDER_FACTOR times in the
# hyperbola's estimate: a pole of order m on the negative real axis, the
# edge of the rule's strip, slows the rule by a further 2^(m-1) with each
# halving of its step, which shows more in f at the range's early times
# than in the residual (t^3 e^{-2t} over [1, 100] at 1e-4: 1.9e-4 max|f|
# off where the residual said 3.6e-5; t^2 e^{-t}/2 over [0.05, 50]: 3.7e-4
# and 8.8e-5).  Over 360 cases of 1/(s + a)^n (n = 2 to 8, a = 0.5 to 5,
# five ranges, three tolerances) 31 points more than 1e-6 max|f| off went
# unflagged, and 3 do now, 1.0e-6 to 1.7e-6 off; a few right hyperbolas of
# 1/s^3 and 1/(s^2 (s + 1)) now give way to de Hoog at 1.3 to 1.9 times the
# samples.  Applied to every F, the factor sent 1/s^2 and s^-1.5 there too,
# at twice the samples.
_HIGH_ORDER_POWER = 2.5
_HIGH_ORDER_FACTOR = 2.0
# Nodes at the end of the hyperbola's arm from which a delay e^{-as} of F is
# fitted.
_DELAY_NODES = 6
# ...and the most, in radians, by which F's phase there may stray from the
# fit's, arg F = -a Im s - nu arg s + c (mod 2 pi), for the delay to count:
# |F| alone takes a slow approach to a power of s for a delay, which then
# excused Cauchy's test and disabled the rational fit.  Measured over the
# scratch sets of 60 transforms, 9 ranges and 3 tolerances: a true delay
# strays by 1e-13 to 0.04 where the arm reaches past it, by 0.094 at most
# where the arm is short (the pulse and the ramps over [10, 100] and later);
# the delays fitted to F with none stray by 0.11 to 3 (poles -1 +- 6i beside
# 1/s over [4, 138], 2e-2 max|f| off unflagged; ln(1 + 4/s^2)/s + 1/s^2
# over [10, 100], 8e-4 off, estimated 6e-9), but for e^{-1/s}/s over
# [30, 300] at 1e-8 (0.057), which keeps its delay.
_DELAY_PHASE = 0.15
# ...nor where what is left of F once the delay is taken out grows along the
# arm faster than this power of |s| (nu below its negative): a delayed
# transform e^{-as} R(s) has R decay.  NumPy's principal branch of
# (sqrt(s^2 + 1) - s)^2 / 2 (J2(t)/t) grows like |s|^2 along the arm, where
# it is not its continuation, and over [10, 100] fitted a = 0.75 with R
# growing like |s|^0.83 and a phase that strays by 0.11: the contour was
# excused, and the range 0.28 max|f| off, estimated 3e-10.  True delays fit
# nu of 0.01 and more, also on the shortest arms.
_DELAY_GROWTH = 0.25
# ...nor where the nodes before the arm's end fit a delay more than this
# many times the end's: e^{-as} is one a along the whole arm, where a pair
# of poles just past the end (-0.48 +- 4.84i beside a double pair, arm end
# |s| = 2.2) fitted a = 0.72 there and 11.5 on the nodes before, and the de
# Hoog range, not held to the poles its band ends below, came back 1.1e-3
# max|f| off over [16.9, 60.3] at rtol 1e-10, estimated 4.8e-11.  True
# delays fit 0.4 to 1.04 times the end's a on the nodes before.
_DELAY_STEEPER = 2.0
# A de Hoog band has reached F's asymptotic decay |s|^-nu when |F| falls at
# least like |s|^-(this part of nu) over its last samples (unwitnessed):
# arctan(1/s)/s over [10, 100], whose band ends below its branch points,
# falls like |s|^-0.82 against a fitted nu of 1.6; e^{-1/s}/s, resolved
# there, like |s|^-0.68 against 1.
_DECAY_REACHED = 0.6
# ...measured, where the arm itself may not reach it, at these multiples of
# the highest band's top, as the steepest fall between neighbours, and
# taken as at most this power.  Three decades, since F may still steepen
# over the first: Si(t) alone at t = 1000, band top 0.021, falls like
# |s|^-1.5 from 0.21 to 2.1 (passing its band's |s|^-1 as reached) and
# like |s|^-1.9 from 2.1 to 21, past the branch points +-i; with the first
# two alone it came back 3.7e-4 max|f| off, estimated 3e-5.
_FAR = np.array([10.0, 100.0, 1000.0])
_FAR_POWER_MAX = 4.0
# ...where F still steepens along the arm's end by more than this power
# (_steepening), or where no rational fit found F's poles.  A power of s,
# once reached, holds still (sin t over
# [2, 20] at rtol 1e-4, its arm past +-i: 0.13), where Si(t) over [20, 200],
# its arm below the branch points, still rises by 0.24.  (F that decays
# faster than any power, e^{-sqrt s}, always steepens: the far samples are
# taken only behind a contour condemned beyond doubt.)
_STEEPENING = 0.15
# Times within this part of a delay a of its jump at t = a (de Hoog: or of
# the period T of the group that holds them, see _Run.erratic).
_NEAR_JUMP = 0.1
# Orders before de Hoog's last that bound its change there for a few close
# times (_previous_change); a range's times take one.
_PREVIOUS_ORDERS = 2
# F e^{as} ~ s^-nu far out: f is unbounded at the delay for nu below the
# first, jumps there (nu = 1) below the second, and has a kink (nu = 2)
# below the third; smoother f leaves de Hoog's series regular.
_DELAY_POWERS = (0.75, 1.5, 2.5)
# The tail of Cauchy's sum past the arm's end, extrapolated geometrically,
# is doubted by this many times the move of that extrapolation from the
# ratio of the two terms before, and this share of itself (_cauchy_misfit).
_TAIL_MOVE = 3.0
_TAIL_SHARE = 0.05
# Samples at least this part of the strip's width away from the contour:
# nearer, the kernel's pole slows the rule (at a quarter, the residual of
# the transforms above stays below 3e-4, and every sample set has a window).
_CAUCHY_DEPTH = 0.25

# The fallback's groups span at most this ratio of times, and ask for this
# much more accuracy than rtol: narrower groups resolve oscillation that a
# decade-wide period smears.
_GROUP_RATIO = 2.0
# A de Hoog range value whose estimate misses rtol by at most this factor is
# refined with more terms on its own line rather than with narrow groups.
_DEEPER = 30.0
# ...to the order M of rtol times this at most: 0.1 (two more terms per
# group at rtol 1e-4) left sin t over [2, 20] flagged at the bottom of its
# decade, 0.01 served no more times than 0.03 at two more terms.
_DEEPER_RTOL_FACTOR = 0.03
# ...and no further than the order of the tolerance that the times miss by,
# with this margin: a time whose change misses rtol by a factor q wants the
# terms of about log10(q) more digits, not always 1.5 (the oscillations over
# [2, 20] at rtol 1e-6 miss by 3 to 5 at the bottom of the decade and took
# 12 more samples where 8 serve them; a margin of 1 left more of them
# flagged).
_DEEPER_MARGIN = 2.0
_GROUP_RTOL_FACTOR = 1e-2

_LABELS = ("hyperbola", "dehoog-range", "dehoog-groups", "hyperbola-poles")

_TINY = np.finfo(np.float64).tiny
_EPS = float(np.finfo(np.float64).eps)

# The trapezoidal rule on the hyperbola converges geometrically in 1/h, with
# two discretisation terms (Weideman and Trefethen 2007, sec. 3): the upper
# side of the strip, e^{-(pi^2 - 2 pi alpha)/h}, and the lower side,
# e^{mu t - 2 pi alpha/h}.  Halving the step multiplies each by a known
# factor, so the error of the rule with step h is at most
#     rho |R_h - R_{2h}|,  rho = max(e^{-pi alpha/h}, e^{-(pi^2 - 2 pi alpha)/(2h)}),
# where |R_h - R_{2h}| (the distance to the rule on every other node) alone
# overstates it by 1e4 to 1e7.  The factor 3 covers the spread of the
# constants (measured on nine sectorial transforms, N = 12..112, one to six
# decades, rtol 1e-4 to 1e-12: at least a third of the error at 99.2 % of
# points, within 100x at 91 % with the squared term of _hyperbola_estimate;
# a factor 10 gives 99.9 % and 90 %); four rounding floors eps sum|terms| cover the rounding of the
# sum and of F's values.
_NESTED_MARGIN = 3.0
_FLOORS = 4.0

# de Hoog's change between the last two approximants understates the error
# up to 6x near a jump of f and where the fraction converges slowly (sin t/t
# at the bottom of a decade); measured, this factor makes it honest there.
_CHANGE_MARGIN = 3.0

# de Hoog's aliased copy f(t + 2T) is estimated from |f| over the group; f
# growing like t (the ramp 1/s^2) is 3x larger at t + 2T = 3T than at T.
_ALIAS_MARGIN = 3.0

# Times of a group at which its growth is measured: the upper part of the
# group, from T / _GROWTH_SPAN to T.
_GROWTH_SPAN = 3.0
# Where a group whose times end before 3T reads f beyond its top from its
# own series, as fractions of T.
_BEYOND = np.array([1.25, 1.5, 1.75])
# f counts as 0 before a delay at times where |f| is at most this part of
# its largest (_dehoog_alias).
_ZERO_BEFORE = 1e-3
# ...and from T on, in place of the times of a group too small to show a growth.
_SERIES_SPAN = np.concatenate([[1.0], _BEYOND])
# Where a group too small to show f's size reads it from its own series:
# T / _MID and _MID T.
_MID = 1.5
# Poles of a fit within this part of 1/T of each other and of the line
# Re s = sigma (de Hoog's period T; for the hyperbola, of the point sigma and
# T the largest time) are one pole of higher order there: a pole of order m
# comes out of the fit as m simple ones about eps^(1/m) of F's scale apart
# (the triple pole of s^-3 - 0.7/(s + 3.79), at 5e-5 of the origin).
_ON_LINE = 1e-3


def invert(
    F: TransformFn,
    t: npt.ArrayLike,
    *,
    rtol: float = 1e-8,
    method: Method = "auto",
    sigma: Optional[float] = None,
    F_rtol: Optional[float] = None,
) -> InversionResult:
    """Invert the Laplace transform F at the times t, with an error estimate at each.

    Parameters
    ----------
    F : callable
        ``F(s)`` takes a one-dimensional complex128 array of points and
        returns F at each, as a complex array of shape ``(m,)``, or ``(m,
        k)`` for k outputs per point (complex64 values are taken at their
        own precision in the estimate).  It is called once for the hyperbola
        and de Hoog methods, and at most three times by ``method="auto"``,
        under the caller's ``np.errstate``.  f must be real: F(conj s) =
        conj F(s).
    t : array_like
        Times, all finite and > 0, of any shape.
    rtol : float, optional
        Requested error relative to max|f| over the times, in (0, 1).  Sets
        the number of samples and the contour.  Below what the method reaches
        in double precision (about 1e-14 for the hyperbola, 1e-12 for de
        Hoog) a `ToleranceFloorWarning` is issued and the best reachable
        tolerance is used.
    method : {"auto", "hyperbola", "dehoog"}, optional
        ``"auto"`` (default) cross-checks the hyperbola with an independent
        de Hoog range and falls back to de Hoog where they disagree.
        ``"hyperbola"`` and ``"dehoog"`` run one range method with its own
        error estimate only (one call of F).
    sigma : float, optional
        Abscissa of convergence: every singularity of F has real part
        <= sigma.  Give it when f grows like e^{sigma t}.  None means 0
        (bounded or decaying f).
    F_rtol : float, optional
        Relative error of F's values, where F is computed to less than its
        floating-point precision (an iterative or PDE solver's tolerance),
        in [0, 1).  The estimates then allow for that error as carried
        through each method's sum; without it an error of F is taken for
        rounding, and can exceed the estimate.  rtol below F_rtol issues a
        `ToleranceFloorWarning` and F_rtol is used.  None (default) means
        values exact to their precision (complex128 or complex64).

    Returns
    -------
    InversionResult
        ``f`` (shape of t, plus ``(k,)`` for k outputs), ``error`` (the
        estimate of |f - exact| at each value), ``flagged`` (times whose
        estimate exceeds ``rtol * max|f|`` or where the methods disagreed),
        ``method`` (which method served each time), ``n_points`` and
        ``n_calls`` (samples and calls of F in all).

    Warns
    -----
    AccuracyWarning
        Some times do not meet rtol by their estimate; the message names how
        many and the first of them.
    CrossCheckWarning
        The hyperbola and de Hoog, or two de Hoog groupings, disagree at some
        times after every fallback (subclass of AccuracyWarning).
    ToleranceFloorWarning
        rtol is below the method's double-precision floor, or below F_rtol
        (subclass of AccuracyWarning).

    Raises
    ------
    ValueError
        A time that is not finite and positive; rtol outside (0, 1); an
        unknown method; a non-finite sigma; F_rtol outside [0, 1); F
        returning the wrong number of values or NaN or infinite values on a
        line right of every singularity (the message says how many and the
        first s).
    TypeError
        F that is not callable, or that returns real values at complex
        points (other than zeros).

    Examples
    --------
    >>> import numpy as np, ivra
    >>> res = ivra.invert(lambda s: 1 / (s * s + 1), [0.5, 1.0, 2.0], rtol=1e-8)
    >>> bool(np.all(np.abs(res.f - np.sin(res.t)) <= 1e-7))
    True
    >>> bool(np.all(res.error < 1e-7)), bool(res.flagged.any())
    (True, False)

    F from a solver accurate to 1e-9 (here 1/(s + 1) with such an error):

    >>> F = lambda s: 1 / (s + 1) * (1 + 1e-9 * np.cos(7 * s.imag))
    >>> res = ivra.invert(F, np.geomspace(0.5, 5.0, 10), rtol=1e-6, F_rtol=1e-9)
    >>> bool(np.all(np.abs(res.f - np.exp(-res.t)) <= res.error)), bool(res.flagged.any())
    (True, False)
    """
    times, shape = _check_times(t)
    rtol = _check_rtol(rtol)
    sig = _check_sigma(sigma)
    accuracy = _check_F_rtol(F_rtol)
    if method not in ("auto", "hyperbola", "dehoog"):
        raise ValueError(f"method must be 'auto', 'hyperbola' or 'dehoog'; got {method!r}")
    if not callable(F):
        raise TypeError(f"F must be callable; got {type(F).__name__}")

    floor = _RTOL_FLOOR["dehoog" if method == "dehoog" else "hyperbola"]
    if rtol < floor and accuracy <= floor:
        warnings.warn(
            f"rtol={rtol:.1e} is below what the {method} method reaches in double precision "
            f"(about {floor:.0e}); using rtol={floor:.0e}, see result.error",
            ToleranceFloorWarning,
            stacklevel=2,
        )
    elif rtol < accuracy:
        # F's own error passes into f at least in proportion: a tighter
        # tolerance would only buy samples.
        warnings.warn(
            f"rtol={rtol:.1e} is below the accuracy of F's values (F_rtol={accuracy:.1e}); "
            f"using rtol={accuracy:.1e}, see result.error",
            ToleranceFloorWarning,
            stacklevel=2,
        )
    work = max(rtol, floor, accuracy)

    if times.size == 0:
        empty = np.zeros(shape, dtype=np.float64)
        return InversionResult(
            t=empty.copy(), f=empty, error=empty.copy(),
            method=np.full(shape, method if method != "auto" else "hyperbola"),
            n_points=0, n_calls=0, flagged=np.zeros(shape, dtype=bool), rtol=rtol,
        )

    run = _Run(F, times, work, sig, accuracy)
    # Infinite and NaN values are part of the arithmetic here (an estimate is
    # infinite where a band resolves nothing, a hyperbola's term overflows
    # just past a delay): NumPy's warnings for them would reach the caller,
    # and under -W error stop the inversion.  F itself runs under the
    # caller's own settings (_Run.call).
    with np.errstate(all="ignore"):
        if method == "auto":
            run.auto()
        else:
            run.single("hyperbola" if method == "hyperbola" else "dehoog")
        return run.finish(shape, rtol, sigma is None, stacklevel=3)


# ----------------------------------------------------------------------------
# Checks of the arguments


def _check_times(t: npt.ArrayLike) -> tuple[FloatArray, tuple[int, ...]]:
    arr = np.asarray(t, dtype=np.float64)
    flat = np.ascontiguousarray(arr).ravel()
    bad = np.flatnonzero(~np.isfinite(flat))
    if bad.size:
        raise ValueError(f"t must be finite: {bad.size} value(s) are not, the first t[{bad[0]}] = {flat[bad[0]]}")
    bad = np.flatnonzero(flat <= 0.0)
    if bad.size:
        raise ValueError(
            f"t must be positive: {bad.size} value(s) are <= 0, the first t[{bad[0]}] = {flat[bad[0]]} "
            "(f(t) is defined by its transform for t > 0 only)"
        )
    return flat, arr.shape


def _check_rtol(rtol: float) -> float:
    value = float(rtol)
    if not (0.0 < value < 1.0):
        raise ValueError(f"rtol must lie in (0, 1); got {rtol!r}")
    return value


def _check_F_rtol(F_rtol: Optional[float]) -> float:
    if F_rtol is None:
        return 0.0
    value = float(F_rtol)
    if not 0.0 <= value < 1.0:  # NaN fails too
        raise ValueError(f"F_rtol must be in [0, 1); got {F_rtol!r}")
    return value


def _check_sigma(sigma: Optional[float]) -> float:
    if sigma is None:
        return 0.0
    value = float(sigma)
    if not math.isfinite(value):
        raise ValueError(f"sigma must be finite; got {sigma!r}")
    return value


# ----------------------------------------------------------------------------
# One inversion: the calls of F, the stages and their bookkeeping


class _Stage:
    """A range method's values and estimates at a subset of the times."""

    def __init__(
        self,
        f: FloatArray,
        error: FloatArray,
        alias: Optional[FloatArray] = None,
        bottom: Optional[FloatArray] = None,
        floor: Optional[FloatArray] = None,
    ) -> None:
        self.f = f  # (n_sub, k)
        self.error = error  # (n_sub, k)
        # the share of the estimate that the rounding or declared error of
        # F's values carries through the sum, (n_sub, k)
        self.floor = np.zeros_like(error) if floor is None else floor
        # de Hoog's share of the estimate that is aliasing, (n_sub, k)
        self.alias = np.zeros_like(error) if alias is None else alias
        # ...and its error at the bottom of a group, measured against the
        # group below (_overlaps), (n_sub, k)
        self.bottom = np.zeros_like(error) if bottom is None else bottom


class _Run:
    def __init__(self, F: TransformFn, times: FloatArray, rtol: float, sigma: float, accuracy: float = 0.0) -> None:
        self.F = F
        # The floating-point settings F is called under: the caller's.
        self.caller_errstate = np.geterr()
        self.times = times
        self.rtol = rtol
        self.sigma = sigma
        # de Hoog cannot go below its own floor: a fallback to it aims there.
        self.rtol_dehoog = max(rtol, _RTOL_FLOOR["dehoog"])
        # The narrow groups of the last fallback ask for a tighter tolerance.
        self.rtol_narrow = max(self.rtol_dehoog * _GROUP_RTOL_FACTOR, _RTOL_FLOOR["dehoog"])
        # What the check of a few de Hoog terms claims of its values.
        self.check_rtol = _CHECK_RTOL if rtol < 0.5 * _CHECK_RTOL else min(10 * rtol, 0.1)
        self.n = times.size
        # Times narrower than _NARROWEST share the de Hoog line of a wider
        # period (range_plan).
        self.narrow = float(times.max()) < _NARROWEST * float(times.min())
        self.k: Optional[int] = None  # outputs per point, known after the first call
        # The rounding of F's values relative to double precision's: the
        # rounding floors eps sum|terms| scale with it (F computed in single
        # precision rounds 5e8 times coarser), and so with the error of F
        # that the caller declares (F_rtol: an iterative solver's
        # tolerance), which every sum carries through as it carries
        # rounding.  (Undeclared, noise of 1e-9 in 1/s^2 over [2, 20] left
        # de Hoog 6e-7 max|f| off at rtol 1e-8, estimated 9e-9, without a
        # warning; declared, the estimates of five transforms over three
        # ranges and four tolerances were at least a third of the error at
        # every time, for noise of 1e-12, 1e-9 and 1e-6.)
        self.precision = max(1.0, accuracy / _EPS)
        self.vector = False  # F returns (m, k) rather than (m,)
        self.n_points = 0
        self.n_calls = 0
        self.f: Optional[FloatArray] = None  # (n, k)
        self.error: Optional[FloatArray] = None  # (n, k)
        # Which method served each time, as an index into _LABELS: a string
        # per time would cost more than the inversion itself at n = 1e5.
        self.method = np.zeros(self.n, dtype=np.uint8)
        self.unresolved = np.zeros(self.n, dtype=bool)
        # Times whose every contour leaves out a singularity of F: f grows
        # faster than sigma declares.
        self.beyond = np.zeros(self.n, dtype=bool)
        # f at every time from the check: the size of f beyond the times a
        # de Hoog fallback inverts, for its aliasing estimate.
        self.rough: FloatArray = np.zeros((0, 0))
        # The hyperbola's f where Cauchy's test found a singularity right of
        # its contour, for the de Hoog fallback to compare with; the part of
        # the test's residual that condemns the contour beyond doubt (0 if
        # none does); and whether the test found so much that growth beyond
        # sigma may have put the singularity there.
        self.suspect: Optional[FloatArray] = None
        # ...and, for a contour shifted by sigma, the size of f e^{-sigma t}
        # from the check, per output, which its miss scales with
        self.suspect_size: FloatArray = np.zeros(0)
        self.residual = 0.0
        self.growth = False
        # The largest part of f that the condemned contour leaves out, where
        # the de Hoog range resolves it, per output (inf where it resolves
        # none).
        self.missing: FloatArray = np.zeros(0)
        # F's delay e^{-as} per output, fitted on the hyperbola's arm (0 where
        # there is none): f may jump at t = a.
        self.delay: FloatArray = np.zeros(0)
        # per output, c and nu of F = C e^{-c/s} s^-nu where the first call
        # shows that form (_origin_fit), (k, 2); empty where not fitted
        self.origin: FloatArray = np.zeros((0, 2))
        # ...and the power nu of its decay |F| ~ |s|^-nu there.
        self.power: FloatArray = np.zeros(0)
        # ...and far beyond every sample, where sampled (far_points); and how
        # much steeper F falls over the arm's last three nodes than over the
        # three before them, per output.
        self.far_power: FloatArray = np.zeros(0)
        self.steepening: FloatArray = np.zeros(0)
        # The de Hoog range's groups whose band falls short of F's decay
        # behind a condemned contour, with the outputs it falls short for:
        # their lowest times went to narrow groups as witnesses.
        self.short: list[tuple[DeHoogGroup, npt.NDArray[np.bool_]]] = []
        # F's poles and the moduli of their residues per output, where a
        # rational fit over the first call's samples found them
        # (_fitted_poles; none where no hyperbola was sampled).
        self.poles: list[tuple[ComplexArray, FloatArray]] = []
        # ...the points and values of that call, as the fit took them, and
        # the poles a group whose band ends below them leaves out: those of
        # that fit that a fit from half its samples finds again, or, for an
        # output where it found none and no delay was fitted, those of a
        # fit over the de Hoog range's own samples (_found_poles); near the
        # samples, with residues F's own could have (_plausible).
        self.first_call: Optional[_Samples] = None
        self.known: list[tuple[ComplexArray, FloatArray]] = []
        # ...and the rate at which f grows per output, the largest real part
        # of a pole right of sigma that the fit finds again (-inf for none).
        self.rates: FloatArray = np.zeros(0)
        # |s| at the end of the hyperbola's arm, where its power nu was fitted
        self.arm_reach = math.inf

    # -- F ------------------------------------------------------------------

    def call(self, blocks: list[ComplexArray]) -> list[ComplexArray]:
        """Call F once on every block of points; return each block's values as (m_b, k)."""
        points = np.concatenate(blocks) if len(blocks) > 1 else blocks[0]
        points = np.array(points, dtype=np.complex128, copy=True)
        m = points.size
        with np.errstate(**self.caller_errstate):
            raw = self.F(points)
        self.n_calls += 1
        self.n_points += m
        values = np.asarray(raw)
        if values.ndim == 0 and m == 1:
            values = values.reshape(1)
        if values.ndim not in (1, 2) or values.shape[0] != m:
            raise ValueError(
                f"F must return an array of shape ({m},) or ({m}, k) for {m} points; got shape {values.shape}"
            )
        if values.dtype.kind in "biuf" and np.any(points.imag != 0.0) and np.any(values != 0):
            # Off the real axis F(s) is complex: real values are a real part
            # alone (np.real, or complex results stored in a float array),
            # which inverts to a wrong f that no estimate can see.
            raise TypeError(
                f"F returned real values (dtype {values.dtype}) at complex points; "
                "F(s) must be computed and returned as complex numbers"
            )
        if values.dtype.kind in "fc":
            self.precision = max(self.precision, float(np.finfo(values.dtype).eps) / _EPS)
        values = values.astype(np.complex128, copy=False)
        vector = values.ndim == 2
        cols = values.reshape(m, -1)
        if self.k is None:
            self.k, self.vector = cols.shape[1], vector
        elif cols.shape[1] != self.k or vector != self.vector:
            raise ValueError(f"F returned {cols.shape[1]} outputs per point in one call and {self.k} in another")
        out: list[ComplexArray] = []
        start = 0
        for b in blocks:
            out.append(cols[start : start + b.size])
            start += b.size
        return out

    @staticmethod
    def require_finite(points: ComplexArray, values: ComplexArray) -> None:
        bad = np.flatnonzero(~np.all(np.isfinite(values), axis=1))
        if bad.size:
            s = complex(points[bad[0]])
            raise ValueError(
                f"F returned NaN or infinite values at {bad.size} of {points.size} points; "
                f"the first at s = {s.real:.17g}{s.imag:+.17g}j"
            )

    # -- plans --------------------------------------------------------------

    def plan(self, times: FloatArray, method: str, rtol: float, M: Optional[int] = None) -> RangePlan:
        if M is None:
            return RangePlan(times, method=method, rtol=rtol, sigma=self.sigma)  # type: ignore[arg-type]
        return RangePlan(times, method="dehoog", rtol=rtol, sigma=self.sigma, M=M)

    def range_plan(self, rtol: float, M: Optional[int] = None) -> RangePlan:
        """The de Hoog range of every time, and (``M``) its leading terms.

        Times narrower than _NARROWEST get the period of [t_min, _NARROWEST
        t_min], the range their hyperbola is planned for.  Their own period
        T = t_max puts the check's line at gamma = -ln(tol) / 2T, far right
        of that hyperbola's nose, and its band up to 2 M pi / T, as high as
        the hyperbola's arms reach: Cauchy's test of the contour, whose sum
        stops at the arm's end, then left 1/(s + 1) at t = 1 a residual of
        8e-3 and every time to the de Hoog range, at four times the
        hyperbola's samples."""
        if not self.narrow:
            return self.plan(self.times, "dehoog", rtol, M=M)
        t_min = float(self.times.min())
        design = np.array([t_min, _NARROWEST * t_min])
        plan, _ = RangePlan(design, method="dehoog", rtol=rtol, sigma=self.sigma, M=M)._restricted(self.times)
        return plan

    def inverted(
        self,
        plan: RangePlan,
        values: ComplexArray,
        around: Optional[tuple[npt.NDArray[np.intp], FloatArray]] = None,
        designed: bool = False,
        erratic: Optional[npt.NDArray[np.bool_]] = None,
        components: Optional[tuple[FloatArray, dict[str, FloatArray]]] = None,
    ) -> _Stage:
        """f and its estimate from a plan's values, as (n_sub, k).

        ``around``, for a plan of some of the times (indices ``at``), is
        ``(at, f)`` with f a rough value at every time: de Hoog's aliasing
        depends on f beyond the plan's own times.  A column of F that is zero
        at every sample gives f = 0 exactly (the q-d table of de Hoog would
        divide 0 by 0); a non-finite f gets an infinite estimate, so that it
        is flagged and never trusted.  ``designed`` (hyperbola) says that the
        rule is known to converge at its designed rate; ``erratic`` (de
        Hoog), at which of the plan's times its fraction may converge
        erratically (_previous_change).  ``components``, the sum's f and
        parts for these values where a caller summed them beside others
        (each pass of the hyperbola's sum costs its exponentials, whatever
        the number of columns)."""
        if components is None:
            f, parts, _ = plan._components(values if self.vector else values[:, 0])
        else:
            f, parts = components
        # what the sum carries of the rounding (or declared error) of F's values
        carried = _FLOORS * self.precision * parts["floor"]
        alias: Optional[FloatArray] = None
        bottom: Optional[FloatArray] = None
        if plan.method == "hyperbola":
            c = plan.parameters
            assert isinstance(c, HyperbolaParameters)
            # The sum stops at u_N = N h; what it leaves out is about its last
            # term, |e^{s_N t} G_N|: negligible where the contour was designed
            # for (it is then near the bound), but not just past a delay
            # e^{-as}, where e^{s (t - a)} hardly decays along the contour.
            fitted = self.delay.size == values.shape[1]
            tail = _hyperbola_tail(plan, values, self.delay if fitted else None, self.power if fitted else None)
            e = _envelope(
                plan._flat,
                _hyperbola_estimate(
                    plan._flat, parts["nested"], parts["floor"], c.alpha, c.h, c.mu, plan.sigma, designed,
                    self.precision,
                    _line_orders(self.poles, plan.sigma, _ON_LINE / float(plan._flat.max()), f.shape[1], at_sigma=True)
                    if self.poles else None,
                )
                + tail,
            )
        else:
            context: tuple[FloatArray, FloatArray]
            if around is None:
                context = (plan._flat, np.abs(f))
            else:
                at, rough = around
                sizes = np.abs(rough)
                sizes[at] = np.abs(f)
                context = (self.times, sizes)
            alias = _dehoog_alias(plan, f, *context, values, self.delay, self.rates, self.poles)
            change = parts["change"]
            if erratic is not None and erratic.any():
                # Times in a range have neighbours within T / M whose changes
                # the envelope below shares; a few close times have none, and
                # one more order stands in for them.
                orders = _PREVIOUS_ORDERS if self.narrow else 1
                change = np.maximum(change, _previous_change(plan, values, f, erratic, orders))
            # what the fraction makes of the rounding (or declared error) of
            # F's values, which its convergents share and cannot show
            carried = carried + _NOISE_MARGIN * self.precision * _envelope(plan._flat, parts["noise"])
            e = _CHANGE_MARGIN * _change_envelope(plan, change) + carried + alias
            e = _unresolved_bands(plan, values, f, e, self.delayed(f.shape[1]), self.origin)
            if self.known:
                e = np.maximum(e, _beyond_bands(plan, self.known, self.sigma))
            e, bottom = _overlaps(plan, values, f, e, self.precision)
        zero = np.all(values == 0, axis=0)
        f[:, zero] = 0.0
        e[:, zero] = 0.0
        e = np.where(np.isfinite(f) & np.isfinite(e), e, np.inf)
        return _Stage(f, e, alias, bottom, carried)

    def check_plan(self, dh: RangePlan, budget: int) -> RangePlan:
        """The leading terms of the de Hoog range ``dh``, as a plan of order M
        on its groups: the largest M in [_CHECK_M_MIN, _CHECK_M_MAX] whose
        samples fit in ``budget``."""
        groups = len(_groups(dh))
        M = min(max((budget // groups - 1) // 2, _CHECK_M_MIN), _CHECK_M_MAX)
        return self.range_plan(self.rtol_dehoog, M=M)

    # -- stages -------------------------------------------------------------

    def store(self, where: npt.NDArray[np.bool_] | npt.NDArray[np.intp], stage: _Stage, label: str) -> None:
        assert self.f is not None and self.error is not None
        self.f[where] = stage.f
        self.error[where] = stage.error
        self.method[where] = _LABELS.index(label)

    def single(self, method: str) -> None:
        plan = self.plan(self.times, method, self.rtol)
        (values,) = self.call([plan.points])
        self.require_finite(plan.points, values)
        stage = self.inverted(plan, values)
        self.f, self.error = stage.f.copy(), stage.error.copy()
        self.method[:] = _LABELS.index("hyperbola" if method == "hyperbola" else "dehoog-range")

    def checked(self, chk: RangePlan, v_chk: ComplexArray) -> tuple[_Stage, FloatArray]:
        """The check's inversion, and the size of f per output for tolerances
        relative to max|f| -- from the check, which samples right of the
        singularities and cannot blow up the way a hyperbola passing a
        delay's e^{-as} does."""
        self.require_finite(chk.points, v_chk)
        check = self.inverted(chk, v_chk)
        self.start(check.f.shape[1])
        self.rough = check.f
        scale = _size_of_f(check.f, check.error)
        return check, scale

    def auto(self) -> None:
        times = self.times
        t_min, t_max = float(times.min()), float(times.max())
        dh = self.range_plan(self.rtol_dehoog)
        alone = hyperbola_parameters(t_min, t_max, self.rtol).N + 1
        if dh.n_points <= alone:
            # de Hoog is the cheaper method here (a loose rtol over many
            # decades): it serves first, checked by its own leading terms,
            # which cost nothing more.
            chk = self.check_plan(dh, _CHECK_M_MAX * dh.n_points)
            (v_dh,) = self.call([dh.points])
            self.origin = _origin_fit(dh.points, v_dh)
            check, scale = self.checked(chk, v_dh[_leading(dh, chk)])
            self.dehoog_fallback(np.arange(self.n), check, scale, dh, chk, v_dh)
            return
        budget = 2 * alone
        order = _CHECK_M_PLAN_LOOSE if self.rtol >= _LOOSE_RTOL else _CHECK_M_PLAN
        least = len(_groups(dh)) * (2 * order + 1)
        for share in _HYPERBOLA_PLANS:
            rtol_h = max(self.rtol * share, _RTOL_FLOOR["hyperbola"])
            if hyperbola_parameters(t_min, t_max, rtol_h).N + 1 + least <= budget:
                break
        hyp = self.plan(times, "hyperbola", rtol_h)
        chk = self.check_plan(dh, budget - hyp.n_points)
        v_hyp, v_chk = self.call([hyp.points, chk.points])
        self.origin = _origin_fit(np.concatenate([hyp.points, chk.points]), np.concatenate([v_hyp, v_chk]))
        check, scale = self.checked(chk, v_chk)
        # The check's few terms reach its tolerance only roughly (M = 3 or 4
        # in a short range): agreement allows it _CHECK_SLACK times over, and
        # errors of the hyperbola below that are its own estimate's to show.
        loose = _AGREE * check.error + _CHECK_SLACK * self.check_rtol * scale

        accept: npt.NDArray[np.bool_] = np.zeros(self.n, dtype=bool)
        peeled: Optional[tuple[_Stage, npt.NDArray[np.bool_], npt.NDArray[np.bool_]]] = None
        # below de Hoog's floor, the values of a contour that every test
        # vouched for, and where they agree with the check, for the times
        # that miss rtol by the estimate
        standing: Optional[tuple[_Stage, npt.NDArray[np.bool_]]] = None
        if np.all(np.isfinite(v_hyp)):
            # The contour's own test, independent of the check's accuracy:
            # F right of it must be what the hyperbola's samples imply.
            self.delay, self.power = _arm_fit(hyp.points, v_hyp)
            self.arm_reach = abs(complex(hyp.points[-1]))
            self.steepening = _steepening(hyp.points, v_hyp, self.delay)
            residual, unexplained, sensitivity, far = _cauchy_residual(hyp, v_hyp, chk, v_chk, self.delay)
            # Where that test would have seen a rule slowed to _VOUCHED rtol,
            # what it saw (below) bounds the slowing, and the estimate needs
            # no allowance for it.
            designed = sensitivity <= _VOUCHED * self.rtol
            condemn = min(_CAUCHY_TOL, max(_CAUCHY_FLOOR, 10 * self.rtol))
            # What the rule's known errors leave unexplained condemns as
            # well, and at the lower orders it shows a singularity far from
            # the samples, which the residual of order 4 damps below
            # condemning.  (Only order 4 bounds the error: F itself leaves
            # 2e-10 unexplained for e^{-2 sqrt s} over [0.01, 100], whose
            # hyperbola is 5e-13 off.)
            unexplained_any = max(unexplained, far)
            # Poles right of the contour that a rational fit of F finds: the
            # part of f they add, which the hyperbola leaves out.
            self.first_call = _first_call(hyp, v_hyp, chk, v_chk, self.precision)
            self.poles, self.rates, residues = _fitted_poles(hyp, self.first_call, self.delay)
            left_out = float(np.max(_left_out(hyp, self.poles, times) / scale))
            explained = _explained(unexplained_any, sensitivity, condemn)
            analytic = (residual <= condemn or explained) and unexplained_any <= condemn and left_out <= self.rtol
            fitted = any(at.size for at, _ in self.poles)
            if not analytic and fitted:
                # A contour condemned before its sum is taken serves no time:
                # where F less the fitted poles serves every time, the sum
                # over F itself is not needed (a third of the own cost of
                # sin t at n = 1e5).
                peeled = self.peeled(hyp, v_hyp, chk, v_chk, check, scale, loose, condemn, residues)
                if peeled is not None and np.all(peeled[1] & peeled[2]):
                    self.store(np.ones(self.n, dtype=bool), peeled[0], "hyperbola-poles")
                    return
            hyper = self.inverted(hyp, v_hyp, designed=designed)
            agree, meets, gross, confirmed = self.verdict(hyper, check, scale, loose)
            # ...and poles left of it, near enough to slow its rule, the
            # error they make.
            slowed = _slowed(hyp, self.poles, times)
            if np.any(slowed > hyper.error):
                hyper = _Stage(hyper.f, np.maximum(hyper.error, slowed), floor=hyper.floor)
                meets = self.meets(hyper, self.rtol, scale)
            bound = _cauchy_bound(0.0 if explained else residual, unexplained, self.power)
            if bound > 0.0:
                hyper = _Stage(
                    hyper.f, np.maximum(hyper.error, bound * self.size_in_time(check, scale)), floor=hyper.floor
                )
                meets = self.meets(hyper, self.rtol, scale)
            # A contour that a rational fit of F finds right of every pole
            # of F is not on the wrong side of one, whatever Cauchy's test
            # says: its rule has not converged (a pole of high order near
            # its arms).  It does not serve, but nor is the de Hoog range
            # suspected of leaving out what the contour would: (10/(s + 10))^10
            # over [0.5, 5] at rtol 1e-4, whose range's right values came
            # near the hyperbola's where that was right, went to narrow
            # groups at 7.6 times the samples of the range and came back
            # with a warning that the methods disagree.
            clear = not analytic and left_out == 0.0 and _clear_of_poles(hyp, self.first_call, self.poles)
            if not analytic and not clear:
                self.suspect = hyper.f
                if self.sigma > 0.0:
                    self.suspect_size = self.shifted_size(check)
                self.growth = residual >= _GROWTH_SUSPECT
                # ...beyond doubt where what the rule's known errors leave
                # unexplained condemns it too (a delay too short to fit
                # perturbs the raw residual of a right contour: e^{-2s}
                # over [10, 100] left 4e-3 with 1e-3 unaccounted for), and
                # F has no fitted delay: where F mixes a delayed part with
                # one that is not (the ramp that holds, (1 - e^{-s})/s^2),
                # neither F nor F e^{as} decays on both sides of the contour,
                # and Cauchy's formula fails for a right contour too.  de
                # Hoog's values that repeat the hyperbola's are then not
                # suspect for it (over [2, 20] at 1e-6 every time was
                # flagged, 1e-9 off, at four times the samples).
                delayed = bool(np.any(self.delay > 0.0))
                self.residual = unexplained_any if unexplained_any > condemn and not delayed else 0.0
                self.residual = max(self.residual, left_out if left_out > self.rtol else 0.0)
            if gross.all() and confirmed and analytic:
                accept = agree & meets
                if self.rtol < _RTOL_FLOOR["dehoog"]:
                    standing = (hyper, agree)
            self.store(accept, _take(hyper, accept), "hyperbola")
            # Where the fit found poles and the contour did not serve every
            # time, F less those that it leaves out or that slow it may.
            if fitted and not accept.all():
                if analytic:
                    peeled = self.peeled(hyp, v_hyp, chk, v_chk, check, scale, loose, condemn, residues)
                if peeled is not None:
                    stage, credible, meets = peeled
                    served = ~accept & credible & meets
                    self.store(served, _take(stage, served), "hyperbola-poles")
                    accept = accept | served
            if standing is not None:
                # de Hoog reaches no closer than its floor: where a vouched
                # contour's estimate is there already and no other value
                # met rtol, de Hoog's samples would buy a value no better,
                # and the time is warned of as missing rtol all the same
                # (1/s^2 alone at t = 1, rtol 1e-12: 46 samples more for a
                # range estimated at 7e-11, the hyperbola at 4.9e-11).
                hyper, agree = standing
                floor = ~accept & agree & self.meets(hyper, _RTOL_FLOOR["dehoog"], scale)
                self.store(floor, _take(hyper, floor), "hyperbola")
                accept = accept | floor
        rest = np.flatnonzero(~accept)
        if rest.size:
            self.dehoog_fallback(rest, _take(check, rest), scale, dh, chk, v_chk)
        if standing is not None and rest.size:
            # Below the tolerance de Hoog reaches, a vouched contour that
            # misses rtol by its estimate can still beat what served in its
            # place: where the two agree within their estimates, the smaller
            # estimate keeps its value (1/s^2 over [1, 10] at rtol 1e-12:
            # the hyperbola 1.9e-12 off, estimated 2.5e-10, gave way to de
            # Hoog's range, 2e-10 to 3e-9 off).  Not near a delay's jump,
            # where the hyperbola's estimate is only just honest, nor
            # against an infinite estimate, which says nothing of how near
            # its value is.
            assert self.f is not None and self.error is not None
            hyper, agree = standing
            near = np.abs(hyper.f[rest] - self.f[rest]) <= _AGREE * (hyper.error[rest] + self.error[rest])
            near &= np.isfinite(self.error[rest]) & ~self.near_jump(rest)
            better = np.zeros(self.n, dtype=bool)
            better[rest] = agree[rest] & _rows(near & (hyper.error[rest] < self.error[rest]))
            self.store(better, _take(hyper, better), "hyperbola")
        if peeled is not None and rest.size:
            # Where F's poles alone keep the times from rtol (below what the
            # fits of them reach), de Hoog's lines fall short of the same
            # poles: the better estimate keeps its value, flagged (1 - cos t
            # over [1, 100] at rtol 1e-12: 5e-13 off where de Hoog's groups
            # came back 0.46 off).
            assert self.error is not None
            stage, credible, _ = peeled
            better = np.zeros(self.n, dtype=bool)
            better[rest] = credible[rest] & _rows(stage.error[rest] < self.error[rest])
            self.store(better, _take(stage, better), "hyperbola-poles")

    def peeled(
        self,
        hyp: RangePlan,
        v_hyp: ComplexArray,
        chk: RangePlan,
        v_chk: ComplexArray,
        check: _Stage,
        scale: FloatArray,
        loose: FloatArray,
        condemn: float,
        residues: list[ComplexArray],
    ) -> Optional[tuple[_Stage, npt.NDArray[np.bool_], npt.NDArray[np.bool_]]]:
        """f from the first call's samples alone, where the hyperbola's
        contour leaves out poles of F that a rational fit found (with their
        ``residues``), or is slowed by poles near it: F less those poles, G
        = F - sum Res_p / (s - p), has nothing right of the contour or near
        it, and f is the hyperbola's inversion of G plus sum Res_p e^{pt}
        (_peel).  G is tested as F was, by Cauchy's formula over the
        check's samples and against the check's values of f: a pole the fit
        made up, where F has none, is a pole of G right of the contour, and
        is seen as one.  Returns f and its estimate at every time, the
        times at which the check finds nothing against them, and those at
        which they meet rtol as well; None where no pole is to be taken out
        or G fails Cauchy's test relative to F.  Where it fails only
        relative to its own size, the check's inversion of G bounds its
        hyperbola's error instead.

        Without it, de Hoog served such F at the hyperbola's samples and its
        own, and at late times could not: sin t over [10, 100] came back up
        to 0.9 off at 16 of 40 times, flagged, after 306 samples, where the
        hyperbola of G and the poles +-i serve it to 1e-14 from 38."""
        assert self.first_call is not None
        peel = _peel(hyp, self.first_call, self.poles, residues, self.times)
        if peel is None:
            return None
        taken, again, part, part_error, part_floor, kept = peel
        at_nodes = _pole_values(hyp.points, taken)
        g_hyp = v_hyp - at_nodes
        g_chk = v_chk - _pole_values(chk.points, taken)
        # G is tested against its own size, however small beside F: where F
        # is the poles alone, G is the fit's misses and little else, and
        # those of a pole of high order at the origin stand out of it
        # (1/s^4 over [0.05, 0.5]: 0.3 of G unexplained), but so do poles
        # of G right of the contour that the fit, its tolerance taken up by
        # that pole, could not see: +-4i and -0.2 +- 4.5i beside 1.1/s^4
        # over [4.5, 370], whose misses are as large as G.  Counting the
        # misses as doubt served the second 2.7e-5 max|f| off, estimated
        # at 8.7e-8.
        residual, unexplained, sensitivity, far = _cauchy_residual(
            hyp, g_hyp, chk, g_chk, self.delay, reference=(v_hyp, v_chk), precision=self.precision
        )
        # A residual that the rule's known errors explain condemns G no more
        # than it condemns F (1/(s (s^2 + 1)) alone at t = 30, rtol 1e-8: G
        # is F's rounding, its raw residual 1.8e-4 of F and all of it the
        # kernel's poles at the check's samples near the contour; narrow de
        # Hoog groups served at 126 samples, 2.9 times de Hoog's).
        unexplained_any = max(unexplained, far)
        if residual > condemn and not _explained(unexplained_any, sensitivity, condemn):
            return None
        # Relative to F, G passes; relative to its own size it may not,
        # where it is what the fit misses of a pole of high order, which
        # the rule resolves no better than it resolved F (1/s^4 over [10,
        # 100]: 1e-13 of F at the check's samples, 0.3 of G unexplained).
        # The check's inversion of G then bounds what G's contour leaves
        # out, relative to G's size rather than F's: poles of G right of
        # the contour that the fit could not see beside such a pole are in
        # it, as de Hoog's line passes right of them.
        g_check = self.inverted(chk, g_chk) if unexplained_any > condemn else None
        # G's values carry the rounding of F's and of the pole terms taken
        # out of them, which cancel to G and can be far larger than F, and
        # what the fit's poles miss of F's, bounded by how far the fit from
        # every other sample moves the poles' values: the sum amplifies both
        # as it does rounding, and its floor over them (eps sum |w e^{zt} x|,
        # linear in x >= 0: one sum for both) is what it makes of them.  (A
        # pair 0.0167 +- 2.42i with sigma = 0.32 declared: over [4.9, 100] G
        # held 100 eps of the sizes, which the shifted contour amplifies by
        # e^{0.33 t}, and the values came back 4 times the floors, 8.5e-5
        # max|f| off at t = 90.)
        sizes = np.abs(v_hyp) + _pole_values(hyp.points, taken, sizes=True).real
        moved = np.abs(at_nodes - _pole_values(hyp.points, again))
        spread = _FLOORS * self.precision * sizes + moved / _EPS
        # G and the spread in one pass of the sum: its exponentials serve
        # every column
        k = g_hyp.shape[1]
        f_both, parts_both, _ = hyp._components(np.concatenate([g_hyp, spread], axis=1))
        g = self.inverted(
            hyp,
            g_hyp,
            designed=sensitivity <= _VOUCHED * self.rtol,
            components=(f_both[:, :k], {name: x[:, :k] for name, x in parts_both.items()}),
        )
        carried = _FLOORS * self.precision * part_floor + parts_both["floor"][:, k:]
        # The poles of F left in G slow its rule as they slowed F's.
        stage = _Stage(g.f + part, np.maximum(g.error, _slowed(hyp, kept, self.times)) + part_error + carried)
        # The check leaves out the poles too where its band falls short of
        # them (at late times), and its f is then no measure of f's size:
        # what the poles add is.
        scale = np.maximum(scale, _size_of_f(stage.f, stage.error))
        if g_check is None:
            # A residual that would condemn G but that the rule's known
            # errors explain is the test's own error and says nothing of
            # G's rule; one below that bounds the rule as it stands,
            # explained or not, since the rule's nested estimate at a few
            # nodes can fall short of its error (1/(s^3 + 1) alone at t =
            # 0.3, rtol 1e-4: G's rule 1.4e-7 off, 3e-6 of f, where its
            # estimate said 1.7e-8).
            power = _arm_fit(hyp.points, g_hyp)[1]
            bound = _cauchy_bound(0.0 if residual > condemn else residual, unexplained, power)
            stage.error = np.maximum(stage.error, bound * self.size_in_time(stage, scale))
        else:
            stage.error = stage.error + np.abs(g.f - g_check.f) + g_check.error
        stage.floor = carried
        # A check group whose band ends below a pole taken out leaves that
        # pole out as the contour did: there it neither confirms nor
        # contradicts (sin 3t + e^-t over [10, 100], whose check resolves
        # e^-t alone).  Nor does a check far from its own tolerance by its
        # estimate: G has passed Cauchy's test, and a gap within the check's
        # error says nothing of it (e^{-t/2} sin(0.87 t) over [1, 30] at
        # rtol 1e-4, whose check of 3 terms estimated itself 0.12 max|f| off
        # and differed by 2e-3 from values 1e-14 off, went to narrow de Hoog
        # groups at 3.2 times the samples of de Hoog alone).
        blind = _short_of(chk, taken)[:, None] | (check.error > _CHECK_SLACK * self.check_rtol * scale)
        if blind.any():
            error = np.where(blind, np.inf, check.error)
            check = _Stage(check.f, error)
            loose = np.where(blind, np.inf, loose)
        agree, meets, gross, confirmed = self.verdict(stage, check, scale, loose)
        credible = agree & gross if confirmed and gross.all() else np.zeros(self.n, dtype=bool)
        return stage, credible, meets

    def verdict(
        self, hyper: _Stage, check: _Stage, scale: FloatArray, loose: FloatArray
    ) -> tuple[npt.NDArray[np.bool_], npt.NDArray[np.bool_], npt.NDArray[np.bool_], bool]:
        """What the check says of a hyperbola's values ``hyper``: at which
        times they agree with it (within ``loose`` and the estimates) and
        meet rtol; at which times no gross gap condemns the contour; and
        whether, where the check's band resolves F, its values confirm the
        contour."""
        gap = np.abs(hyper.f - check.f)
        agree = _rows(gap <= loose + _AGREE * hyper.error)
        meets = self.meets(hyper, self.rtol, scale)
        # Where the check claims its tolerance, a gap far beyond both
        # estimates is a wrong contour, measured against the local size
        # of f so that times where the check itself is poor do not hide it.
        trusted = check.error <= _CHECK_SLACK * self.check_rtol * scale
        # A wrong contour misses by a fair part of max|f|: the local size
        # is bounded below by _GROSS_SHARE of it, so that a time where f
        # is tiny and the check's estimate too optimistic cannot condemn
        # the contour on its own.
        local = _AGREE * (check.error + hyper.error) + self.check_rtol * np.maximum(
            np.maximum(np.abs(check.f), np.abs(hyper.f)), _GROSS_SHARE * scale
        )
        # A wrong contour misses at most times; a handful of gross gaps
        # among many is the check's own estimate dipping where its error
        # does not.
        apart = _rows(~(trusted & (gap > _GROSS * local)))
        gross = apart if np.mean(~apart) > _GROSS_TIMES else np.ones_like(apart)
        # Where the check's band resolves F, a wrong contour shows as a
        # gap of a fair part of |f| at most times, even where the
        # check's estimate at its few terms is too pessimistic to prove
        # any one of them wrong, whereas a right contour leaves the
        # check's own error, a few parts in 1e4 (measured over 14
        # ranges: the median gap over the resolved times is at most 1e-3
        # max|f| for the hyperbola's transforms, and 1e-3 to 1 for
        # oscillating, delayed and growing f).  Where it resolves no
        # time (its estimate is infinite), it neither confirms nor
        # contradicts, and the contour stands or falls by Cauchy's test
        # and the rational fit below.  (Refusing the contour there once
        # stopped the hyperbola at late times, sin t over [30, 300],
        # whose poles the fit now finds; it also refused right contours
        # wherever |F| rises across the check's band, from F's zero at
        # the origin, as s/(s + 2)^2, or where the band is short of a
        # slow decay, as ln t at rtol 1e-10: de Hoog then served at 2
        # to 7 times the samples, and warned where it could not reach
        # rtol.)  Nor does a gap within what the check's own estimate
        # allows: at a lone time its few terms on the period of [t, 3t]
        # are rougher than check_rtol (e^-t at t = 3: 2.7e-3 |f| from the
        # hyperbola, its estimate 0.2 |f|), and that once sent e^-t, t e^-t
        # and 1/sqrt(s + 1) at t = 3 to de Hoog at 3.6 times the samples of
        # the hyperbola alone.
        resolved = np.isfinite(check.error)
        confirmed = not resolved.any() or all(
            float(np.median(gap[resolved[:, c], c]))
            <= max(self.check_rtol * scale[c], float(np.median(_AGREE * check.error[resolved[:, c], c])))
            for c in range(gap.shape[1])
            if resolved[:, c].any()
        )
        return agree, meets, gross, confirmed

    def meets(self, stage: _Stage, rtol: float, scale: FloatArray) -> npt.NDArray[np.bool_]:
        """The times at which every output of ``stage`` is done with: its
        estimate meets ``rtol`` (relative to ``scale``), or the error of
        F's values that its sum carries exceeds the run's rtol by itself,
        for F declared less precise than doubles (F_rtol, or complex64): no
        further terms or groups bring such a time within rtol, and its
        value stays, flagged by its estimate.  (Chasing it
        with de Hoog and narrow groups doubled the samples for noise of
        1e-9 over five transforms, three ranges and four tolerances,
        4443 -> 9778, and flagged the same times; for complex64 values,
        3127 -> 4581.)"""
        carried_beyond = (self.precision > 1.0) & (stage.floor > self.rtol * scale)
        return _rows((stage.error <= rtol * scale) | carried_beyond)

    def repeats_suspect(self, f: FloatArray, at: npt.NDArray[np.intp], scale: FloatArray) -> npt.NDArray[np.bool_]:
        """Where the values ``f`` at the times ``at`` repeat the condemned
        hyperbola's.  It misses by about the residual relative to max|f|
        (``scale``) where its contour leaves a singularity out, or, shifted
        by sigma, relative to max|f e^{-sigma t}| e^{sigma t}: a value much
        nearer to it than that leaves out the same.  (Relative to max|f|
        alone, every value of 1/(s^3 + 1) with sigma 0.5 over [2, 5], where
        |f| is 1e-3 of it, repeated the contour's, and was flagged at max|f|
        where it was 1e-13 off.)"""
        assert self.suspect is not None
        size = np.broadcast_to(scale, f.shape)
        if self.sigma > 0.0:
            decay = np.exp(-self.sigma * self.times[at])[:, None]
            seen = np.max(np.where(np.isfinite(f), np.abs(f), 0.0) * decay, axis=0, initial=0.0)
            shifted = np.maximum(self.suspect_size, seen)
            with np.errstate(over="ignore", divide="ignore"):
                size = np.minimum(size, shifted / decay)
        out: npt.NDArray[np.bool_] = np.abs(f - self.suspect[at]) <= min(1e-3, 0.1 * self.residual) * size
        return out

    def delayed(self, k: int) -> npt.NDArray[np.bool_]:
        """Which of F's k outputs has a delay fitted on the hyperbola's arm
        (none where no hyperbola was sampled)."""
        out: npt.NDArray[np.bool_] = self.delay > 0.0 if self.delay.size == k else np.zeros(k, dtype=bool)
        return out

    def near_jump(self, at: npt.NDArray[np.intp]) -> npt.NDArray[np.bool_]:
        """Whether each time ``at`` lies within _NEAR_JUMP of the jump of
        F's fitted delay, per output, (n_at, k)."""
        k = self.k if self.k is not None else 1
        if not (self.delay.size and np.any(self.delay > 0.0)):
            return np.zeros((at.size, k), dtype=bool)
        t = self.times[at][:, None]
        out: npt.NDArray[np.bool_] = (self.delay[None, :] > 0.0) & (
            np.abs(t - self.delay[None, :]) <= _NEAR_JUMP * self.delay[None, :]
        )
        return out

    def erratic(self, plan: RangePlan, at: npt.NDArray[np.intp]) -> npt.NDArray[np.bool_]:
        """Which of the times ``at``, those of the de Hoog ``plan``, may see
        its fraction converge erratically (_previous_change): within
        _NEAR_JUMP of the fitted delay, relative to the delay; and relative
        to the period T of the group that holds them, within _NEAR_JUMP of
        it where f is unbounded at the delay, half that where f jumps there,
        a quarter where it has a kink (_DELAY_POWERS).

        The delay lies in the span [0, 2T] of the group's Fourier series,
        whose terms it makes decay like k^-nu, and slows the series at
        times a fair part of T away, the more so the slower they decay:
        e^{-s}/s^{1/2} over [2, 20] (T = 20) was 9.4e-6 off at t = 2, its
        last change 9e-8, the change before it 2e-6; e^{-s}/s over [1, 10],
        1.1e-4 off at t = 1.19, estimated 3e-5 after more terms; e^{-s}/s^2
        over [1, 10], 2.8e-6 off at t = 1.125, estimated 6e-7.  Further away
        the change before the last takes right values for wrong: J0(t - 1/2)
        from t = 2 (0.075 T), the ramp that holds from t = 2 (0.05 T)."""
        out: npt.NDArray[np.bool_] = np.any(self.near_jump(at), axis=1)
        if not self.delay.size:
            return out
        # 0 where f is unbounded at the delay, 1 where it jumps, 2 at a kink
        rank = np.searchsorted(np.asarray(_DELAY_POWERS), self.power, side="right")
        jumps = (self.delay > 0.0) & (rank < len(_DELAY_POWERS))
        if not np.any(jumps):
            return out
        t = self.times[at]
        apart = np.abs(t[:, None] - self.delay[None, :])
        share = _NEAR_JUMP * 0.5**rank
        for group in _groups(plan):
            near = jumps[None, :] & (apart <= share[None, :] * group.T)
            out |= (t >= group.t_low) & (t <= group.t_high) & np.any(near, axis=1)
        return out

    def size_in_time(self, stage: _Stage, scale: FloatArray) -> FloatArray:
        """The size of f at each time, (n, k), as far as a relative error of
        the hyperbola scales with it: max|f| when f is bounded (``scale``);
        for a contour shifted by sigma > 0, which inverts F(s + sigma) and
        so f e^{-sigma t}, max|f e^{-sigma t}| e^{sigma t}, up to max|f|."""
        if self.sigma <= 0.0:
            return np.broadcast_to(scale, stage.f.shape)
        decay = np.exp(-self.sigma * self.times)[:, None]
        with np.errstate(over="ignore", divide="ignore"):
            out: FloatArray = np.minimum(self.shifted_size(stage) / decay, scale)
        return out

    def shifted_size(self, stage: _Stage) -> FloatArray:
        """max|f e^{-sigma t}| per output over all the times, from ``stage``:
        the size of what a contour shifted by sigma inverts."""
        decay = np.exp(-self.sigma * self.times)[:, None]
        return _size_of_f(stage.f * decay, stage.error * decay)

    def start(self, k: int) -> None:
        self.f = np.zeros((self.n, k))
        self.error = np.zeros((self.n, k))

    def dehoog_fallback(
        self,
        rest: npt.NDArray[np.intp],
        check: _Stage,
        scale: FloatArray,
        dh: RangePlan,
        chk: RangePlan,
        values: ComplexArray,
    ) -> None:
        """The de Hoog range ``dh`` at the times ``rest``.  ``values`` are F
        at all of ``dh``'s points, or at the check's only (its leading
        terms): then F is called for the rest of the groups that hold those
        times, and for nothing else."""
        if values.shape[0] == dh.n_points:
            plan = dh
        else:
            own = self.fresh_range(rest, check, scale)
            if own is None:
                plan, used = dh._restricted(self.times[rest])
                starts = _group_starts(dh)
                lead = 2 * _groups(chk)[0].M + 1
                known = np.empty((dh.n_points, values.shape[1]), dtype=np.complex128)
                known[_leading(dh, chk)] = values
                wanted = np.concatenate([np.arange(starts[g], starts[g + 1]) for g in used])
                missing = np.concatenate([np.arange(starts[g] + lead, starts[g + 1]) for g in used])
                sampled = dh.points[missing]
            else:
                plan, sampled = own, own.points
            # Behind a contour condemned beyond doubt, F far out says how it
            # decays once past its singularities, for unwitnessed(): three
            # more samples in the same call, where F still steepens along
            # the arm, or where no rational fit has found the poles that
            # condemned it: an arm and a band that both end below F's
            # singularities can see F at a clean power of s there.
            # (ln(1 + 1/s^2) and Si(t) over [100, 1000] at rtol 1e-4, whose
            # bands end at 0.063, below the branch points +-i, came back
            # 0.67 and 5e-3 max|f| off, estimated 3e-5 and 3.5e-5: their
            # arms fall like |s|^-0.43 and |s|^-1.06, and steepen by 0.12
            # and 0.05 only.)
            fitless = any(c >= len(self.poles) or self.poles[c][0].size == 0 for c in range(values.shape[1]))
            steep = bool(np.any(self.steepening > _STEEPENING))
            far = self.far_points(dh if own is None else own) if self.residual > 0.0 and (steep or fitless) else None
            answers = self.call([sampled] + ([far] if far is not None else []))
            if far is not None:
                self.far_power = _far_power(far, answers[1], self.delay)
            if own is None:
                known[missing] = answers[0]
                values = known[wanted]
            else:
                values = answers[0]
        self.require_finite(plan.points, values)
        # F's poles, from the first call's fit or, where that found none (no
        # hyperbola sampled, or F no rational function of low degree over
        # its samples), from the range's own samples: a group whose band
        # ends below one leaves it out, whatever its |F| or its convergents
        # show (Si(t) over [50, 500] at rtol 1e-4, whose range's band ends
        # below the branch points +-i that a fit over it lines with poles:
        # 1.2e-2 max|f| off, estimated 3.5e-5; a random rational F with
        # poles -0.14 +- 5.9i beside 1/s over [4.4, 39] at rtol 1e-4, whose
        # first call's fit found them: 0.52 off, estimated 2e-5).  Not
        # where a delay is fitted: a fit of e^{-as} has Pade poles of its
        # own beyond the bands, and flagged right values of e^{-s}/s^2 and
        # the ramp that holds.
        k = values.shape[1]
        first = [self.poles[c] if c < len(self.poles) else _NO_POLES for c in range(k)]
        if self.first_call is not None:
            # The fit's own poles, which hold what no rational function of
            # its degree does, move when fitted from half the samples:
            # e^{-s}/(s^2 + 1) over [1, 20], whose short arm fits no delay,
            # has a pair at -10.6 +- 14i, residues 130, whose part of f at
            # t = 1.4 flagged a right value.
            samples = self.first_call
            for c in range(k):
                if first[c][0].size:
                    at, size = first[c]
                    again = samples.found_again(at, c)
                    first[c] = _plausible(at[again], size[again], samples.Z, samples.V[:, c])
        unfitted = np.array([
            first[c][0].size == 0 and not (c < self.delay.size and self.delay[c] > 0.0) for c in range(k)
        ])
        ranged = _found_poles(plan.points, values, unfitted) if unfitted.any() else []
        found = [ranged[c] if unfitted[c] else first[c] for c in range(k)]
        self.known = found if any(at.size for at, _ in found) else []
        # (rest is every time when plan is dh)
        dh_stage = self.inverted(
            plan, values, None if plan is dh else (rest, self.rough), erratic=self.erratic(plan, rest)
        )
        # The check may not have resolved f anywhere (oscillation beyond its
        # band): the size of f is then the range's.
        scale = np.maximum(scale, _size_of_f(dh_stage.f, dh_stage.error))
        # The check is coarse and shares the line: only a gross disagreement
        # (a fraction that has not converged at the check's order, or
        # aliasing of a growth that the abscissa underestimates) sends a time
        # on.
        gap = np.abs(dh_stage.f - check.f)
        agree = _rows(gap <= _GROSS * (_AGREE * (dh_stage.error + check.error) + self.check_rtol * scale))
        meets = self.meets(dh_stage, self.rtol_dehoog, scale)
        if self.rtol_dehoog <= _RTOL_FLOOR["dehoog"]:
            # At de Hoog's floor narrower groups cannot do better: a time that
            # only misses rtol keeps its value and is flagged by its estimate.
            meets = np.ones_like(meets)
        # A contour that Cauchy's test found on the wrong side of a
        # singularity, and a de Hoog line that agrees with it at most times:
        # both leave out the same singularity, which lies right of the line
        # too -- where only growth of f that sigma does not declare puts it;
        # the line's own Cauchy test, with a few more samples right of it,
        # tells -- or beyond the line's band, which its |F| need not show
        # (1/(s(s^2+1)) over [10, 100] falls along the whole band, below +-i):
        # those times get narrow groups, whose bands reach further.
        probe: list[ComplexArray] = []
        echo = np.zeros(rest.size, dtype=bool)
        if self.suspect is not None:
            gap = np.abs(dh_stage.f - self.suspect[rest])
            same = gap <= np.maximum(_AGREE * dh_stage.error, 1e-3 * scale)
            # A group that serves one or two times cannot show a growth in
            # its values either, whether or not they repeat the contour's
            # (e^{t/2} alone at t = 20: 100 % off, estimated 6e-9, its line
            # left of the pole).
            if self.growth and (np.mean(_rows(same)) >= 0.5 or min(m.size for m in plan._members) < 3):
                probe = [_line_probe_points(g) for g in _groups(plan)]
            same = self.repeats_suspect(dh_stage.f, rest, scale)
            if self.residual > 0.0:
                # A group's band reaches the singularity or not: it echoes the
                # contour at most of its times or at none (where what the
                # contour leaves out crosses zero, a few times come near).
                # Without growth, a band that leaves it out differs from the
                # contour by their own errors only, at every time; one that
                # differs by more anywhere holds what the contour lacks, and
                # the contour may only be slowed by a pole near it
                # (e^{-t} sin t + t over [0.5, 5]: the hyperbola 3e-3 off,
                # its residual 1.4e-3; de Hoog, 3e-7 off, came within 1.4e-4
                # of it at 33 of 40 times, and was flagged at max|f|).  With
                # growth, a line left of the singularity strays as it may.
                near = _rows(same)
                for g in _groups(plan):
                    held = (self.times[rest] >= g.t_low) & (self.times[rest] <= g.t_high)
                    echo[held] = held.any() and np.mean(near[held]) >= 0.5 and (self.growth or near[held].all())
                # What the contour leaves out, where the range resolves it.
                seen = ~same & (dh_stage.error <= _CHECK_SLACK * self.rtol_dehoog * scale)
                self.missing = np.max(np.where(seen, gap, 0.0), axis=0, initial=0.0)
                self.missing = np.where(self.missing > 0.0, self.missing, np.inf)
        ok = agree & meets & ~echo
        # Behind a contour condemned beyond doubt, a group whose band ends
        # short of F's asymptotic decay may leave the same singularity out,
        # however its convergents agree: its lowest times go to a narrow
        # group, whose band reaches further, as a witness -- unless the
        # range already distrusts them, and a narrow group that falls short
        # as well would serve them with an estimate of its own.
        witness = np.zeros(rest.size, dtype=bool)
        if self.residual > 0.0:
            witness = self.unwitnessed(plan, values, rest) & np.all(np.isfinite(dh_stage.error), axis=1)
        ok &= ~witness
        self.store(rest[ok], _take(dh_stage, ok), "dehoog-range")
        probed: list[ComplexArray] = []
        if (~ok).any():
            # A time that misses rtol by its estimate by a modest factor, and
            # agrees with the check, wants more terms on the same line; the
            # others (a jump nearby, oscillation the band barely resolves) a
            # line of another period, which also gives an independent value.
            near = _rows(dh_stage.error <= _DEEPER * self.rtol_dehoog * scale)
            # More terms leave the line's aliasing as it is: a time whose
            # estimate is mostly aliasing wants a line further right, which
            # damps the growth beyond its group: the same range at the
            # tolerance that its aliasing asks for (f ~ t^3 over [0.05, 0.5]
            # misses rtol 1e-4 by 2.6 times, at aliasing estimated within
            # 20 % of it; the narrow groups of a hundred times tighter
            # tolerance took 116 more samples, that range 23).
            unaliased = _rows(~_mostly_aliasing(dh_stage))
            witnessed = agree & near & ~echo & ~witness
            deeper = (witnessed & unaliased)[~ok]
            aliased = (witnessed & ~unaliased)[~ok]
            probed = self.third_stage(
                rest[~ok], deeper, aliased, _take(dh_stage, ~ok), _take(check, ~ok), scale, plan, values, probe,
                echo[~ok],
            )
        elif probe:
            probed = self.call(probe)
        if probed:
            starts = _group_starts(plan)
            for i, (g, answer) in enumerate(zip(_groups(plan), probed)):
                self.require_finite(probe[i], answer)
                if _line_misfit(g, values[starts[i] : starts[i + 1]], answer) > _LINE_TOL:
                    members = rest[(self.times[rest] >= g.t_low) & (self.times[rest] <= g.t_high)]
                    assert self.error is not None
                    self.error[members] = np.inf
                    self.beyond[members] = True

    def fresh_range(self, rest: npt.NDArray[np.intp], check: _Stage, scale: FloatArray) -> Optional[RangePlan]:
        """A de Hoog range for the times ``rest`` planned afresh, where the
        check's aliasing, which more terms on its line leave as it is,
        already misses rtol: completing the range on that line would buy
        terms that cannot serve, and a range on another line would follow.
        None where completing it may serve.

        Times narrower than _NARROWEST share a line planned for a wider
        period (range_plan), from which a growing f aliases more: they get
        the range of their own period (1/s^3 alone at t = 1, at rtol 1e-4:
        4.9e-4 max|f| on the period of [1, 3], 9e-5 on its own).  Wider
        ranges, where the check's aliasing misses rtol at every time, get
        the line further right that alias_rtol asks for (t^3 over
        [2, 20] at rtol 1e-4: the check's four terms alias 2.7e-4 max|f|
        of their error of 3.1e-4, as the range's ten do).

        Only a check that knows f within half of it at every time knows the
        sizes its aliasing comes from (e^-t alone at t = 10: the check's
        three terms are 8.6 max|f| off, and their aliasing 1.2 max|f|,
        where the range's line aliases 3e-5).  Over a wider range the
        aliasing shows where the check's truncation, largest at the bottom
        of each group, falls below it: at one time at least (t^3 over
        [2, 20] at rtol 1e-6, whose five terms alias 2.7e-6 max|f| at every
        time and are mostly that aliasing at the top only: 87 samples in
        three calls became 75 in two).  Where the aliasing is nowhere half
        the check's estimate, the check's rough values may overstate it:
        Si(t) over [2, 20] at rtol 1e-6, at most a thousandth of it, whose
        range completed on the check's line serves at 59 samples, a fresh
        one at 94.  At de Hoog's floor every line keeps its values,
        flagged: the range's, whose samples are half taken, serves."""
        assert check.alias is not None
        if self.rtol_dehoog <= _RTOL_FLOOR["dehoog"] or not np.all(check.error <= 0.5 * np.abs(check.f)):
            return None
        misses = check.alias > self.rtol_dehoog * scale
        times = self.times[rest]
        if self.narrow:
            return self.plan(times, "dehoog", self.rtol_dehoog) if misses.any() else None
        shown = np.all(np.any(_mostly_aliasing(check), axis=0))
        if not (shown and np.all(_rows(misses))):
            return None
        return self.plan(times, "dehoog", self.alias_rtol(check, scale))

    def far_points(self, dh: RangePlan) -> ComplexArray:
        """Points on the real axis, _FAR times beyond the highest band
        of the de Hoog range ``dh`` (right of sigma): where F decays as it
        does past its singularities, away from those on the imaginary axis
        (the square wave's poles, which make |F| along a line swing
        fortyfold)."""
        top = max(2 * g.M * math.pi / g.T for g in _groups(dh))
        out: ComplexArray = (self.sigma + top * _FAR).astype(np.complex128)
        return out

    def falls_short(self, group: DeHoogGroup, values: ComplexArray) -> npt.NDArray[np.bool_]:
        """Per output, whether the band of ``group`` (F's ``values`` from
        its first sample on) falls short of F's decay |s|^-nu past its
        singularities: |F| falls less than _DECAY_REACHED nu over its last
        samples.  nu is the larger of the arm's and, where sampled, the
        far one's; not the arm's for a band that reaches beyond the arm's
        end, which has seen F further out than the arm did.  (F with a
        cut the arm crosses is not there what it is right of the contour:
        1/sqrt(s^2 + 4) + 1/(s + 1), NumPy's principal branch, cancels to
        |s|^-2 along the arm where it falls like |s|^-1, and every band of
        [0.1, 10], the one reaching |s| = 63 among them, fell short of
        that, and every right time was flagged.)"""
        power = self.power
        top = abs(complex(group.gamma + 2j * group.M * math.pi / group.T))
        if top >= self.arm_reach:
            power = np.zeros_like(power)
        if self.far_power.size == power.size:
            power = np.maximum(power, self.far_power)
        slope = _line_slope(group, values, 2 * group.M - 2, 2 * group.M)
        out: npt.NDArray[np.bool_] = (power > 0.0) & ~(slope <= -_DECAY_REACHED * power)
        return out

    def unwitnessed(self, plan: RangePlan, values: ComplexArray, rest: npt.NDArray[np.intp]) -> npt.NDArray[np.bool_]:
        """Which of the times ``rest`` lie in the lowest _GROUP_RATIO of a
        group of the range ``plan`` (F's ``values`` at its points) whose band
        ends short of F's asymptotic decay.

        Past F's singularities, |F| along a line falls like |s|^-nu, the
        power fitted on the hyperbola's arm (_arm_fit); a band whose |F|
        falls less than _DECAY_REACHED of that over its last samples has not
        reached that regime, and a singularity may lie above it:
        ln(1 + 1/s^2) over [10, 100] (band up to 0.63, branch points at
        +-i) falls like |s|^-0.23 there against nu = 2, and its range came
        back 0.1 to 0.5 off with estimates of 2e-5; 1/(s^2 + 1) over [0.5,
        5] falls like |s|^-2.0, J0 over [2, 20] like |s|^-1.1 against 1."""
        out = np.zeros(rest.size, dtype=bool)
        if not self.power.size:
            return out
        # The arm may not have reached F's asymptotic decay either, where
        # every sample lies near the origin: Si(t) over [20, 200], whose arm
        # ends at |s| = 0.7, below the branch points +-i, fits nu = 1.4
        # there, and its band of |s| < 0.31 falls like |s|^-0.96, enough
        # against that; far out F falls like |s|^-2.
        starts = _group_starts(plan)
        t = self.times[rest]
        for i, g in enumerate(_groups(plan)):
            short = self.falls_short(g, values[starts[i] :])
            if short.any():
                out |= (t >= g.t_low) & (t <= _GROUP_RATIO * g.t_low)
                self.short.append((g, short))
        return out

    def third_stage(
        self,
        rest: npt.NDArray[np.intp],
        deeper: npt.NDArray[np.bool_],
        aliased: npt.NDArray[np.bool_],
        dh: _Stage,
        check: _Stage,
        scale: FloatArray,
        plan: RangePlan,
        values: ComplexArray,
        probe: list[ComplexArray],
        echo: npt.NDArray[np.bool_],
    ) -> list[ComplexArray]:
        """One more call of F for the times ``rest`` that the de Hoog range
        ``plan`` (F's ``values`` at its points) did not serve: those marked
        ``deeper`` get their groups extended to the order of a tighter
        tolerance on the same lines, so that only the new terms are
        sampled; those marked ``aliased`` a range of the tolerance their
        aliasing asks for (alias_rtol); the others get narrow groups, which
        do not take the range or the check as a witness where they ``echo``
        a condemned contour.  The same call samples the ``probe`` points,
        whose values it returns."""
        layout = _groups(plan)
        M_deep = self.deeper_order(_take(dh, deeper), scale, layout)
        if all(g.M >= M_deep for g in layout):
            deeper = np.zeros_like(deeper)  # no more terms to be had
        tighter: Optional[RangePlan] = None
        if aliased.any():
            tighter = self.plan(self.times[rest[aliased]], "dehoog", self.alias_rtol(_take(dh, aliased), scale))
        blocks: list[ComplexArray] = []
        ext: Optional[RangePlan] = None
        used: npt.NDArray[np.intp] = np.zeros(0, dtype=np.intp)
        starts = _group_starts(plan)
        if deeper.any():
            ext, used = plan._restricted(self.times[rest[deeper]], M=M_deep)
            ext_starts = _group_starts(ext)
            # the new terms k = 2M + 1 .. 2M' of each extended group
            blocks.append(
                np.concatenate(
                    [ext.points[ext_starts[i] + 2 * layout[u].M + 1 : ext_starts[i + 1]] for i, u in enumerate(used)]
                )
            )
        if tighter is not None:
            blocks.append(tighter.points)
        others = ~deeper & ~aliased
        narrow = rest[others]
        narrow_groups, group_plans = self.narrow_plans(narrow) if narrow.size else ([], [])
        blocks.extend(p.points for p in group_plans)
        answers = self.call(probe + blocks)
        probed, answers = answers[: len(probe)], answers[len(probe) :]
        if ext is not None:
            new = answers[0]
            pieces = []
            at = 0
            for g, u in zip(_groups(ext), used):
                extra = 2 * (g.M - layout[u].M)
                pieces.append(values[starts[u] : starts[u + 1]])
                pieces.append(new[at : at + extra])
                at += extra
            ext_values = np.concatenate(pieces)
            # More terms of the same fraction: the range's estimate bounds
            # their change, or one of the two estimates is wrong, and the
            # honest estimate is the change itself.  (Just past a jump of f
            # the fraction converges, at either order, to a value its line
            # cannot better: such times miss rtol by more than _DEEPER and
            # get narrow groups instead.)
            self.restated(rest[deeper], _take(dh, deeper), ext, ext_values)
            answers = answers[1:]
        if tighter is not None:
            # A line further right: the range's value bounds its change too.
            self.restated(rest[aliased], _take(dh, aliased), tighter, answers[0])
            answers = answers[1:]
        if narrow.size:
            self.group_fallback(
                narrow, _take(dh, others), _take(check, others), scale, narrow_groups, group_plans, answers,
                echo[others], layout,
            )
        return probed

    def restated(self, at: npt.NDArray[np.intp], dh: _Stage, plan: RangePlan, values: ComplexArray) -> None:
        """Serve the times ``at`` from ``plan`` (F's ``values`` at its
        points), a de Hoog range of a tighter tolerance than the one that
        gave them ``dh``: the two values agree within their estimates, or
        one of those is wrong, and the honest estimate is their gap."""
        self.require_finite(plan.points, values)
        st = self.inverted(plan, values, (at, self.rough), erratic=self.erratic(plan, at))
        gap = np.abs(st.f - dh.f)
        against = gap > _AGREE * (st.error + dh.error)
        e = np.where(against, np.maximum(st.error, gap), st.error)
        # An error measured at the bottom of a group, which the new value
        # hardly moves from, is its error too: more terms leave it (t^4
        # e^{-t} / 24 at t = 10.6, the bottom of [10, 100], was 3e-4 max|f|
        # off at either order, its change 5e-5).
        e = np.maximum(e, dh.bottom - gap)
        self.store(at, _Stage(st.f, e, st.alias), "dehoog-range")
        self.unresolved[at[np.any(against, axis=1)]] = True

    def alias_rtol(self, dh: _Stage, scale: FloatArray) -> float:
        """The tolerance of a range whose aliasing meets rtol where the
        range's values ``dh``, their estimate mostly aliasing, miss it: the
        aliasing scales with the tolerance, so rtol over the miss, with
        _DEEPER_MARGIN."""
        q = float(np.max(dh.error / (self.rtol_dehoog * scale), initial=1.0))
        return max(self.rtol_dehoog / (_DEEPER_MARGIN * q), _RTOL_FLOOR["dehoog"])

    def deeper_order(self, dh: _Stage, scale: FloatArray, layout: tuple[DeHoogGroup, ...]) -> int:
        """The order M that brings the range's values ``dh`` (of the groups
        ``layout``) to rtol: that of the tolerance they miss by, with
        _DEEPER_MARGIN; at least two orders more than they have (one more
        left sin t over [2, 20] at rtol 1e-4 flagged at 18 of 40 times, its
        fraction's change not yet falling); and at most that of rtol times
        _DEEPER_RTOL_FACTOR.

        More terms shrink the fraction's change, not the aliasing: the miss
        is (error - alias) / (rtol max|f| - alias); where aliasing alone
        fills rtol, it is the most that is asked for."""
        most = dehoog_order(max(self.rtol_dehoog * _DEEPER_RTOL_FACTOR, _RTOL_FLOOR["dehoog"]))
        assert dh.alias is not None
        room = self.rtol_dehoog * scale - dh.alias
        with np.errstate(divide="ignore", invalid="ignore"):
            miss = np.where(room > 0.0, (dh.error - dh.alias) / room, np.inf)
        # ...nor the error measured at the bottom of a group, which they leave
        miss = np.where(dh.bottom < dh.error, miss, 0.0)
        q = float(np.max(miss, initial=1.0))
        if not math.isfinite(q):
            return most
        aim = dehoog_order(max(self.rtol_dehoog / (_DEEPER_MARGIN * q), _RTOL_FLOOR["dehoog"]))
        return min(most, max(aim, max(g.M for g in layout) + 2))

    def narrow_plans(
        self, rest: npt.NDArray[np.intp]
    ) -> tuple[list[npt.NDArray[np.intp]], list[RangePlan]]:
        """The times ``rest`` in consecutive groups of sorted times spanning
        at most _GROUP_RATIO each (as indices into ``rest``), and their de
        Hoog plans for a hundred times tighter tolerance: narrower groups
        resolve oscillation that a decade-wide period smears."""
        times = self.times[rest]
        order = np.argsort(times, kind="stable")
        groups: list[npt.NDArray[np.intp]] = []
        start = 0
        sorted_t = times[order]
        for i in range(1, sorted_t.size + 1):
            if i == sorted_t.size or sorted_t[i] > _GROUP_RATIO * sorted_t[start]:
                groups.append(order[start:i])
                start = i
        return groups, [self.plan(times[g], "dehoog", self.rtol_narrow) for g in groups]

    def group_fallback(
        self,
        rest: npt.NDArray[np.intp],
        dh: _Stage,
        check: _Stage,
        scale: FloatArray,
        groups: list[npt.NDArray[np.intp]],
        plans: list[RangePlan],
        values: list[ComplexArray],
        echo: npt.NDArray[np.bool_],
        range_groups: tuple[DeHoogGroup, ...],
    ) -> None:
        """Narrow groups (``plans``, F's ``values`` at their points) for the
        times ``rest``, in ``groups`` (indices into rest), where the range's
        groups ``range_groups`` gave ``dh`` and the check ``check``."""
        rtol_g = self.rtol_narrow
        f = np.empty_like(dh.f)
        e = np.empty_like(dh.error)
        carried = np.empty_like(dh.error)
        for g, p, v in zip(groups, plans, values):
            self.require_finite(p.points, v)
            # Narrow groups serve where the range did not, near jumps and
            # kinks of f among others: their fractions may converge
            # erratically.
            st = self.inverted(p, v, erratic=np.ones(p._flat.size, dtype=bool))
            f[g], e[g], carried[g] = st.f, st.error, st.floor
        # Narrow groups test each other as a range's groups do: a neighbour
        # contradicts, a lower band leaves a singularity unresolved.
        size = _size_of_f(f, e)
        for i in range(len(plans) - 1):
            bad = _contradicts(
                _groups(plans[i])[0], values[i], _groups(plans[i + 1])[0], values[i + 1], size, self.precision
            )
            e[np.ix_(groups[i + 1], bad)] = np.inf
        # A narrow group that misses rtol at most of its times has F's
        # features in its band beyond what its order resolves, as a band
        # that falls short does: later groups reach no higher (ln(1 + 1/s^2)
        # over [44, 79] misses rtol 1e-6 by 1e3 and more, and its neighbour
        # over [89, 100], whose convergents agree to 1e-10, is 1e-2 off).
        # Not what its fraction makes of the rounding of F's values, which
        # says nothing of its band (sin t over [30, 60] at rtol 1e-8 and
        # 1/((s + 0.2)^2 + 1) over [10, 100] at 1e-10 miss by that alone).
        narrow_layout = [_groups(p)[0] for p in plans]
        failing = [np.mean(~(e[g] - carried[g] <= self.rtol * size), axis=0) > 0.5 for g in groups]
        for g, late in zip(groups, _unresolved(narrow_layout, values, failing, self.delayed(e.shape[1]), self.origin)):
            e[np.ix_(g, late)] = np.inf
        # Behind a contour condemned beyond doubt, a narrow group whose band
        # falls short of F's decay, as the range's did, may leave out what
        # the contour leaves out however its convergents agree, and it
        # cannot witness for the range (Si(t) over [100, 200], 5e-3 off
        # with an estimate of 3e-7, its band ending at 0.4, below +-i).
        if self.short:
            for g, p, v in zip(groups, plans, values):
                e[np.ix_(g, self.falls_short(_groups(p)[0], v))] = np.inf
        # The narrow groups alias the same growth as the range, damped by the
        # ratio of their tolerances: their estimate is at least the range's
        # aliasing scaled by it, should a group hold too few times to see the
        # growth.  (The range's other terms, such as a fraction slow to
        # converge past a jump, are the narrow groups' own to show.)
        e = np.maximum(e, dh.alias * (rtol_g / self.rtol_dehoog))
        own = e.copy()  # before the comparisons with the range and the check
        gap_dh = np.abs(f - dh.f)
        gap_chk = np.abs(f - check.f)
        # A time is unresolved when a value that claims its tolerance (the
        # range within _CHECK_SLACK of it, the check within its own)
        # contradicts the narrow groups; there one of them is wrong and
        # nothing says which, so the honest estimate is the disagreement.
        credible_dh = (dh.error <= _CHECK_SLACK * self.rtol_dehoog * scale) & ~echo[:, None]
        credible_chk = (check.error <= _CHECK_SLACK * self.check_rtol * scale) & ~echo[:, None]
        against_dh = credible_dh & (gap_dh > _AGREE * (e + dh.error))
        # Two de Hoog lines of different periods that agree outvote the coarse
        # check, which is then the one in error.
        confirmed = credible_dh & ~against_dh
        against_chk = (
            ~confirmed
            & credible_chk
            & (gap_chk > _GROSS * (_AGREE * (e + check.error) + self.check_rtol * scale))
        )
        against = against_dh | against_chk
        e = np.where(against, np.maximum(e, np.where(against_dh, gap_dh, gap_chk)), e)
        # Near the jump of a delay the change of a continued fraction
        # understates its error even with the change before it
        # (e^{-2s}/(s+1) 6 % past t = 2: 2.8e-5 off, estimated 8e-7): the
        # range's value, on a line of another period, bounds it there.
        jump = self.near_jump(rest)
        e = np.where(jump, np.maximum(e, gap_dh), e)
        if self.suspect is not None and echo.any():
            # Narrow groups that still repeat the condemned contour's values
            # leave out what it leaves out (their bands too fall short of the
            # singularity): at most as much as it leaves out elsewhere.
            still = self.repeats_suspect(f, rest, scale) & echo[:, None]
            e = np.where(still, np.maximum(e, self.missing), e)
            against = against | still
        agree = _rows(~against)
        self.store(rest, _Stage(f, e), "dehoog-groups")
        self.unresolved[rest[~agree]] = True
        # Where narrow groups that resolve F contradict the range far beyond
        # its own estimate at most of a range group's times they hold, that
        # group's band leaves out what theirs hold, however its convergents
        # agree, and its values at the times it served are not to be
        # trusted either: ln(1 + 1/s^2) over [10, 100], whose band ends
        # below the branch points +-i, came back 5e-2 off where it claimed
        # 1e-7, and 1e-1 off where it claimed 1e-3 to 1e-5 (the narrow
        # groups' times).  Not near a delay's jump, where the range's
        # estimate is known to fall short.
        resolved = own <= _CHECK_SLACK * rtol_g * scale
        gross = resolved & np.isfinite(dh.error) & (gap_dh > _GROSS * _AGREE * (own + dh.error))
        gross &= ~jump
        t_rest = self.times[rest]
        served = self.method == _LABELS.index("dehoog-range")
        assert self.error is not None
        # A later group, whose band reaches no higher, leaves out as much.
        wrong = np.zeros(e.shape[1], dtype=bool)
        left_out = np.zeros(e.shape[1])
        for band in range_groups:
            held = (t_rest >= band.t_low) & (t_rest <= band.t_high)
            if np.count_nonzero(held) >= 2:
                wrong = wrong | (np.mean(gross[held], axis=0) > 0.5)
            # A band that falls short of F's decay behind a condemned
            # contour, whose witnesses resolve nothing either, is confirmed
            # by nothing: Si(t) over [50, 500], whose band ends below the
            # branch points +-i and whose narrow groups over [50, 100] miss
            # rtol 1e-4, was 5e-3 off over [100, 500], estimated 3e-5.
            for fell_short, short in self.short:
                if fell_short is band:
                    witnesses = held & (t_rest <= _GROUP_RATIO * band.t_low)
                    if witnesses.any():
                        wrong = wrong | (short & (np.mean(resolved[witnesses], axis=0) <= 0.5))
            members = served & (self.times >= band.t_low) & (self.times <= band.t_high)
            if wrong.any():
                self.error[np.ix_(members, wrong)] = np.inf
                self.unresolved[members] = True
            elif self.residual > 0.0:
                # Contradicted beyond both estimates, if not far beyond, at
                # most of those times that the narrow groups resolve (the
                # others say nothing), behind a condemned contour: the band
                # may leave out a small part of f, and the times it and the
                # later bands served take the largest contradiction as
                # their estimate (ln(1 + 4/s^2)/s + 1/s^2 over [5, 50],
                # whose log part hides under 1/s^2 in |F|: narrow groups
                # 1.5e-3 max|f| from the range over [5, 10], 15 times its
                # estimate, and the range up to 1.6e-3 off above, estimated
                # 1e-4).  One such time is enough where it is all the band
                # has: of ln(1 + 1/s^2) at t = 30, 95 and 300 at rtol 1e-4,
                # the witness at 30 resolves f 0.15 max|f| from the range,
                # 4.6 times the range's estimate there, and the range came
                # back 0.30 off at t = 95, estimated 3.7e-5.
                if held.any():
                    apart = resolved & np.isfinite(dh.error) & (gap_dh > _AGREE * (own + dh.error)) & ~jump
                    off = np.sum(apart[held], axis=0) > 0.5 * np.sum(resolved[held], axis=0)
                    size = np.max(np.where(apart[held], gap_dh[held], 0.0), axis=0)
                    left_out = np.maximum(left_out, np.where(off, size, 0.0))
                self.error[members] = np.maximum(self.error[members], left_out)

    # -- the result ---------------------------------------------------------

    def finish(self, shape: tuple[int, ...], rtol: float, sigma_missing: bool, stacklevel: int) -> InversionResult:
        assert self.f is not None and self.error is not None and self.k is not None
        scale = _size_of_f(self.f, self.error)
        # a time is flagged where any output of F misses the tolerance
        flagged = ~_rows(self.error <= self.rtol * scale) | self.unresolved | self.beyond
        out_shape = shape + ((self.k,) if self.vector else ())
        result = InversionResult(
            t=self.times.reshape(shape).copy(),
            f=self.f.reshape(out_shape),
            error=self.error.reshape(out_shape),
            method=np.array(_LABELS)[self.method].reshape(shape),
            n_points=self.n_points,
            n_calls=self.n_calls,
            flagged=flagged.reshape(shape),
            rtol=rtol,
        )
        hint = " If f grows, pass sigma (every singularity of F has Re s <= sigma)." if sigma_missing else ""
        # The poles of a rational fit of F, found twice, say how fast f grows.
        rate = float(np.max(self.rates, initial=-np.inf))
        if sigma_missing and rate > self.sigma:
            hint = (
                f" F has a pole at Re s = {rate:.3g}: f grows like e^({rate:.3g} t); pass sigma >= {rate:.3g} "
                "(every singularity of F has Re s <= sigma)."
            )
        if self.beyond.any():
            warnings.warn(
                f"F has a singularity right of every contour used at {_count_and_first(self.times, self.beyond)}: "
                f"f grows faster than e^(sigma t) with sigma = {self.sigma:g}; "
                f"pass {f'sigma >= {rate:.3g}' if rate > self.sigma else 'a larger sigma'} "
                "(every singularity of F has Re s <= sigma). Those values are not to be trusted.",
                AccuracyWarning,
                stacklevel=stacklevel,
            )
        elif self.unresolved.any():
            warnings.warn(
                f"methods disagree at {_count_and_first(self.times, self.unresolved)}; "
                f"their values are not to be trusted beyond result.error.{hint}",
                CrossCheckWarning,
                stacklevel=stacklevel,
            )
        elif flagged.any():
            warnings.warn(
                f"the error estimate exceeds rtol={self.rtol:.1e} times max|f| at "
                f"{_count_and_first(self.times, flagged)}; see result.error and result.flagged.{hint}",
                AccuracyWarning,
                stacklevel=stacklevel,
            )
        return result


def _cauchy_residual(
    hyp: RangePlan,
    v_hyp: ComplexArray,
    chk: RangePlan,
    v_chk: ComplexArray,
    delay: Optional[FloatArray] = None,
    reference: Optional[tuple[ComplexArray, ComplexArray]] = None,
    precision: float = 1.0,
) -> tuple[float, float, float, float]:
    """How far F right of the hyperbola is from what the hyperbola's samples
    imply, as the largest relative residual over the check's samples; and
    the part of it that the rule's own known errors do not explain.

    If F is analytic right of the contour Gamma and decays there, Cauchy's
    formula gives, for points a_0 .. a_m right of Gamma,

        F[a_0, ..., a_m] = -(1 / 2 pi i) int_Gamma F(s) / prod_j (s - a_j) ds,

    the divided difference of F, and the hyperbola's trapezoidal rule (its
    nodes and weights, with F(conj s) = conj F(s) for the lower half)
    evaluates the integral to about its design accuracy: the kernel decays
    like s^-(m+1), so truncation stays small.  A singularity p right of the
    contour, which the inversion misses, adds Res_p F / prod_j (p - a_j) to
    the left side: the residual is then of the order of the inversion's own
    error.  The check's samples are F's exact values at points right of the
    contour, so this needs no further call of F, and unlike the check's
    inversion it does not depend on how well a few de Hoog terms resolve f.
    Windows of samples not well right of the contour are left out; with
    none left, nothing confirms the contour and the residual is infinite.

    The first figure is the residual as it stands.  The second removes the
    two errors of the rule that are known, the kernel's poles at the a_j
    and the sum's truncation (_cauchy_misfit), and keeps a window's
    residual only where it stands out of what those corrections leave
    uncertain: what remains comes from F's own singularities near the
    contour, which slow the inversion's rule by as much, so it bounds the
    hyperbola's error even where that error is far below what condemns the
    contour (a pole inside the strip, near the contour).  The third is the
    least such part that would stand out: below it, the rule may be slowed
    unseen.  These come from windows of _CAUCHY_ORDER samples; the fourth
    is the second from windows of _LOW_ORDERS, down to F itself, where a
    singularity far from the samples is damped less.  ``delay`` is F's
    delay per output (_arm_fit), fitted here when not given.

    ``reference``, F's values at the hyperbola's and the check's points
    where ``v_hyp`` and ``v_chk`` are those of a part of F (F less the
    poles a fit found, _peel), measures the first residual relative to F's
    divided differences and sums as well, and counts F's rounding (or its
    declared error, ``precision`` times eps) in what the rule's known
    errors leave uncertain: a part that is F's rounding
    alone, as F less the poles of a rational F, leaves residuals of its
    own size, which say nothing at the scale of f.  What stands out of
    that stays relative to the part's own size, as its inversion's error
    does (relative to F's, it understated the error of c/s + R/(s + 3.1)
    threefold)."""
    z = hyp.points
    w = hyp._weights
    p = hyp.parameters
    assert isinstance(p, HyperbolaParameters)
    sigma = hyp.sigma
    # A delay e^{-as} grows along the contour's arms, where Cauchy's kernel
    # decays only like a power of s: the integral then fails for F, but
    # holds for F e^{as}, which has F's singularities and decays on both
    # sides.  (The inversion itself is not affected past the delay: e^{st}
    # decays on the arms for t > a.)
    if delay is None:
        delay = _arm_fit(z, v_hyp)[0]
    if np.any(delay > 0.0):
        v_hyp = v_hyp * np.exp(np.outer(z, delay))
        v_chk = v_chk * np.exp(np.outer(chk.points, delay))
        if reference is not None:
            ref_hyp, ref_chk = reference
            reference = (ref_hyp * np.exp(np.outer(z, delay)), ref_chk * np.exp(np.outer(chk.points, delay)))
    order = _CAUCHY_ORDER
    worst = significant = far = 0.0
    sensitivity = math.inf
    tested = False
    start = 0
    for group in _groups(chk):
        width = 2 * group.M + 1
        a = chk.points[start : start + width]
        Fa = v_chk[start : start + width]
        Fa_ref = None if reference is None else reference[1][start : start + width]
        start += width
        # A sample must lie right of the contour, and away from it: its
        # preimage lies in the strip at the depth -Im u (0 on the contour,
        # alpha on its lower edge), and the rule's error from the kernel's
        # pole there falls like e^{-2 pi depth / h}.
        preimage = _preimage(a, p, sigma)
        depth = -preimage.imag
        right = depth >= _CAUCHY_DEPTH * p.alpha
        for k in _LOW_ORDERS + (order,):
            m = width - k + 1
            if m < 1:
                continue
            windows = np.arange(m)
            windows = windows[np.array([right[i : i + k].all() for i in windows], dtype=bool)]
            if windows.size == 0:
                continue
            index = windows[:, None] + np.arange(k)  # (windows, k)
            ref = None if reference is None or Fa_ref is None else (reference[0], Fa_ref[index])
            raw, rest, least = _cauchy_misfit(
                z, w, v_hyp, a[index], Fa[index], (preimage[index], p.h), ref, not np.any(delay > 0.0), precision
            )
            if k == order:
                significant = max(significant, rest)
                tested = True
                worst = max(worst, raw)
                sensitivity = min(sensitivity, least)
            else:
                far = max(far, rest)
    return (worst, significant, sensitivity, far) if tested else (math.inf, math.inf, math.inf, math.inf)


# The rational fit of F over the samples of the first call (_rational_poles):
# F counts as rational there when a fit of degree at most _RATIONAL_DEGREE
# reproduces every sample to _RATIONAL_FIT relative to max|F|.
_RATIONAL_DEGREE = 16
_RATIONAL_FIT = 1e-11
# ...or, for F's values with an error of their own (F_rtol, complex64), to
# this many times that error: sin t from values 1e-9 off over [10, 100],
# whose fit to 1e-11 found nothing, stayed flagged 0.95 max|f| off.
_NOISY_FIT = 30.0
# ...and a pole of F is one that a fit from half the samples finds again,
# within this much of its modulus.
_RATIONAL_AGAIN = 1e-4
# A fitted pole right of sigma that the second fit does not find again, no
# further right of the line Re s = sigma than this part of its height and
# within _FIT_REACH times the samples' largest modulus, stands for a
# singularity of F near that line that no rational function of the fit's
# degree holds (a branch point on the imaginary axis, as +-i of J0's
# 1/sqrt(s^2 + 1), whose cut the fit lines with poles on both sides): it
# counts as left out by the contour, on the line.  Over [30, 300] the fit
# of 1/(s sqrt(s^2 + 1)) has such poles at 0.008 +- 1.02i, 0.08 +- 1.23i,
# ..., residues 0.14 each, and the hyperbola was 0.12 max|f| off,
# estimated 4e-7; the same cases were caught with 0.05 and 3 in place of
# these.  (Poles far beyond the samples, 1e11 away with residues of 1e9,
# are the fit's way of holding a constant, and mean nothing.)
_AXIS_SLOPE = 0.25
# A pole of a fit in sqrt(s) this near the imaginary axis of w (relative to
# its modulus) lies on the negative real axis of s, on F's cut: counted.
_SHEET = 1e-8
_FIT_REACH = 10.0


# A rational fit in barycentric form: support points z, values f there and
# weights w, r(s) = sum_j w_j f_j / (s - z_j) / sum_j w_j / (s - z_j).
_Barycentric = tuple[ComplexArray, ComplexArray, ComplexArray]


def _rational_poles(
    points: ComplexArray, values: ComplexArray, tol: float = _RATIONAL_FIT
) -> tuple[ComplexArray, ComplexArray]:
    """_rational_fit's poles and residues."""
    poles, residues, _ = _rational_fit(points, values, tol)
    return poles, residues


def _barycentric(fit: _Barycentric, s: ComplexArray) -> ComplexArray:
    """The rational function ``fit`` at the points ``s`` (none of them a
    support point)."""
    z, f, w = fit
    kernel = 1.0 / (s[:, None] - z[None, :])
    out: ComplexArray = (kernel @ (w * f)) / (kernel @ w)
    return out


def _rational_fit(
    points: ComplexArray, values: ComplexArray, tol: float = _RATIONAL_FIT
) -> tuple[ComplexArray, ComplexArray, Optional[_Barycentric]]:
    """The poles of F and their residues, where F over ``points`` is a
    rational function of low degree, and the fit itself; none where it is
    not.

    The fit is AAA's (Nakatsukasa, Sete and Trefethen, SIAM J. Sci. Comput.
    40, 2018): in barycentric form r(s) = sum_j w_j f_j / (s - z_j) /
    sum_j w_j / (s - z_j), support points z_j taken greedily where the fit
    is worst, weights w from the least singular vector of the Loewner
    matrix [(F_i - f_j) / (s_i - z_j)] over the other points.  Its poles
    are the finite eigenvalues of the pencil ([0 w^T; 1 diag(z)],
    diag(0, 1, .., 1)), solved here by a shift c: eigenvalues nu of
    (E - c B)^-1 B give the poles c + 1/nu.  Where F is rational of low
    degree the fit recovers its poles to rounding, however far they lie
    from the samples (the poles +-i of 1/(s (s^2 + 1)) from samples within
    |s| < 0.3); where it is not (branch points, e^{-s}), no fit of low
    degree reaches _RATIONAL_FIT (``tol``, relative to max|F|), and nothing
    is claimed."""
    Z = points
    V = values
    top = float(np.max(np.abs(V)))
    if not math.isfinite(top) or top == 0.0:
        return np.zeros(0, dtype=np.complex128), np.zeros(0, dtype=np.complex128), None
    free = np.ones(Z.size, dtype=bool)
    support: list[int] = []
    most = min(_RATIONAL_DEGREE + 1, Z.size // 2)
    C = np.empty((Z.size, most), dtype=np.complex128)  # Cauchy matrix 1 / (s_i - z_j)
    R = np.full(Z.size, np.mean(V), dtype=np.complex128)
    w = np.zeros(0, dtype=np.complex128)
    fitted = False
    for m in range(most):
        j = int(np.argmax(np.where(free, np.abs(V - R), -1.0)))
        support.append(j)
        free[j] = False
        with np.errstate(divide="ignore", invalid="ignore"):
            C[:, m] = 1.0 / (Z - Z[j])
        f = V[support]
        Cf = C[free, : m + 1]
        loewner = V[free, None] * Cf - Cf * f[None, :]
        try:
            w = np.linalg.svd(loewner, full_matrices=False)[2][-1].conj()
        except np.linalg.LinAlgError:
            break
        R[~free] = V[~free]
        R[free] = (Cf @ (w * f)) / (Cf @ w)
        if float(np.max(np.abs(V[free] - R[free]), initial=0.0)) <= tol * top:
            fitted = True
            break
    if not fitted:
        return np.zeros(0, dtype=np.complex128), np.zeros(0, dtype=np.complex128), None
    z = Z[support]
    f = V[support]
    m = z.size
    E = np.zeros((m + 1, m + 1), dtype=np.complex128)
    E[0, 1:] = w
    E[1:, 0] = 1.0
    E[1:, 1:] = np.diag(z)
    B = np.eye(m + 1, dtype=np.complex128)
    B[0, 0] = 0.0
    shift = complex(np.mean(z)) + 0.5 * float(np.max(np.abs(z - np.mean(z)))) * (0.6 + 0.8j)
    try:
        nu = np.linalg.eigvals(np.linalg.solve(E - shift * B, B))
    except np.linalg.LinAlgError:  # a shift on an eigenvalue: claim nothing
        return np.zeros(0, dtype=np.complex128), np.zeros(0, dtype=np.complex128), None
    nu = nu[np.abs(nu) > 1e-12 * float(np.max(np.abs(nu)))]
    poles = shift + 1.0 / nu
    # Res_p r = N(p) / D'(p), with D'(p) = -sum_j w_j / (p - z_j)^2.
    with np.errstate(divide="ignore", invalid="ignore"):
        k = 1.0 / (poles[:, None] - z[None, :])
        residues = (k @ (w * f)) / -((k * k) @ w)
    keep = np.isfinite(poles) & np.isfinite(residues)
    return poles[keep], residues[keep], (z, f, w)


def _poles_of(
    points: ComplexArray, values: ComplexArray, in_w: Optional[bool] = None
) -> tuple[ComplexArray, ComplexArray]:
    """_fit_of's poles and residues."""
    poles, residues, _, _ = _fit_of(points, values, in_w)
    return poles, residues


def _fit_of(
    points: ComplexArray, values: ComplexArray, in_w: Optional[bool] = None, tol: float = _RATIONAL_FIT
) -> tuple[ComplexArray, ComplexArray, bool, Optional[_Barycentric]]:
    """The poles of F and their residues from a rational fit of F in s
    (_rational_poles), or, where none exists, in w = sqrt(s): F = R1(s) +
    s^(-k/2) R2(s) (a diffusion's half powers beside poles) is rational in
    w, its branch point at the origin gone.  A pole w_p of the fit in w
    is a pole of F at s = w_p^2 where it lies on F's principal sheet, Re
    w_p >= 0 (1/(1 + sqrt s) has its pole at w = -1, on the other sheet,
    and none in s), with the residue 2 w_p Res_w (s - p = (w - w_p)(w +
    w_p)); none where neither fit exists.  (s^-0.5 + 0.01 s / (s^2 + 9)
    over [10, 100], which no fit in s holds: the hyperbola left out the
    poles +-3i and came back 5.5e-2 max|f| off at rtol 1e-4 to 1e-10,
    estimated 1e-15 to 1e-9.)  Third, whether the fit was in w; fourth,
    the fit in s itself (None for one in w).  ``in_w`` True or False makes
    the fit in that variable alone; ``tol`` is the fit's (_rational_fit)."""
    if not in_w:
        poles, residues, fit = _rational_fit(points, values, tol)
        if poles.size or in_w is False:
            return poles, residues, False, fit
    w, res_w = _rational_poles(np.sqrt(points), values, tol)
    sheet = w.real >= -_SHEET * np.abs(w)
    return w[sheet] ** 2, 2 * w[sheet] * res_w[sheet], True, None


def _fitted_poles(
    hyp: RangePlan, samples: _Samples, delay: FloatArray
) -> tuple[list[tuple[ComplexArray, FloatArray]], FloatArray, list[ComplexArray]]:
    """Per output, the poles of F and the moduli of their residues, from a
    rational fit over the ``samples`` of the first call (_first_call: the
    hyperbola's ``hyp`` and the check's), where F
    there is a rational function of low degree, in s or in sqrt(s)
    (_poles_of); none elsewhere.  Nor any for an output with a ``delay``
    fitted on the hyperbola's arm: e^{-as} is no rational function, and its
    fits of low degree have poles of their own left of the origin, right of
    the contour's arms (e^{-s}/s over [1, 100]).

    Second, per output, the largest real part of the poles right of sigma
    that a fit from every other sample finds again, within
    _RATIONAL_AGAIN of its modulus: the rate at which f grows (-inf where
    no such pole is found).  Those it does not find again near the line
    Re s = sigma (_AXIS_SLOPE, _FIT_REACH) are returned moved onto it.

    Third, per output, the residues themselves, beside the poles of the
    first list (NaN for a pole moved onto the line, which is no pole of
    the fit's).  The ``samples`` keep, per output, whether the fit was in
    sqrt(s), for the fits from half of them to be made in the same
    variable."""
    Z, V = samples.Z, samples.V
    out: list[tuple[ComplexArray, FloatArray]] = []
    signed: list[ComplexArray] = []
    rates = np.full(V.shape[1], -np.inf)
    for c in range(V.shape[1]):
        if delay[c] > 0.0:
            out.append(_NO_POLES)
            signed.append(_NO_POLES[0])
            continue
        poles, residues, in_w, fit = _fit_of(Z, V[:, c], tol=samples.tol)
        if poles.size:
            samples.in_w[c] = in_w
            samples.fits[c] = fit
        out.append((poles, np.abs(residues)))
        signed.append(residues)
        if np.any(poles.real > hyp.sigma):
            # A pole of F is found again from half the samples; the fit's
            # own poles, which approximate what no rational function of its
            # degree holds, move: e^{-1/s}/s over [0.01, 100] had one at
            # 0.05 + 0.016i, residue 2e-6, near the essential singularity
            # at 0, which would have made f seem to grow like e^{0.05 t}.
            found = samples.found_again(poles, c)
            # ...and where a fit places a pole to _RATIONAL_AGAIN of its
            # modulus, one no further right of sigma than that lies on the
            # line Re s = sigma as far as it can tell: the poles +-i of sin t
            # came out at Re s = 7e-13, and the warnings told the caller to
            # pass sigma >= 7e-13 for a growth f does not have.
            on_line = poles.real - hyp.sigma <= _RATIONAL_AGAIN * np.abs(poles)
            rates[c] = float(np.max(np.where(on_line, hyp.sigma, poles.real)[found], initial=-np.inf))
            near = (
                ~found
                & (poles.real > hyp.sigma)
                & (poles.real - hyp.sigma <= _AXIS_SLOPE * np.abs(poles.imag))
                & (np.abs(poles) <= _FIT_REACH * float(np.max(np.abs(Z))))
            )
            if near.any():
                poles = np.where(near, hyp.sigma + 1j * poles.imag, poles)
                out[-1] = (poles, out[-1][1])
                signed[-1] = np.where(near, np.nan, residues)
    return out, rates, signed


# The part of a de Hoog group's band, up to its top frequency 2M pi / T,
# in which the continued fraction resolves a singularity: sin t over
# [2, 20] (at 0.32 of the band) and J0(2t) over [2, 20] at rtol 1e-7 (0.35)
# were right, sin(t)/t over [40, 80] (0.45) 5e-3 off.
_RESOLVED = 0.4


# An output without poles, as the fits below return it.
_NO_POLES: tuple[ComplexArray, FloatArray] = (np.zeros(0, dtype=np.complex128), np.zeros(0))


def _found_poles(
    points: ComplexArray, values: ComplexArray, wanted: npt.NDArray[np.bool_]
) -> list[tuple[ComplexArray, FloatArray]]:
    """Per output, the poles of F that a rational fit over ``points`` (in s
    or in sqrt(s), _poles_of) finds within _FIT_REACH of them, with
    residues F's own could have, and the moduli of those residues; none
    where F is no rational function of low degree there, nor for an output
    not ``wanted`` (no fit is made for it)."""
    Z, V = _conjugated(points, values)
    out: list[tuple[ComplexArray, FloatArray]] = []
    for c in range(V.shape[1]):
        if not wanted[c]:
            out.append(_NO_POLES)
            continue
        poles, residues = _poles_of(Z, V[:, c])
        out.append(_plausible(poles, np.abs(residues), Z, V[:, c]))
    return out


def _plausible(
    poles: ComplexArray, size: FloatArray, points: ComplexArray, values: ComplexArray
) -> tuple[ComplexArray, FloatArray]:
    """The ``poles`` of a rational fit of F over ``points``, and the moduli
    ``size`` of their residues, that lie within _FIT_REACH of the points
    with residues F's own could have."""
    near = np.abs(poles) <= _FIT_REACH * float(np.max(np.abs(points)))
    # A pole of F is no larger near the samples than F there: |Res| /
    # dist <= max|F|.  The fit's own poles, which hold what no rational
    # function of its degree does (the Pade poles of a delay's e^{-as}, a
    # pole of high order split into a cluster), have residues far beyond,
    # and cancel.
    dist = np.min(np.abs(poles[:, None] - points[None, :]), axis=1, initial=np.inf)
    keep = near & (size <= float(np.max(np.abs(values))) * dist)
    return poles[keep], size[keep]


def _beyond_bands(plan: RangePlan, known: list[tuple[ComplexArray, FloatArray]], sigma: float) -> FloatArray:
    """Per time of the de Hoog ``plan`` and output, the part of f that the
    ``known`` poles of F (_found_poles) beyond what its group's band
    resolves add, sum |Res| e^{Re p t}: the group leaves it out.  A band
    resolves up to _RESOLVED of its top frequency 2M pi / T; a pole right
    of sigma by more than 1/T is growth, the aliasing's to show.  (Not for
    a check's few terms.)"""
    out = np.zeros((plan._flat.size, len(known)))
    for group, members in zip(_groups(plan), plan._members):
        if group.M < _SERVING_M or members.size == 0:
            continue
        resolved = _RESOLVED * 2 * group.M * math.pi / group.T
        t = plan._flat[members]
        for c, (poles, size) in enumerate(known):
            beyond = (np.abs(poles.imag) > resolved) & (poles.real <= sigma + 1.0 / group.T)
            if beyond.any():
                out[members, c] = np.exp(np.outer(t, poles.real[beyond])) @ size[beyond]
    return out


class _Samples:
    """F's samples as the rational fits take them (_conjugated), ``Z`` and
    ``V`` (points, outputs), with the poles that a fit from every other
    sample finds, made once per output however many tests ask."""

    def __init__(self, points: ComplexArray, values: ComplexArray, tol: float = _RATIONAL_FIT) -> None:
        self.Z, self.V = _conjugated(points, values)
        # what the fits ask of themselves relative to max|F| (_rational_fit)
        self.tol = tol
        self._halves: dict[int, tuple[ComplexArray, ComplexArray, Optional[_Barycentric]]] = {}
        # per output, whether the fit of all the samples was in sqrt(s)
        # (_fitted_poles), where it found poles, and that fit where it was
        # in s
        self.in_w: dict[int, bool] = {}
        self.fits: dict[int, Optional[_Barycentric]] = {}

    def found_again(self, poles: ComplexArray, c: int) -> npt.NDArray[np.bool_]:
        """Which of the ``poles`` of a fit of output ``c`` the fit from every
        other sample finds again, within _RATIONAL_AGAIN of its modulus:
        F's own, where the fit's own move."""
        again = self.half(c)
        apart = np.min(np.abs(poles[:, None] - again[None, :]), axis=1, initial=np.inf)
        found: npt.NDArray[np.bool_] = apart <= _RATIONAL_AGAIN * np.maximum(np.abs(poles), _TINY)
        return found

    def half(self, c: int) -> ComplexArray:
        """The poles of the fit of output ``c`` from every other sample."""
        return self.half_fit(c)[0]

    def half_fit(self, c: int) -> tuple[ComplexArray, ComplexArray]:
        """The poles of the fit of output ``c`` from every other sample, and
        their residues, in the variable of the fit of all of them where
        that is known (in_w): half the samples admit fits in s of the same
        degree that all of them do not, with poles of their own
        (s^-1/2 + 1/(s^2 + 1) over [10, 100], fitted in sqrt(s), had its
        pole at i found again at -0.047 + 1.0001i by a fit in s)."""
        poles, residues, _ = self.half_rational(c)
        return poles, residues

    def half_rational(self, c: int) -> tuple[ComplexArray, ComplexArray, Optional[_Barycentric]]:
        """half_fit, and the fit itself where it is in s."""
        if c not in self._halves:
            poles, residues, _, fit = _fit_of(self.Z[::2], self.V[::2, c], self.in_w.get(c), self.tol)
            self._halves[c] = (poles, residues, fit)
        return self._halves[c]


def _first_call(
    hyp: RangePlan, v_hyp: ComplexArray, chk: RangePlan, v_chk: ComplexArray, precision: float = 1.0
) -> _Samples:
    """The points and values of F's first call, the hyperbola's and the
    check's, as the rational fits take them: to _RATIONAL_FIT, or to
    _NOISY_FIT times the error of F's values where they are less precise
    (``precision`` times eps: F_rtol, complex64), which no fit need
    reproduce."""
    tol = max(_RATIONAL_FIT, _NOISY_FIT * precision * _EPS)
    return _Samples(np.concatenate([hyp.points, chk.points]), np.concatenate([v_hyp, v_chk]), tol)


def _conjugated(points: ComplexArray, values: ComplexArray) -> tuple[ComplexArray, ComplexArray]:
    """``points`` and F's ``values`` there with their conjugates, F(conj s)
    = conj F(s), each point once: the fit needs distinct points, and a real
    one is its own conjugate."""
    Z = np.concatenate([points, np.conj(points)])
    V = np.concatenate([values, np.conj(values)])
    _, first = np.unique(Z, return_index=True)
    return Z[first], V[first]


def _clear_of_poles(hyp: RangePlan, samples: _Samples, poles: list[tuple[ComplexArray, FloatArray]]) -> bool:
    """Whether, for every output, F over the samples of the first call is
    a rational function of low degree (``poles``, from _fitted_poles) whose
    poles within _FIT_REACH of the samples all lie left of the hyperbola's
    contour, and a fit from every other sample says the same: a pole of
    high order comes out as a cluster of simple ones that moves from fit
    to fit, but stays where it is, left of the contour."""
    p = hyp.parameters
    assert isinstance(p, HyperbolaParameters)
    reach = _FIT_REACH * float(np.max(np.abs(samples.Z)))

    def left(at: ComplexArray) -> bool:
        at = at[np.abs(at) <= reach]
        with np.errstate(invalid="ignore"):
            depth = -_preimage(at, p, hyp.sigma).imag
        return at.size > 0 and bool(np.all(depth < 0.0))

    return all(left(at) and left(samples.half(c)) for c, (at, _) in enumerate(poles))


def _left_out(hyp: RangePlan, poles: list[tuple[ComplexArray, FloatArray]], times: FloatArray) -> FloatArray:
    """Per output, the largest part of f that the ``poles`` (_fitted_poles)
    right of the hyperbola's contour add at any of the ``times``, sum
    |Res_p| e^{Re p t} over those poles.

    Cauchy's test sees a pole from the check's samples, whose divided
    differences it damps by the pole's distance: at late times every
    sample lies near the origin (within |s| < 0.3 over [50, 500]), and the
    poles +-i of 1/(s (s^2 + 1)) shift them by a few parts in 1e8, while
    the hyperbola leaves out cos t, half of max|f|; so do the check's few
    terms, which agree with it.  A rational fit finds such poles wherever
    they lie.  Poles right of sigma are growth, and left to Cauchy's test
    and the lines' own; those _fitted_poles moved onto the line Re s =
    sigma, a singularity near it, count here."""
    out = np.zeros(len(poles))
    t_low, t_high = float(times.min()), float(times.max())
    for c, (at, size) in enumerate(poles):
        if at.size == 0:
            continue
        right = _right_of(hyp, at, t_high)
        growth = np.where(at.real > 0.0, t_high, t_low)
        out[c] = float(np.sum(size[right] * np.exp(at.real[right] * growth[right])))
    return out


def _right_of(hyp: RangePlan, at: ComplexArray, t_high: float) -> npt.NDArray[np.bool_]:
    """Which of the poles ``at`` lie right of the hyperbola's contour without
    being growth, no further right of sigma than 1 / ``t_high``: the poles
    the contour leaves out."""
    p = hyp.parameters
    assert isinstance(p, HyperbolaParameters)
    with np.errstate(invalid="ignore"):
        depth = -_preimage(at, p, hyp.sigma).imag
    right: npt.NDArray[np.bool_] = (depth > 0.0) & (at.real <= hyp.sigma + 1.0 / t_high)
    return right


# Poles of one output, (n,), and the coefficients of their Laurent series
# up to the highest order taken, (n, m): column j multiplies 1 / (s - p)^(j+1)
# (a simple pole has its residue in column 0, and zeros after it).
_Poles = tuple[ComplexArray, ComplexArray]
# The circle around a pole of higher order over which its Laurent
# coefficients are integrated from the fit: this many points, at this part
# of the distance to the nearest other pole.
_LAURENT_POINTS = 64
_LAURENT_RADIUS = 0.3
# A pole of order m lies within this part of its distance to the samples of
# the fit's m simple ones that stand for it (_clusters) ...
_CLUSTER_WIDTH = 1e-2
# ... and the steps that move their mean onto it (_centred).
_CENTRE_STEPS = 3


class _Peel(NamedTuple):
    """What _peel takes out of F, per output (``taken``; ``again``, the
    same from the fit of every other sample), and per time and output the
    part of f it makes, that part's error and its rounding, (n, k);
    ``kept``, per output, the fitted poles left in F and the moduli of
    their residues."""

    taken: list[_Poles]
    again: list[_Poles]
    part: FloatArray
    error: FloatArray
    floor: FloatArray
    kept: list[tuple[ComplexArray, FloatArray]]


def _clusters(at: ComplexArray, points: ComplexArray) -> list[npt.NDArray[np.intp]]:
    """The poles ``at`` of a fit of F over ``points`` in groups no wider
    than _RATIONAL_AGAIN of their modulus, or _CLUSTER_WIDTH of their
    distance to the points: a pole of order m comes out of the fit as m
    simple ones with large residues that cancel, about eps^(1/m) of that
    distance apart (what the samples see of it is a power of it).  A pole
    at the origin has no modulus to measure them by: 1/s^4 over [2, 20]
    came out as four poles 2.4e-5 from 0, its samples 0.1 away and more,
    and was not taken out; de Hoog served it at 47 samples, where F less
    the pole is served from 26, 3e-16 off."""
    groups: list[npt.NDArray[np.intp]] = []
    free = np.ones(at.size, dtype=bool)
    far = np.min(np.abs(at[:, None] - points[None, :]), axis=1) if points.size else np.zeros(at.size)
    for i in range(at.size):
        if free[i]:
            width = max(_RATIONAL_AGAIN * abs(at[i]), _CLUSTER_WIDTH * float(far[i]), _TINY)
            members = np.flatnonzero(free & (np.abs(at - at[i]) <= width))
            free[members] = False
            groups.append(members)
    return groups


def _laurent(fit: _Barycentric, centre: complex, radius: float, m: int) -> ComplexArray:
    """The coefficients c_1 .. c_m of the Laurent series of the rational
    ``fit`` about ``centre``, c_j = (1 / 2 pi i) oint r(s) (s - centre)^(j-1) ds
    over the circle of ``radius``, by the trapezoidal rule (geometric in
    the number of points for r analytic on an annulus about the circle):
    the residues of the fit's own simple poles in a cluster cancel to
    ~1e8 and are no measure of them, where this is."""
    u = radius * np.exp(2j * math.pi * np.arange(_LAURENT_POINTS) / _LAURENT_POINTS)
    r = _barycentric(fit, centre + u)
    out: ComplexArray = np.array([np.mean(r * u**j) for j in range(1, m + 1)])
    return out


def _centred(fit: _Barycentric, centre: complex, radius: float, m: int, spread: float) -> tuple[complex, ComplexArray]:
    """The pole of order m of the rational ``fit`` near ``centre`` (the mean
    of the simple poles that stand for it, ``spread`` apart at most), and
    the coefficients c_1 .. c_m+1 of the fit's Laurent series about it
    (_laurent, over the circle of ``radius``).

    About a point c off the pole p by d, A / (s - p)^m has the series
    A / (s - c)^m + m A d / (s - c)^(m+1) + ..., so c + c_(m+1) / (m c_m)
    is p to O(d^2).  About the mean, the series of m terms leaves out a
    pole of order m + 1 near the contour's nose, which its rule resolves
    badly: 1/s^3 over [2, 20], mean 3.9e-8 off the origin, left F less the
    pole a residual of 1 % of itself in Cauchy's test, which condemned it."""
    series = _laurent(fit, centre, radius, m + 1)
    for _ in range(_CENTRE_STEPS):
        if series[m - 1] == 0:
            break
        step = complex(series[m] / (m * series[m - 1]))
        if abs(step) > spread:
            break
        centre += step
        series = _laurent(fit, centre, radius, m + 1)
    return centre, series


def _taylor(times: FloatArray, n: int) -> FloatArray:
    """t^j / j! at the ``times``, j = 0 .. n-1, (n_t, n): the inverse of
    1 / (s - p)^(j+1) is t^j / j! e^{pt}."""
    out: FloatArray = times[:, None] ** np.arange(n)[None, :] / np.array([math.factorial(j) for j in range(n)])
    return out


def _peel(
    hyp: RangePlan,
    samples: _Samples,
    poles: list[tuple[ComplexArray, FloatArray]],
    residues: list[ComplexArray],
    times: FloatArray,
) -> Optional[_Peel]:
    """The poles right of the hyperbola's contour (_right_of), and those
    left of it near enough to slow its rule (_inside_strip), that a
    rational fit of F found (``poles`` and their ``residues``, from
    _fitted_poles), to be taken out of F, so that the contour leaves
    nothing out of what remains and its rule converges as designed (_Peel).
    None where no output has such poles, or where the fit from every other
    sample, in the same variable (s or sqrt(s)), does not find each simple
    one of them again (_RATIONAL_AGAIN): a fit's own poles, which stand for
    what no rational function of its degree holds, move.

    A pole of order m (a cluster of the fit's poles, _clusters) is taken out
    as its Laurent series about the pole p that the cluster's mean leads to
    (_centred), sum_j c_j / (s - p)^j, its part of f sum_j c_j t^(j-1) /
    (j-1)! e^{pt}, the c_j integrated from each fit (_laurent; a fit in s
    only).

    The error is what the two fits' poles p, p' and residues R, R' make
    differ, bounded term by term so that a crossing of the two sums does
    not hide it: e^{Re p t} (|R - R'| + |R| |p - p'| t), and for a pole of
    order m e^{Re p t} sum_j (|c_j - c'_j| + |c_j| |p - p'| t) t^(j-1) /
    (j-1)! with the first term left out, |c_(m+1)| t^m / m!.  (Without
    the drift of p, t cos 3t over [10, 100], from the double poles +-3i,
    was estimated below a third of its error at up to 14 of 40 times.)
    The fit from half the samples is the coarser, so this overstates the
    error of the fit over all of them (sin t over [1, 1000]: 4e-13 off
    where it says 4e-12).  The rounding
    of c_j e^{pt} grows with |p t|, the argument of the exponential, (1 +
    |p| t) eps e^{Re p t} |c_j| t^(j-1) / (j-1)!."""
    t_high = float(times.max())
    k = len(poles)
    out = _Peel([], [], np.zeros((times.size, k)), np.zeros((times.size, k)), np.zeros((times.size, k)), [])
    for c, ((at, size), res) in enumerate(zip(poles, residues)):
        groups = _clusters(at, samples.Z)
        centres = np.array([np.mean(at[g]) for g in groups], dtype=np.complex128)
        chosen: npt.NDArray[np.bool_] = np.zeros(centres.size, dtype=bool)
        if at.size:
            chosen = _right_of(hyp, centres, t_high) | _inside_strip(hyp, centres)
            # ...and a pole of higher order on the negative real axis too,
            # the edge of the strip, which slows the rule a further 2^(m-1)
            # with each halving of its step (_HIGH_ORDER_POWER), where the
            # fits are in s, whose Laurent series can be integrated
            if samples.fits.get(c) is not None and samples.half_rational(c)[2] is not None:
                multiple = np.array([g.size > 1 for g in groups])
                chosen |= multiple & _inside_strip(hyp, centres, edge=multiple)
        used = np.zeros(at.size, dtype=bool)
        taken_p, taken_c, again_p, again_c = [], [], [], []
        for g, centre, take in zip(groups, centres, chosen):
            if not take:
                continue
            used[g] = True
            if g.size == 1:
                p, R = at[g[0]], res[g[0]]
                half_p, half_R = samples.half_fit(c)
                if not np.isfinite(R) or half_p.size == 0:
                    return None
                j = int(np.argmin(np.abs(half_p - p)))
                if abs(half_p[j] - p) > _RATIONAL_AGAIN * abs(p):
                    return None
                taken_p.append(p)
                taken_c.append(np.array([R]))
                again_p.append(half_p[j])
                again_c.append(np.array([half_R[j]]))
                continue
            full, half = samples.fits.get(c), samples.half_rational(c)[2]
            others = np.abs(np.delete(at, g) - centre)
            spread = float(np.max(np.abs(at[g] - centre)))
            radius = _LAURENT_RADIUS * float(np.min(others, initial=1.0 + abs(centre)))
            if full is None or half is None or radius <= 10 * spread:
                return None
            m = g.size
            # each fit's pole where that fit puts it: how far they are
            # apart is the drift below, as for a simple pole
            pole, series = _centred(full, complex(centre), radius, m, spread)
            half_pole, half_series = _centred(half, pole, radius, m, spread)
            taken_p.append(pole)
            taken_c.append(series[:m])
            again_p.append(half_pole)
            again_c.append(half_series[:m])
            # the first term left out, as an error of its own
            out.error[:, c] += np.exp(pole.real * times) * abs(series[m]) * _taylor(times, m + 1)[:, m]
        if not taken_p:
            out.taken.append((_NO_POLES[0], np.zeros((0, 1), dtype=np.complex128)))
            out.again.append((_NO_POLES[0], np.zeros((0, 1), dtype=np.complex128)))
            out.kept.append((at, size))
            continue
        width = max(x.size for x in taken_c)
        P = np.array(taken_p, dtype=np.complex128)
        C = np.array([np.pad(x, (0, width - x.size)) for x in taken_c])
        P2 = np.array(again_p, dtype=np.complex128)
        C2 = np.array([np.pad(x, (0, width - x.size)) for x in again_c])
        out.taken.append((P, C))
        out.again.append((P2, C2))
        out.kept.append((at[~used], size[~used]))
        powers = _taylor(times, width)
        grow = np.exp(np.outer(times, P.real))
        out.part[:, c] = np.real(np.einsum("tp,tj,pj->t", np.exp(np.outer(times, P)), powers, C))
        # |c_j| t^(j-1) / (j-1)! e^{Re p t} per time and pole: the drift of
        # p moves each term by t times that, and its rounding is eps times it
        rounding = np.einsum("tp,tj,pj->tp", grow, powers, np.abs(C))
        drift = np.abs(P - P2)
        out.error[:, c] += np.einsum("tp,tj,pj->t", grow, powers, np.abs(C - C2)) + times * (rounding @ drift)
        out.floor[:, c] = _EPS * (rounding.sum(axis=1) + times * (rounding @ np.abs(P)))
    if all(p.size == 0 for p, _ in out.taken):
        return None
    return out


def _short_of(plan: RangePlan, taken: list[_Poles]) -> npt.NDArray[np.bool_]:
    """The times of the de Hoog ``plan`` whose group's band does not
    resolve (_RESOLVED) every pole ``taken`` (_peel)."""
    out = np.zeros(plan._flat.size, dtype=bool)
    height = max((float(np.max(np.abs(p.imag))) for p, _ in taken if p.size), default=0.0)
    for group, members in zip(_groups(plan), plan._members):
        out[members] = height > _RESOLVED * 2 * group.M * math.pi / group.T
    return out


def _pole_values(points: ComplexArray, taken: list[_Poles], sizes: bool = False) -> ComplexArray:
    """sum_p sum_j c_pj / (s - p)^j over the poles ``taken`` (_peel) of each
    output, at the ``points``, (m, k); with ``sizes``, the sum of the
    terms' moduli."""
    out = np.zeros((points.size, len(taken)), dtype=np.complex128)
    for c, (p, C) in enumerate(taken):
        if p.size == 0:
            continue
        kernel = 1.0 / (points[:, None] - p[None, :])
        power = kernel.copy()
        for j in range(C.shape[1]):
            out[:, c] += np.abs(power) @ np.abs(C[:, j]) if sizes else power @ C[:, j]
            power = power * kernel
    return out


# Poles of F that slow the hyperbola's rule beyond its design lie this far
# inside its strip at most (_slowed).
_STRIP_INSIDE = 0.9


def _slowed(hyp: RangePlan, poles: list[tuple[ComplexArray, FloatArray]], times: FloatArray) -> FloatArray:
    """The error of the hyperbola's rule that the ``poles`` (_fitted_poles)
    left of its contour make at each of the ``times``, (n, k).

    The rule is the trapezoidal rule of step h in the contour's parameter
    u, s = z(u); a simple pole p of F, residue R, at u_p off the real axis
    adds to its error e^{pt} R / (e^{2 pi |Im u_p| / h} - 1) (the
    integrand's residue at u_p is e^{pt} R / (2 pi i), whatever z'(u_p)),
    which the nested rule on every other node does not see where the pole
    is near: the design takes F's singularities to lie on the negative real
    axis, and a pair near the contour slows it.  Poles -2.13 +- 2.2i beside
    1/sqrt(s) over [0.9, 4.7] at rtol 1e-7 left the rule 1.9e-5 max|f| off
    with an estimate of 9e-8; this term says 3e-5.  Over seven such random
    rational transforms it was 1 to 2.6 times the error."""
    p = hyp.parameters
    assert isinstance(p, HyperbolaParameters)
    out = np.zeros((times.size, len(poles)))
    for c, (at, size) in enumerate(poles):
        if at.size == 0:
            continue
        left = _inside_strip(hyp, at)
        if not left.any():
            continue
        with np.errstate(invalid="ignore"):
            depth = -_preimage(at, p, hyp.sigma).imag
        with np.errstate(over="ignore"):
            gain = 1.0 / np.expm1(2.0 * math.pi * -depth[left] / p.h)
        out[:, c] = np.exp(np.outer(times, at.real[left])) @ (size[left] * gain)
    return out


def _inside_strip(
    hyp: RangePlan, at: ComplexArray, edge: Optional[npt.NDArray[np.bool_]] = None
) -> npt.NDArray[np.bool_]:
    """Which of the poles ``at`` lie left of the hyperbola's contour and
    inside the strip of its rule, near enough to slow it (_slowed).  Poles
    on the negative real axis lie on the edge of the strip, at the distance
    pi/2 - alpha the design allows for; the nested rule sees what they
    make, and a fit splits a double pole there into simple ones with large
    residues of opposite signs.  Those marked ``edge`` count on the edge
    too."""
    p = hyp.parameters
    assert isinstance(p, HyperbolaParameters)
    with np.errstate(invalid="ignore"):
        depth = -_preimage(at, p, hyp.sigma).imag
    reach = np.where(edge, 1.0 + 1e-6, _STRIP_INSIDE) if edge is not None else _STRIP_INSIDE
    inside: npt.NDArray[np.bool_] = (depth < 0.0) & (-depth < reach * (math.pi / 2 - p.alpha))
    return inside


def _explained(unexplained: float, sensitivity: float, condemn: float) -> bool:
    """Whether Cauchy's test (_cauchy_residual: what the rule's known errors
    leave ``unexplained`` at any order, and the ``sensitivity`` of the test)
    says its raw residual is the doubt of those corrections, not a
    singularity: they explain it everywhere, in a test that would have seen
    a residual that condemns (``condemn``)."""
    return unexplained == 0.0 and sensitivity <= condemn


def _cauchy_bound(residual: float, unexplained: float, power: FloatArray) -> float:
    """What Cauchy's test (_cauchy_residual: its ``residual`` and the part
    of it ``unexplained`` by the rule's known errors) says of the
    hyperbola's error relative to max|f|, for F decaying along the arm like
    |s|^-``power``.

    Above what a right contour leaves, the residual is about the
    hyperbola's error relative to max|f| (a pole near the contour slows its
    rule, and its nested estimate misses it); so, at any size, is the part
    of it that the rule's known errors do not explain (measured over the
    accuracy script's 809 hyperbola cases: 0.3 to 3 times the error where
    it stood out, never above both three times the error and rtol), but
    for poles of high order (_HIGH_ORDER_POWER)."""
    high_order = bool(np.any(power > _HIGH_ORDER_POWER))
    unexplained_error = unexplained * (_HIGH_ORDER_FACTOR if high_order else 1.0)
    return max(residual / _AGREE if residual > _CAUCHY_FLOOR else 0.0, unexplained_error)


def _steepening(nodes: ComplexArray, values: ComplexArray, delay: FloatArray) -> FloatArray:
    """Per output, how much the power nu of |F| ~ |s|^-nu over the last
    three nodes of the hyperbola's arm exceeds nu over the three before
    (F's ``delay`` taken out): F still steepening there has not reached its
    asymptotic decay on the arm (Si(t) over [20, 200] at rtol 1e-4: 1.12
    to 1.36, its arm ending at |s| = 0.73 below the branch points +-i;
    sin t over [2, 20]: 1.84 to 1.97; 0 where the arm is short or a value
    is 0)."""
    out = np.zeros(values.shape[1])
    if nodes.size < 6:
        return out
    with np.errstate(divide="ignore"):
        logs = np.log(np.abs(values[-6:])) + np.outer(nodes[-6:].real, delay)
    x = np.log(np.abs(nodes[-6:]))
    for c in range(values.shape[1]):
        if np.all(np.isfinite(logs[:, c])):
            before = -np.polyfit(x[:3], logs[:3, c], 1)[0]
            after = -np.polyfit(x[3:], logs[3:, c], 1)[0]
            out[c] = after - before
    return out


def _far_power(points: ComplexArray, values: ComplexArray, delay: FloatArray) -> FloatArray:
    """The power nu of F's decay |F| ~ |s|^-nu, the steepest between
    neighbours of the real ``points`` (far_points), per output, F's
    ``delay`` e^{-as} taken out;
    at most _FAR_POWER_MAX (e^{-sqrt s} decays faster than any power), and
    0, unknown, where a value is not finite or is 0."""
    with np.errstate(divide="ignore", invalid="ignore"):
        logs = np.log(np.abs(values)) + np.outer(points.real, delay)
        nu = -np.diff(logs, axis=0) / np.diff(np.log(np.abs(points)))[:, None]
    out: FloatArray = np.max(np.where(np.isfinite(nu), np.clip(nu, 0.0, _FAR_POWER_MAX), 0.0), axis=0)
    return out


def _preimage(points: ComplexArray, p: HyperbolaParameters, sigma: float) -> ComplexArray:
    """The parameter u of the hyperbola z(u) = sigma + mu (1 + sin(i u -
    alpha)) at each of the ``points``, u = -i (arcsin((s - sigma)/mu - 1) +
    alpha): real on the contour, -Im u > 0 right of it (in the strip up to
    alpha, on its lower edge)."""
    out: ComplexArray = np.asarray(-1j * (np.arcsin((points - sigma) / p.mu - 1) + p.alpha), dtype=np.complex128)
    return out


def _delay_basis(nodes: ComplexArray) -> FloatArray:
    """The columns -Re s, -ln|s| and 1 at the ``nodes``, over which ln|F| =
    -a Re s - nu ln|s| + c is fitted (_arm_fit)."""
    out: FloatArray = np.stack([-nodes.real, -np.log(np.abs(nodes)), np.ones(nodes.size)], axis=1)
    return out


def _arm_fit(nodes: ComplexArray, values: ComplexArray) -> tuple[FloatArray, FloatArray]:
    """The delay a of F = e^{-as} R(s), per output (0 where there is none),
    and the power nu of R's decay, from F's values at the last
    _DELAY_NODES nodes of the hyperbola's arm: ln|F| = -a Re s - nu ln|s| +
    c there for R like a power of s.  A fitted a counts only where e^{-as}
    changes |F| by more than e along the arm (on a smooth F the fit gives
    |a| Re s_N of 0.04 or less), turns F's phase as it should
    (_DELAY_PHASE) and leaves an R that does not grow (_DELAY_GROWTH);
    elsewhere nu is fitted without it.  nu is 0 where unknown."""
    m = min(_DELAY_NODES, nodes.size)
    end = nodes[-m:]
    basis = _delay_basis(end)
    out = np.zeros(values.shape[1])
    power = np.zeros(values.shape[1])
    with np.errstate(divide="ignore"):
        logs = np.log(np.abs(values[-m:]))
    for c in range(values.shape[1]):
        if not np.all(np.isfinite(logs[:, c])):
            continue
        coef = np.linalg.lstsq(basis, logs[:, c], rcond=None)[0]
        reach = coef[0] * abs(float(end[-1].real))
        if reach > 1.0 and coef[1] < -_DELAY_GROWTH:
            reach = 0.0
        if reach > 1.0:
            # arg F - (-a Im s - nu arg s), less its circular mean c
            stray = np.exp(1j * (np.angle(values[-m:, c]) + coef[0] * end.imag + coef[1] * np.angle(end)))
            stray = stray / np.mean(stray)
            if not float(np.max(np.abs(np.angle(stray)))) <= _DELAY_PHASE:  # NaN: phases all apart
                reach = 0.0
        if reach > 1.0 and nodes.size >= 2 * m:
            # e^{-as} turns |F| up along the whole arm, not just at its end:
            # the nodes before these must fit a growth of their own.  A pole
            # that the arm's end approaches raises |F| there alone.
            before = nodes[-2 * m : -m]
            with np.errstate(divide="ignore"):
                earlier = np.log(np.abs(values[-2 * m : -m, c]))
            if np.all(np.isfinite(earlier)):
                a_before = np.linalg.lstsq(_delay_basis(before), earlier, rcond=None)[0][0]
                if not 0.0 < a_before <= _DELAY_STEEPER * coef[0]:
                    reach = 0.0
        if reach > 1.0:
            out[c], power[c] = coef[0], coef[1]
        elif reach >= -10.0:
            power[c] = np.linalg.lstsq(basis[:, 1:], logs[:, c], rcond=None)[0][0]
        # (F that grows like e^{|a| s} along the arm, as 1/(s(1 + e^-s))
        # does by e^300 over [0.05, 0.5], has no power to speak of: nu stays
        # 0, unknown.  A power of s alone, slowly reached, fits |a| Re s_N
        # of 1.5 at most: ln(1 + 1/s^2) over [10, 100].)
    return out, power


# F counts as C e^{-c/s} s^-nu (_origin_fit) where that form reproduces
# ln|F| at every sample of the first call to within this.
_ORIGIN_FIT = 1e-8


def _origin_fit(points: ComplexArray, values: ComplexArray) -> FloatArray:
    """Per output, c > 0 and nu of F = C e^{-c/s} s^-nu, (k, 2), where
    ln|F| = -c Re(1/s) - nu ln|s| + ln|C| holds at every one of the
    ``points`` to _ORIGIN_FIT and e^{-c Re(1/s)} changes |F| by more than e
    over them; 0 elsewhere.  |F| fixes such an F but for a constant phase
    (ln F less the form is analytic with a constant real part), so it has
    no singularity but the origin -- the essential one of e^{-1/s}/s, whose
    f is J0(2 sqrt t), and of e^{-1/s} s^-1/2, cos(2 sqrt t) / sqrt(pi t)."""
    out = np.zeros((values.shape[1], 2))
    with np.errstate(divide="ignore", invalid="ignore"):
        logs = np.log(np.abs(values))
    # an output that is zero, infinite or NaN anywhere has no such form
    usable = np.flatnonzero(np.all(np.isfinite(logs), axis=0))
    if usable.size == 0:
        return out
    inverse = np.real(1.0 / points)
    basis = np.stack([-inverse, -np.log(np.abs(points)), np.ones(points.size)], axis=1)
    coef = np.linalg.lstsq(basis, logs[:, usable], rcond=None)[0]  # one solve for every output
    misfit = np.max(np.abs(basis @ coef - logs[:, usable]), axis=0)
    form = (coef[0] > 0.0) & (coef[0] * float(np.ptp(inverse)) > 1.0) & (misfit <= _ORIGIN_FIT)
    out[usable[form]] = coef[:2, form].T
    return out


def _cauchy_misfit(
    nodes: ComplexArray,
    weights: ComplexArray,
    values: ComplexArray,
    points: ComplexArray,
    at_points: ComplexArray,
    strip: Optional[tuple[ComplexArray, float]] = None,
    reference: Optional[tuple[ComplexArray, ComplexArray]] = None,
    geometric: bool = True,
    precision: float = 1.0,
) -> tuple[float, float, float]:
    """The largest relative residual of Cauchy's formula for F's divided
    differences over each row of ``points`` (windows, order), F's values
    there being ``at_points`` (windows, order, k), against the integral over
    a contour given by the upper half of a trapezoidal rule: ``nodes``,
    ``weights`` (the whole rule's h z'(u_k) / pi, halved at k = 0) and F's
    ``values`` (m, k) there, the lower half by F(conj s) = conj F(s); in a
    window where the known errors below explain it, no more than what they
    leave and what they leave uncertain.

    Second, the largest residual left once the rule's known errors are
    removed, counted only where it exceeds three times what those
    corrections leave uncertain (0 elsewhere); third, the least such
    residual that would stand out, in the best window (the largest over
    F's outputs):

    - the kernel's simple pole at a_j, in the strip of the rule's parameter
      u at the point ``strip[0]`` (its preimage, below the real axis; the
      step is ``strip[1]``), with residue c_j = F(a_j) / prod_{l != j}
      (a_j - a_l) in u: the rule h sum_k g(kh) exceeds the integral by
      -2 pi i c_j / (e^{2 pi i u_j / h} - 1) (from sum_k 1/(x - k) = pi
      cot(pi x)); left in, it is the residual of a right contour at
      samples near it;
    - the terms beyond the last node u_N, on each half: for F decaying like
      a power of s the terms fall geometrically in u, by the ratio q of the
      last two, and the tail is the last term times q / (1 - q), uncertain
      by how far q moves from the two terms before (_TAIL_MOVE, _TAIL_SHARE).
      Where F is ``geometric`` no longer (a delay fitted on the arm, where
      F e^{as} is the part tested and its fitted a is not exact), q is the
      ratio of the moduli and the tail its own uncertainty.  Rounding adds
      100 eps times the sum's absolute terms and the divided difference's
      (which cancel).

    Without ``strip`` (a contour whose samples lie far from the points) the
    kernel's poles are not corrected for.  With ``reference`` (F's values
    at the nodes and the points, where ``values`` and ``at_points`` are a
    part of F's) the first residual is relative to F's divided differences
    and sums where those are the larger, and the rounding of F's values
    (``precision`` times eps: F_rtol, complex64) joins what the corrections
    leave uncertain."""
    order = points.shape[1]
    kernel_up = 1.0 / np.prod(nodes[None, None, :] - points[:, :, None], axis=1)  # (windows, m)
    kernel_dn = 1.0 / np.prod(np.conj(nodes)[None, None, :] - points[:, :, None], axis=1)
    # 1 / prod_{l != j} (a_j - a_l), (windows, order)
    apart = points[:, :, None] - points[:, None, :]
    apart[:, np.arange(order), np.arange(order)] = 1.0
    spread = 1.0 / np.prod(apart, axis=2)
    known: ComplexArray = np.zeros(points.shape, dtype=np.complex128)
    if strip is not None:
        preimage, h = strip
        with np.errstate(over="ignore"):
            known = np.asarray(1.0 / (np.exp(2j * math.pi * preimage / h) - 1.0), dtype=np.complex128)
    def divided(at: ComplexArray) -> ComplexArray:
        dd = at.astype(np.complex128)
        for j in range(1, order):
            dd[:, j:] = (dd[:, j:] - dd[:, j - 1 : -1]) / (points[:, j:] - points[:, :-j])
        out: ComplexArray = dd[:, -1]
        return out

    def sums(v: ComplexArray) -> tuple[ComplexArray, ComplexArray]:
        G = weights * v
        return kernel_up * G[None, :], -kernel_dn * np.conj(G)[None, :]

    worst = rest = sensitivity = 0.0
    for c in range(values.shape[1]):
        up, dn = sums(values[:, c])
        predicted = -(up.sum(axis=1) + dn.sum(axis=1)) / 2j
        exact = divided(at_points[:, :, c])
        size = 0.5 * (np.abs(up).sum(axis=1) + np.abs(dn).sum(axis=1))
        own = np.maximum(np.abs(exact), size)
        norm = own
        # the rounding of F's values, which a part of F carries at F's scale
        rounded = np.zeros(points.shape[0])
        if reference is not None:
            ref_up, ref_dn = sums(reference[0][:, c])
            ref_size = 0.5 * (np.abs(ref_up).sum(axis=1) + np.abs(ref_dn).sum(axis=1))
            norm = np.maximum(own, np.maximum(np.abs(divided(reference[1][:, :, c])), ref_size))
            rounded = 100 * _EPS * precision * (np.abs(reference[1][:, :, c] * spread).sum(axis=1) + ref_size)
        miss = np.abs(predicted - exact)
        with np.errstate(divide="ignore", invalid="ignore"):
            r = miss / norm
        # 0/0 is a column of F that is zero there: nothing is missed; any
        # other NaN is a sum that overflowed, which confirms nothing.
        r = np.where(np.isnan(r), np.where(miss == 0, 0.0, np.inf), r)

        terms = at_points[:, :, c] * spread  # c_j, summing to the divided difference
        corrected = predicted - (terms * known).sum(axis=1)
        doubt = 100 * _EPS * (np.abs(terms).sum(axis=1) + size) + rounded
        for half in (up, dn):
            with np.errstate(divide="ignore", invalid="ignore"):
                ratio = np.minimum(np.abs(half[:, -1]) / np.abs(half[:, -2]), 0.9)
                q = half[:, -1] / half[:, -2]
                q_before = half[:, -2] / half[:, -3]
            ratio = np.where(np.isfinite(ratio), ratio, 0.9)
            tail = half[:, -1] * (ratio / (1.0 - ratio)) / 2j
            tail_doubt = np.abs(tail)
            if geometric:
                # Terms that fall geometrically in u, by the complex ratio q
                # of the last two (the arm turns their phase too), leave
                # the tail q / (1 - q) times the last; it is as uncertain as
                # q still moves, which the ratio of the two before shows.
                # Over the accuracy script's right contours, where the tail
                # ruled the residual, this tail was within 7 % of the sum's
                # at 90 % of the windows, and its error within twice that
                # move at 95 %.  (The modulus's tail, doubted at its own
                # size, left F falling like |s|^-1/2 a residual of 1e-4
                # over [0.5, 15], which condemned its right contour.)
                fine = np.isfinite(q) & np.isfinite(q_before) & (np.abs(q) <= 0.9) & (np.abs(q_before) <= 0.9)
                q = np.where(fine, q, 0.0)
                q_before = np.where(fine, q_before, 0.0)
                geometric_tail = half[:, -1] * (q / (1.0 - q)) / 2j
                moved = np.abs(geometric_tail - half[:, -1] * (q_before / (1.0 - q_before)) / 2j)
                tail = np.where(fine, geometric_tail, tail)
                tail_doubt = np.where(fine, _TAIL_MOVE * moved + _TAIL_SHARE * np.abs(geometric_tail), tail_doubt)
            corrected = corrected - tail
            doubt = doubt + tail_doubt
        left = np.abs(corrected - exact)
        # A residual that the known errors explain, to within what they
        # leave uncertain, holds no more of a singularity than what is left
        # and that uncertainty.  (Not for a part of F, whose sums cancel F's
        # rounding and the fit's misses: the residual of F less its poles
        # stays the bound it was.)
        bounded = r
        if reference is None:
            with np.errstate(divide="ignore", invalid="ignore"):
                bounded = np.minimum(r, (left + doubt) / norm)
            bounded = np.where(np.isnan(bounded), r, bounded)
        worst = max(worst, float(np.max(bounded)))
        # What stands out of F's rounding is the part's own error, relative
        # to the part's size, as the error of its inversion is.
        with np.errstate(divide="ignore", invalid="ignore"):
            stands_out = np.where(left > 3 * doubt, left / own, 0.0)
            least = 3 * doubt / own
        stands_out = np.where(np.isfinite(stands_out), stands_out, 0.0)
        rest = max(rest, float(np.max(stands_out)))
        # the least residual that would have stood out, in the best window
        sensitivity = max(sensitivity, float(np.min(np.where(np.isfinite(least), least, np.inf))))
    return worst, rest, sensitivity


def _line_probe_points(group: DeHoogGroup) -> ComplexArray:
    """Where F is sampled to test de Hoog's line of ``group`` by Cauchy's
    formula: _CAUCHY_ORDER real points 10/T to 16/T right of the line, near
    enough to its samples (k pi / T up to 2M pi / T) for the line's rule to
    hold, and far enough from it (the rule's error from the kernel's poles
    falls like e^{-2 T distance}, here e^{-20})."""
    return (group.gamma + (10.0 + 2.0 * np.arange(_CAUCHY_ORDER)) / group.T).astype(np.complex128)


def _line_misfit(group: DeHoogGroup, values: ComplexArray, probe: ComplexArray) -> float:
    """Cauchy's test of the line Re s = gamma of ``group`` (F's ``values``
    at its 2M + 1 samples), with F's values ``probe`` at _line_probe_points:
    a singularity right of the line -- which de Hoog's inversion misses, as
    the hyperbola does one right of its contour -- shows in the residual."""
    width = 2 * group.M + 1
    nodes = np.asarray(group.gamma + 1j * np.arange(width) * (math.pi / group.T), dtype=np.complex128)
    weights = np.full(width, 1j / group.T, dtype=np.complex128)  # h z' / pi, h = pi / T, z' = i
    weights[0] *= 0.5
    points = _line_probe_points(group)[None, :]
    return _cauchy_misfit(nodes, weights, values, points, probe[None, :, :])[0]


def _hyperbola_tail(
    plan: RangePlan, values: ComplexArray, delay: Optional[FloatArray] = None, power: Optional[FloatArray] = None
) -> FloatArray:
    """What the hyperbola's sum leaves out past its last node, and what its
    last term says of the rule's other errors, per time and output.

    The contour balances its truncation at t_min against the discretisation
    on the upper side of its strip (hyperbola_parameters), so for F of the
    kind it is made for the last term |e^{s_N t} G_N| stands for both: the
    nested rule's contraction of the upper side's error fell 14 times short
    for 1/(s + 1) alone at t = 3, rtol 1e-8, and the last term covered it.

    Where F rises along the arm, from a delay e^{-as} (``delay``, the fitted
    a per output, or a rise too short to fit one, ``power`` < 0 in F ~
    s^-power), the last term is inflated by e^{a |Re s_N|} and the
    discretisation is not: there it stands for the truncation alone (and,
    for a fitted delay, for the discretisation deflated by that factor).
    Along the arm the terms fall at least geometrically (faster where
    e^{s t} rules them, as Re s falls ever faster in u): by the larger ratio
    q of the moduli of the last three, those past the last sum to at most
    q / (1 - q) of it, and just past a delay, where q nears 1, to the last
    term itself.  Charged the whole last term, e^{-2s}/(s + 1) at t = 10,
    the bottom of [10, 100], was estimated 30 times over its error (q = 0.06
    there) and sent on to de Hoog's groups; the step e^{-s}/s over [2, 20]
    at rtol 1e-10 was sent on to a de Hoog range 13 rtol off."""
    last: FloatArray = np.abs(values[-1] * plan._weights[-1])[None, :] * np.exp(plan.points[-1].real * plan._flat)[
        :, None
    ]
    if plan.points.size < 3 or delay is None or power is None:
        return last
    undelayed = np.exp(np.maximum(delay, 0.0) * min(plan.points[-1].real, 0.0))
    # what the last term stands for beyond the truncation
    design = np.where(delay > 0.0, undelayed, np.where(power < 0.0, 0.0, 1.0))
    if np.all(design == 1.0):
        return last
    # ln|term| of the last three nodes, per time and output, kept in logs so
    # that a far node's e^{Re s t} cannot overflow or vanish first
    with np.errstate(divide="ignore"):
        log_g = np.log(np.abs(values[-3:] * plan._weights[-3:, None]))[None, :, :] + (
            plan._flat[:, None] * plan.points[-3:].real[None, :]
        )[:, :, None]
    with np.errstate(invalid="ignore"):
        log_q = np.maximum(log_g[:, 2] - log_g[:, 1], log_g[:, 1] - log_g[:, 0])
    # 0/0 (two zero terms) and inf - inf say nothing of the fall: q = 1
    q = np.exp(np.minimum(np.where(np.isnan(log_q), 0.0, log_q), 0.0))
    falling = np.where(q < 0.5, q / (1.0 - q), 1.0)
    out: FloatArray = last * np.maximum(falling, design[None, :])
    return out


def _hyperbola_estimate(
    times: FloatArray,
    nested: FloatArray,
    floor: FloatArray,
    alpha: float,
    h: float,
    mu: float,
    sigma: float,
    designed: bool = False,
    precision: float = 1.0,
    origin: Optional[FloatArray] = None,
) -> FloatArray:
    """The error of the rule with step h at each time, from its distance D to
    the nested rule with step 2h.

    D is the sum of the nested rule's two discretisation errors, and halving
    the step contracts each by its own factor: the upper side's by
    rho_u = e^{-(pi^2 - 2 pi alpha)/(2h)}, the lower side's by the far
    smaller rho_l = e^{-pi alpha/h}.  The lower side of the strip maps onto
    the line Re s = mu, where |e^{st}| = e^{mu t}: its error grows like
    e^{mu t} and rules D at the top of a range.  The upper side maps onto the
    negative real axis, where |e^{st}| <= 1 falls with t: its error (relative
    to e^{sigma t} on a contour shifted by sigma) does not grow with t, so at
    a time t it is at most the smallest D, so scaled, at the times up to t.
    Charging rho_u on all of D instead overstates the error at the top of a
    decade up to a millionfold.  ``precision`` scales the rounding floor
    (``floor``, eps sum|terms|) to the rounding of F's values.

    The contour's map z(u) is critical where it meets sigma, at the corner
    of the upper side (z' = 0 there): a pole of order m of F at s = sigma
    (``origin``, per output) is one of order 2m - 1 of the integrand in u,
    whose error carries (2 pi / h)^(2m - 2) and contracts 4^(m - 1) times
    less when the step is halved (s^-3 alone at t = 0.03: 14 rho_u), of
    which _NESTED_MARGIN already allows for a part: without it the
    estimate of s^-3 + 3/(s + 0.4) at t = 0.1, rtol 1e-4, came out at 0.19
    times its error."""
    pi = math.pi
    rho_u = math.exp(-(pi * pi - 2 * pi * alpha) / (2 * h))
    slowed: FloatArray | float = 1.0
    if origin is not None:
        slowed = np.maximum(4.0 ** np.maximum(origin - 1.0, 0.0) / _NESTED_MARGIN, 1.0)
    rho_l = math.exp(-pi * alpha / h)
    d = _envelope(times, nested)
    ascending = times.size < 2 or bool(np.all(times[1:] >= times[:-1]))
    order = np.arange(times.size) if ascending else np.argsort(times, kind="stable")
    unshift = np.exp(-sigma * times)[:, None] if sigma != 0.0 else np.ones((times.size, 1))
    upper = np.empty_like(d)
    upper[order] = np.minimum.accumulate((d * unshift)[order], axis=0)
    upper = np.minimum(d, upper / unshift)
    size = floor / _EPS
    # A convergence slower than the contour was designed for (a pole inside
    # the strip, near the contour, as the poles +-i of sin t over a short
    # range; F large near the contour, as e^{-1/s} near 0) breaks the factors
    # rho but not the squaring: err(h) ~ err(2h)^2 / A, where A is the size
    # of the sum, times e^{mu t} on the lower side of the strip (its terms
    # carry e^{mu t}).
    # The squaring overstates the error tenfold where the rule converges as
    # designed (1/s^2, s^-1.5): a caller that knows it does says so.
    if designed:
        squared = np.zeros_like(d)
    else:
        lower = np.exp(mu * times)[:, None]
        with np.errstate(divide="ignore", invalid="ignore"):
            squared = np.where(size > 0, np.maximum(upper * upper, nested * nested / lower) / size, 0.0)
    nested_error = _NESTED_MARGIN * (rho_u * slowed * upper + rho_l * d)
    out: FloatArray = np.maximum(nested_error, squared) + _FLOORS * precision * floor
    return out


# |F| rising by this factor past the lowest third of a de Hoog group's band
# (a local maximum there, or a rise to the band's top) tells a singularity
# the group does not resolve, even where F near the origin is larger:
# 1/(s(s^2+1)) rises 1.9-fold toward +-i above the band of [10, 100] at
# rtol 1e-6 (the range was 0.5 off with an estimate of 1.5e-7), and
# 1.24-fold to its peak at 0.45 of the band of narrow groups over [41, 79]
# (1.4e-6 off, estimated 6e-9).
_RISE = 1.1

# A zero of F at the origin, of order 1 to _ZERO_ORDER_MAX, shows as the
# slope of ln|F| against ln|s| within _ZERO_SLACK of that order.
_ZERO_ORDER_MAX = 3
_ZERO_SLACK = 0.25

# de Hoog's smallest order for a range that serves (dehoog_order's floor).
_SERVING_M = 10


def _unresolved_bands(
    plan: RangePlan,
    values: ComplexArray,
    f: FloatArray,
    e: FloatArray,
    delayed: npt.NDArray[np.bool_],
    origin: Optional[FloatArray] = None,
) -> FloatArray:
    """Distrust the groups whose samples have not reached the spectrum of F
    (_unresolved, with ``delayed`` and ``origin`` per output): their
    estimate is infinite, which sends the times on to narrower groups of
    higher order, or flags them."""
    layout = _groups(plan)
    starts = _group_starts(plan)
    times = plan._flat
    verdicts = _unresolved(
        layout, [values[starts[i] : starts[i + 1]] for i in range(len(layout))], delayed=delayed, origin=origin
    )
    for group, late in zip(layout, verdicts):
        if late.any():
            members = (times >= group.t_low) & (times <= group.t_high)
            e[np.ix_(members, late)] = np.inf
    return e


def _unresolved(
    groups: tuple[DeHoogGroup, ...] | list[DeHoogGroup],
    blocks: list[ComplexArray],
    failing: Optional[list[npt.NDArray[np.bool_]]] = None,
    delayed: Optional[npt.NDArray[np.bool_]] = None,
    origin: Optional[FloatArray] = None,
) -> list[npt.NDArray[np.bool_]]:
    """Per group (F's values ``blocks[i]`` at its samples), per output of F:
    whether its band leaves a singularity of F unresolved, or (``failing``,
    per group and output, when given) it is known not to resolve F.
    ``delayed``, per output when known, marks F with a delay e^{-as}.

    A group samples F at gamma + i k pi / T up to k = 2M.  Where |F| peaks
    beyond the lowest third of those frequencies, a singularity near the
    imaginary axis lies too near the edge of the band for the continued
    fraction to resolve (sin t up to t = 100 wants k pi / T past 1 with room
    to spare; J0 over [50, 100] measured 3e-2 off with its peak at 3/4 of the
    band, sin(t)/t over [40, 80] 5e-3 off with its peak at 0.45 of it, both
    with convergents agreeing to 1e-9, while sin t over [2, 20] with its peak
    at 0.32 was right): its convergents agree on a value that leaves the
    singularity out.

    A later group whose band reaches no higher leaves out at least as much,
    whether or not its own |F| shows it: the square wave 1/(s(1 + e^-s))
    over [32, 64], whose band ends below the first pole i pi, has a |F|
    that falls along it and convergents agreeing to 1e-13 on 0.5, the mean
    of the wave, as does its lower neighbour over [16, 32], whose band holds
    i pi unresolved.

    F = C e^{-c/s} s^-nu (``origin``, per output, from _origin_fit) has no
    singularity but the origin, and |F| along a line rises from e^{-c/gamma}
    to a peak near |s| = sqrt(2 c gamma / nu), wherever that falls in the
    band: such an output is resolved by a serving order wherever F /
    (e^{-c/s} s^-nu) is the same constant over the band as well.
    (e^{-1/s}/s over [10, 100], J0(2 sqrt t), peaks at 10 of its 20
    frequencies, and every time went to narrow groups that peaked as well:
    158 samples and 16 times flagged, where the range of 21 was 6e-8 off.)"""
    verdicts: list[npt.NDArray[np.bool_]] = []
    for group, values in zip(groups, blocks):
        width = 2 * group.M + 1
        scaled = values[:width]
        s = group.gamma + 1j * np.arange(width) * (math.pi / group.T)
        if group.M < _SERVING_M:
            scaled = scaled / s[:, None] ** _zero_order(group, values)[None, :]
        clear = np.zeros(values.shape[1], dtype=bool)
        # (not for a check's few terms, which resolve no such peak: e^{-1/s}/s
        # over [10, 100] at order 4 came back 1e4 max|f| off, estimated 14)
        if (
            origin is not None
            and origin.shape[0] == values.shape[1]
            and bool(np.any(origin[:, 0] > 0.0))
            and group.M >= _SERVING_M
        ):
            with np.errstate(over="ignore", invalid="ignore", divide="ignore"):
                model = np.exp(-origin[None, :, 0] / s[:, None] - origin[None, :, 1] * np.log(s)[:, None])
                ratio = values[:width] / model
                clear = (origin[:, 0] > 0.0) & np.all(np.abs(ratio / ratio[:1] - 1.0) <= _ORIGIN_FIT, axis=0)
        block = np.abs(scaled[1:])
        # A serving order resolves a peak in the lowest third of its band
        # only; a check of a few terms is held to half of its band, as its
        # band rarely reaches past the first oscillation.
        cut = (width - 1) // 3 if group.M >= _SERVING_M else (width - 1) // 2
        late = np.argmax(block, axis=0) >= cut
        # A larger |F| near the origin (1/s of 1 - cos t) hides a peak beyond
        # the cut from that test: |F| rising again anywhere above the cut
        # tells it, even a rise smaller than |F| at the cut (the square wave
        # over [8, 10] falls from its pole at i pi, below the cut, and rises
        # again toward 3 i pi, above the band).  |F| of a resolved transform
        # falls past its peaks.
        tail = block[cut:]
        late |= np.any(tail > _RISE * np.minimum.accumulate(tail, axis=0), axis=0)
        # A singularity of F near the line at the band's top, too weak for
        # |F| to peak there (the logarithmic branch points +-i of
        # ln(1 + 1/s^2) and atan(1/s)/s), still makes F change ever faster
        # toward it: |F_k+1 - F_k| rises above the cut, where for F resolved
        # it falls.  (atan(1/s)/s over [10, 60] at rtol 1e-4, whose band of
        # order 10 ends at 1.05 i, came back 5e-2 off, estimated 5e-5.)
        # Not where F mixes a delayed part with one that is not: their
        # phases, e^{-i a k pi / T} apart, beat along the band.
        steps = np.abs(np.diff(scaled, axis=0))[cut:]
        rising = np.any(steps > _RISE * np.minimum.accumulate(steps, axis=0), axis=0)
        if delayed is not None:
            rising &= ~delayed
        late |= rising
        verdicts.append(late & ~clear)
    if failing is not None:
        verdicts = [v | bad for v, bad in zip(verdicts, failing)]
    tops = [g.M / g.T for g in groups]
    for i, group in enumerate(groups):
        if group.M < _SERVING_M:
            continue  # the check's few terms are held to their own band
        for j in range(i):
            if groups[j].M >= _SERVING_M and groups[j].T < group.T and tops[i] <= tops[j]:
                verdicts[i] = verdicts[i] | verdicts[j]
    return verdicts


def _zero_order(group: DeHoogGroup, values: ComplexArray) -> FloatArray:
    """The order m of F's zero at the origin, per output (0 where F has
    none), from its ``values`` at the bottom of the band of ``group``: there
    |F| ~ c |s|^m, with the same m over the first three samples and the
    next three.  A band near the origin sees |F| rise like |s|^m whatever
    F's singularities (s / (s + 1)^2 over [5, 50] rises all along its band
    to the double pole's |s| = 1), and it is |F| / |s|^m that rises toward
    a singularity beyond the band.  A rise of |F| that is not a power of
    |s| (e^{-1/s}, whose slope falls from 2/gamma along the band) is left
    as it stands."""
    lower, upper = _line_slope(group, values, 0, 2), _line_slope(group, values, 3, 5)
    m = np.round(lower)
    power = (m >= 1) & (m <= _ZERO_ORDER_MAX) & (np.abs(lower - m) <= _ZERO_SLACK) & (np.abs(upper - m) <= _ZERO_SLACK)
    return np.where(power, m, 0.0)


# Where two neighbouring de Hoog groups are compared: the lower group's top
# times, the bottom of the upper group's reach.
_OVERLAP = np.array([0.813, 0.857, 0.901, 0.943, 0.987])
# ...and the upper group's times, above the lower one's T, that the lower
# one measures.
_BOTTOM = 1.2


def _overlaps(
    plan: RangePlan, values: ComplexArray, f: FloatArray, e: FloatArray, precision: float
) -> tuple[FloatArray, FloatArray]:
    """Distrust a group whose values contradict its lower neighbour's
    (_contradicts), and a group above one distrusted at all its times: such
    a group's estimate is infinite.

    Whatever a distrusted group leaves out lies above its band, or at its
    edge; a later group, whose band reaches no higher, leaves it out too,
    and has no lower neighbour to vouch for it (ln(1 + 1/s^2) over
    [1, 1000]: the group over [10, 100] contradicts the one below it, and
    the one over [100, 1000] agrees with it on values 1e-2 off).

    Returns the estimate, and the part of it measured at the bottom of each
    group against the group below.  ``precision`` is F's rounding relative
    to double precision's."""
    layout = _groups(plan)
    bottom = np.zeros_like(e)
    if len(layout) < 2:
        return e, bottom
    measured = False
    starts = _group_starts(plan)
    times = plan._flat
    size = np.max(np.where(np.isfinite(f), np.abs(f), 0.0), axis=0)
    distrusted = np.zeros(e.shape[1], dtype=bool)
    for i in range(len(layout) - 1):
        low, high = layout[i], layout[i + 1]
        held = (times >= low.t_low) & (times <= low.t_high)
        if held.any():
            distrusted |= np.all(np.isinf(e[held]), axis=0)
            if low.M >= _SERVING_M:
                # ...or missing its tolerance by more than more terms mend,
                # at most of its times: F's features lie beyond what its
                # band resolves, as they do for one that falls short
                distrusted |= np.mean(~(e[held] <= _DEEPER * 10 * low.tol * size), axis=0) > 0.5
        if high.M / high.T > low.M / low.T:
            distrusted[:] = False  # a band reaching higher than the one below
        bad = distrusted.copy()
        if math.isclose(high.t_low, low.T, rel_tol=1e-9):  # neighbours, not a plan of some of the groups
            v_low = values[starts[i] : starts[i + 1]]
            bad |= _contradicts(low, v_low, high, values[starts[i + 1] : starts[i + 2]], size, precision)
            # Just past the lower group's top lies the bottom of the upper
            # one, where z = e^{i pi t / T} is nearest 1 and its fraction
            # slowest, and its change can understate its error (t^4 e^{-t} /
            # 24 at t = 10.6, the bottom of [10, 100]: 3e-4 max|f| off, its
            # change 5e-5).  The lower group still holds those times (its
            # series spans [0, 2 T], and its z is near -1 there): what the
            # two differ by, beyond the lower group's own estimate, is the
            # upper group's error.
            lowest = np.flatnonzero((times >= high.t_low) & (times <= _BOTTOM * high.t_low))
            if lowest.size and high.M >= _SERVING_M:  # a check's few terms claim little
                f_low, own_low = _group_at(low, v_low, times[lowest], size, precision)
                bottom[lowest] = np.maximum(np.abs(f_low - f[lowest]) - _AGREE * own_low, 0.0)
                measured = True
        if bad.any():
            members = (times >= high.t_low) & (times <= high.t_high)
            e[np.ix_(members, bad)] = np.inf
            distrusted |= bad
    return (np.maximum(e, bottom) if measured else e), bottom


def _contradicts(
    low: DeHoogGroup,
    v_low: ComplexArray,
    high: DeHoogGroup,
    v_high: ComplexArray,
    size: FloatArray,
    precision: float,
) -> npt.NDArray[np.bool_]:
    """Whether the de Hoog group ``high`` (F's values ``v_high`` at its
    samples) contradicts the group ``low`` below it, per output of F.

    Both invert the same F, on lines of different periods, and both hold at
    the top times of the lower group, T_low times _OVERLAP.  The upper
    group's band reaches less far up the imaginary axis: a singularity
    above it, which its |F| need not show (1/(s(s^2+1)) over [10, 100],
    whose |F| falls along the whole band below +-i), is left out of its
    values, and only the lower group, whose band holds it, tells.  They
    contradict each other where they differ beyond three times their
    estimates (with ``size``, max|f|, for the aliasing, and F's
    ``precision``) at most of those times."""
    tau = low.T * _OVERLAP
    f_low, own_low = _group_at(low, v_low, tau, size, precision)
    f_high, own_high = _group_at(high, v_high, tau, size, precision)
    out: npt.NDArray[np.bool_] = np.mean(np.abs(f_low - f_high) > _AGREE * (own_low + own_high), axis=0) > 0.5
    return out


def _group_at(
    group: DeHoogGroup, values: ComplexArray, at: FloatArray, size: FloatArray, precision: float
) -> tuple[FloatArray, FloatArray]:
    """f at the times ``at`` from the series of ``group`` (F's ``values`` at
    its samples), and what its estimate allows there: its change, its
    rounding floor (at F's ``precision``) and its aliasing (with ``size``,
    max|f|)."""
    f, change, floor = _series_at(group, values, at)
    return f, _CHANGE_MARGIN * change + _FLOORS * precision * floor + _ALIAS_MARGIN * group.tol * size


def _series_at(
    group: DeHoogGroup, values: ComplexArray, at: FloatArray
) -> tuple[FloatArray, FloatArray, FloatArray]:
    """f, the change of the last approximants and the rounding floor at the
    times ``at``, which need not be the group's own, from the series of
    ``group`` (F's ``values`` at its samples), each (len(at), k)."""
    return _kernels.dehoog(group.M, group.T, group.gamma, at, np.ascontiguousarray(values.T))


def _line_slope(group: DeHoogGroup, block: ComplexArray, k0: int, k1: int) -> FloatArray:
    """d ln|F| / d ln|s| along the line of ``group`` between its samples
    k0 and k1 (``block``: F at its samples gamma + i k pi / T from k = 0),
    per output; F ~ s^-nu there gives -nu."""
    s0, s1 = (group.gamma + 1j * k * (math.pi / group.T) for k in (k0, k1))
    with np.errstate(divide="ignore", invalid="ignore"):
        out: FloatArray = np.log(np.abs(block[k1]) / np.abs(block[k0])) / math.log(abs(s1) / abs(s0))
    return out


def _dehoog_alias(
    plan: RangePlan,
    f: FloatArray,
    around_t: FloatArray,
    around_f: FloatArray,
    values: ComplexArray,
    delay: FloatArray,
    rates: Optional[FloatArray] = None,
    poles: Optional[list[tuple[ComplexArray, FloatArray]]] = None,
) -> FloatArray:
    """The aliasing error of de Hoog's groups, e^{-2 (gamma - sigma) T} |g(t + 2T)| e^{sigma t}
    with g = f e^{-sigma t}, where e^{-2 (gamma - sigma) T} is the group's tol.

    |g(t + 2T)| lies beyond the group.  It is taken as the largest |g| at the
    times up to 3T (``around_t``, with |f| there ``around_f``: the plan's
    own times, or all the times of the inversion when the plan holds some),
    and, for a g still growing at the top of its group where no time of
    ``around_t`` lies beyond it up to 3T (the top of the range, or a gap
    before the next time), extrapolated from
    its top time t_top to t_top + 2T along the better fit of ln|g| over the
    group's upper part: exponential (a singularity right of the assumed
    sigma, whose aliasing grows like e^{2 a T}) or a power of t.  Without
    the extrapolation a growth that sigma does not account for aliases
    silently: the estimate then says what the values cannot.  The
    extrapolated size takes no _ALIAS_MARGIN, which stands for a growth
    not measured: with it, t^2 and 1 - cos t over a decade were estimated
    at 3 times their aliasing, missed rtol by it, and went on to narrow
    groups at up to 7 times the samples of a range that served them.

    A group with too few times to show a growth (one time, as a scalar t
    gives) takes the power of t from F's samples ``values`` at the foot of
    its line instead, or from the order of a pole of F on the line Re s =
    sigma among the ``poles`` a rational fit found (per output, as
    _fitted_poles gives them), whichever is higher, fits the growth on its
    own series from T to 1.75T in place of times, and before F's
    ``delay`` (per output, empty when not fitted), where f is still 0, takes
    the size of f after the jump; so does any group whose times up to 3T
    see f = 0 before a delay within 4T.

    Where a rational fit of F found poles right of sigma, growing at the
    ``rates`` a per output (_fitted_poles), g grows like e^{(a - sigma) t}
    whether or not its values show it: beyond the times at
    hand, |g(t + 2kT)| is taken as |g(t)| e^{2k (a - sigma) T}, which sums
    over k to e^{2 (a - sigma) T} / (1 - q), q = e^{2T (a - gamma)}, and to
    infinity for a line left of the pole (measured, so without
    _ALIAS_MARGIN); |g(t)| is the envelope of |g| at the group's times
    from t up, carried back along that growth, so that a zero of g at t
    does not hide it.  (e^{0.2t} sin t without sigma over [2, 20]
    at rtol 1e-4 was 2e-4 max|f| off, its growth fitted to 5e-5: the
    oscillation hid it from the fit.)  Only the rate is taken from the fit:
    a pole of higher order comes out as a cluster of simple ones, whose
    residues are large and cancel."""
    times = plan._flat
    sigma = plan.sigma
    g = around_f * np.exp(-sigma * around_t)[:, None] if sigma != 0.0 else around_f
    alias = np.zeros_like(f)
    layout = plan.parameters
    assert isinstance(layout, tuple)
    starts = _group_starts(plan)
    for i, group in enumerate(layout):
        T = group.T
        members = (times >= group.t_low) & (times <= group.t_high)
        if not members.any():
            continue
        ahead = (around_t >= group.t_low) & (around_t <= 3 * T)
        size = np.max(g[ahead], axis=0)
        upper = (around_t >= max(group.t_low, T / _GROWTH_SPAN)) & (around_t <= group.t_high)
        tu, gu = around_t[upper], g[upper]
        # Below the top of the range the times up to 3T are at hand; only
        # beyond them is the growth extrapolated.  Where no time lies between
        # the group and 3T they are not at hand either, as for the first time
        # of a linear grid, alone at the bottom of its decade (e^{-sqrt s} at
        # t = 0.01 on linspace(0.01, 100, 40), rtol 1e-4: 1.4e-4 max|f| off,
        # estimated 8e-9 from f(0.01) = 4e-9 alone).
        unseen = 3 * T > around_t.max() or not np.any((around_t > group.t_high) & (around_t <= 3 * T))
        shows_growth = tu.size >= 3 and tu.max() > tu.min()
        block = values[starts[i] : starts[i + 1]]
        if unseen and not shows_growth:
            # f ~ t^p for F ~ s^-(p+1): the slope of ln|F| against ln|s|
            # between the samples k = 0 and 2, at the scale 1/T of the
            # group, says how f grows from T to 3T (e^{-s/2}/s^3 alone at
            # t = 10 was 3x beyond an estimate that took |f(3T)| for |f(T)|).
            p = -_line_slope(group, values[starts[i] :], 0, 2) - 1.0
            # ...which another pole of F hides where its part is the larger
            # at the foot: t^2/2 - 0.7 e^{-3.79 t} alone at t = 0.3 read
            # p = 0 at gamma = 6.4, and its aliasing, tol |f(2.1)|, was 4
            # times its estimate; its fit holds the triple pole at 0.
            if poles:
                p = np.maximum(p, _line_orders(poles, sigma, _ON_LINE / T, f.shape[1]) - 1.0)
            # A time at a zero of f says nothing of its size (ln t alone at
            # t = 1: 1.1e-5 off, the aliasing tol ln 3, estimated 3e-10).
            # The group's own series on either side does, at T / _MID and
            # _MID T, the latter scaled back along that power: the smaller
            # of the two, so that a growth the power does not tell stays
            # as unseen as before, where a contradiction of narrow groups
            # shows it.
            near = _series_sizes(group, block, np.array([T / _MID, _MID * T]), sigma)
            near[1] /= _MID ** np.where(np.isfinite(p), np.clip(p, 0.0, 30.0), 0.0)
            size = np.maximum(size, near.min(axis=0))
            if delay.size:
                # Before a delay a every time of the group has f = 0: the
                # size of f after the jump stands for it (e^{-s}/s alone at
                # t = 0.5: 1e-5 off, estimated 3e-10).
                before = (delay > 0.0) & (group.t_high < delay)
                after = _after_jump(group, block, delay)
                size = np.where(before, np.maximum(size, after), size)
            # (_ALIAS_MARGIN already allows f growing like t: 3 times at 3T)
            size = size * np.where(np.isfinite(p), 3.0 ** np.clip(p - 1.0, 0.0, 30.0), 1.0)
        elif delay.size:
            # Where every time up to 3T lies before a delay a within the
            # period's first image, up to 4T, f = 0 at all of them, but the
            # image holds the jump, whose part in the series the group's
            # times do not show: e^{-2s}/(s + 1) at 0.11, 0.26 and 0.62
            # beside 1.5, 3.7 and 8.9 was 9.5e-6 off before the jump,
            # estimated 7e-10.  It takes the size of f after the jump, as a
            # group of one time does, where f is 0 at those times as far as
            # the values tell (not where F mixes a delayed part with one that
            # is not, as the ramp that holds: f = t there).
            seen = float(np.max(around_t[ahead]))
            zero = np.max(g[ahead], axis=0) <= _ZERO_BEFORE * np.max(g, axis=0)
            before = (delay > 0.0) & zero & (seen < delay) & (delay <= 4 * T)
            if before.any():
                after = _after_jump(group, block, delay)
                size = np.where(before, np.maximum(size, after), size)
        # |g| extrapolated to t_top + 2T along the fit of its growth, per
        # output (0 where none was fitted)
        fitted = np.zeros(f.shape[1])
        if unseen and shows_growth:
            # The group's own series holds f beyond its top, up to 2T, where
            # |f| is nearer to |f(t + 2T)| than inside the group when it
            # grows, and where a zero of f inside the group does not hide
            # that growth from the fit below (t (1 - gamma - ln t) over
            # [0.2, 2] crosses zero at 1.5, is 3 at 3.5 and 8 at 6: 1.4e-4
            # max|f| off, estimated 3e-5).  (Three points cannot tell a
            # growth from an oscillation: they are not extrapolated.)
            size = np.maximum(size, _series_sizes(group, block, T * _BEYOND, sigma).max(axis=0))
            target = float(tu.max()) + 2 * T
        elif unseen:
            # A group too small to show a growth has its series from T to
            # 1.75 T in place of times, fitted as they would be, and
            # extrapolated to its top time plus 2T: F's slope at the foot of
            # the line misreads the power near a zero of F there (ln(s)/s^2
            # alone at t = 1: F = 0 at s = 1, gamma = 1.9, read p = -0.8
            # where f grows like -t ln t to |f(7)| = 25 |f(1)|; 2.5e-4
            # max|f| off, estimated 0.15 times that), and |f| on either side
            # of T does where f crosses zero near T / _MID (0.49 t^2/2 -
            # 0.34 e^{0.02 t} - 1.25 e^{-0.19 t} alone at t = 2.65, sigma =
            # 0.02: 1.3e-5 off, estimated 1.8e-6).
            tu = T * _SERIES_SPAN
            gu = _series_sizes(group, block, tu, sigma)
            target = float(times[members].max()) + 2 * T
        if unseen:
            t_top = float(tu.max())
            with np.errstate(divide="ignore", invalid="ignore"):
                lg = np.log(gu)
            for c in range(f.shape[1]):
                # f is 0 before a delay and rises across its jump, which is no
                # growth: e^{-s}/s at t = 0.5, 0.7, 0.9 and 1.5, rtol 1e-6,
                # fitted e^{16 t} from 1e-7 to 1 and was estimated 3e13 off
                # where it was 1e-9 off.  (Fitted past the delay only, the
                # rise of sin(t - 1) from its kink at 1 read as a growth too,
                # and doubled the samples of e^{-s}/(s^2 + 1) over [0.1, 1.3].)
                if c < delay.size and delay[c] > 0.0 and float(tu.min()) <= delay[c]:
                    continue
                y = lg[:, c][np.argsort(tu)]
                # Only a steady growth is extrapolated: oscillation is not.
                if not np.all(np.isfinite(y)) or not np.all(np.diff(y) >= 0) or y[-1] <= y[0]:
                    continue
                y = lg[:, c]
                exp_fit = np.polyfit(tu, y, 1, full=True)
                pow_fit = np.polyfit(np.log(tu), y, 1, full=True)
                res_exp = float(exp_fit[1][0]) if exp_fit[1].size else 0.0
                res_pow = float(pow_fit[1][0]) if pow_fit[1].size else 0.0
                top = float(np.max(gu[:, c]))
                if res_exp <= res_pow:
                    grown = top * math.exp(min(max(float(exp_fit[0][0]), 0.0) * (target - t_top), 700.0))
                else:
                    grown = top * (target / t_top) ** max(float(pow_fit[0][0]), 0.0)
                fitted[c] = grown
        growth = np.exp(sigma * times[members])[:, None] if sigma != 0.0 else 1.0
        alias[members] = group.tol * growth * np.maximum(_ALIAS_MARGIN * size, fitted)
        if not (unseen and rates is not None and np.any(rates > sigma)):
            continue
        # |g(t + 2kT)| <= e^{2k(a - sigma)T} max_{tau >= t} |g(tau)| e^{(a - sigma)(t - tau)}
        # over the group's times tau, a running maximum from its top
        held = (around_t >= group.t_low) & (around_t <= group.t_high)
        down = np.argsort(around_t[held])[::-1]
        th = around_t[held][down]
        t_m = times[members]
        e_sig = np.exp(sigma * t_m) if sigma != 0.0 else 1.0
        for c, a in enumerate(rates):
            if not a > sigma:
                continue
            q = math.exp(min(2 * T * (a - group.gamma), 700.0))
            if q >= 1.0:
                alias[members, c] = np.inf
                continue
            rate = a - sigma
            scaled = np.maximum.accumulate(g[held, c][down] * np.exp(-rate * (th - th[0])))
            env = np.interp(t_m, th[::-1], scaled[::-1]) * np.exp(rate * (t_m - th[0]))
            grown = math.exp(min(2 * T * rate, 700.0)) / (1.0 - q)
            alias[members, c] = np.maximum(alias[members, c], group.tol * e_sig * env * grown)
    return alias


def _line_orders(
    poles: list[tuple[ComplexArray, FloatArray]], sigma: float, reach: float, k: int, at_sigma: bool = False
) -> FloatArray:
    """Per output, the highest order of a pole of F on the line Re s =
    sigma among the fitted ``poles`` (with ``at_sigma``, of a pole at s =
    sigma itself): the size of the largest cluster of poles within
    ``reach`` of each other and of the line (0 where none lies on it)."""
    out = np.zeros(k)
    for c, (at, _) in enumerate(poles[:k]):
        on = at[np.abs((at - sigma) if at_sigma else (at.real - sigma)) <= reach]
        for p in on:
            out[c] = max(out[c], float(np.sum(np.abs(on - p) <= reach)))
    return out


def _after_jump(group: DeHoogGroup, block: ComplexArray, delay: FloatArray) -> FloatArray:
    """The size of f just after F's ``delay`` a, per output, from F's
    values ``block`` on the line of ``group``: gamma |F(gamma)| e^{a gamma},
    the mean of f(t + a) weighted by gamma e^{-gamma t}."""
    out: FloatArray = group.gamma * np.abs(block[0]) * np.exp(np.minimum(delay * group.gamma, 700.0))
    return out


def _series_sizes(group: DeHoogGroup, values: ComplexArray, at: FloatArray, sigma: float) -> FloatArray:
    """|g| = |f| e^{-sigma t} at the times ``at`` from the series of
    ``group`` (F's ``values`` at its samples), (len(at), k); 0 where it is
    not finite."""
    g = np.abs(_series_at(group, values, at)[0])
    if sigma != 0.0:
        g = g * np.exp(-sigma * at)[:, None]
    out: FloatArray = np.where(np.isfinite(g), g, 0.0)
    return out


def _previous_change(
    plan: RangePlan, values: ComplexArray, f: FloatArray, at: npt.NDArray[np.bool_], orders: int = 1
) -> FloatArray:
    """The change that de Hoog's fraction underwent on the way to its last
    approximant A_2M, at the plan's times marked ``at`` (0 at the others):
    max(|A_2M - A_2M-2|, |A_2M-2 - A_2M-3|), and with ``orders`` = 2
    |A_2M - A_2M-4| as well, from the same samples (the fraction of order
    M - k uses the first 2(M - k) + 1 of them).

    Near a jump or a kink of f the approximants converge erratically: for
    the triangle wave tanh(s)/s^2 7 % past its kink at t = 2 the change of
    order 21 is 8e-8, that of order 20 2.5e-6, and the error 8e-6, for
    orders 20 to 23.  The last change alone then claims a hundredfold too
    much; the change before it does not, nor, where two orders in a row
    stall, the change from two orders before: the ramp that holds,
    (1 - e^{-s})/s^2, alone at t = 0.934, 7 % before its kink, at rtol
    1e-4 (order 10 on the period of [t, 3t]) was 1e-3 off, its change
    from order 9 1.2e-5, from order 8 1.7e-3."""
    out = np.zeros_like(f)
    times = plan._flat
    starts = _group_starts(plan)
    for g, (group, members) in enumerate(zip(_groups(plan), plan._members)):
        # the group that gave f its value at each time, and only where asked
        members = members[at[members]]
        if members.size == 0 or group.M < 2:
            continue
        for k in range(1, min(orders, group.M - 1) + 1):
            block = values[starts[g] : starts[g + 1] - 2 * k]
            f_prev, c_prev, _ = _kernels.dehoog(
                group.M - k, group.T, group.gamma, times[members], np.ascontiguousarray(block.T)
            )
            change = np.abs(f[members] - f_prev)
            if k == 1:
                change = np.maximum(change, c_prev)
            out[members] = np.maximum(out[members], change)
    return out


def _change_envelope(plan: RangePlan, change: FloatArray) -> FloatArray:
    """The largest change of de Hoog's last approximants within T / M of
    each time of its group.

    The approximants are rational in z = e^{i pi t / T} of degree about M,
    so their error oscillates in t with periods down to about 2T / M, and
    their change crosses zero where the error need not: among 1e5 times over
    [0.1, 100], four consecutive times near t = 1.255 had a change of 3e-5
    and an error of 7e-3.  Over a window of that period the largest change
    bounds the error again."""
    out = change.copy()
    times = plan._flat
    for group in _groups(plan):
        members = np.flatnonzero((times >= group.t_low) & (times <= group.t_high))
        if members.size < 2:
            continue
        order = members[np.argsort(times[members], kind="stable")]
        out[order] = _kernels.sliding_max(times[order], change[order], group.T / group.M)
    return out


def _envelope(times: FloatArray, e: FloatArray) -> FloatArray:
    """The largest estimate of each time and its neighbours in t.

    The hyperbola's nested difference is smooth in t and crosses zero where
    the error itself need not: at such a time the difference alone would
    claim an accuracy that its neighbours deny."""
    if times.size < 3:
        return e
    ascending = bool(np.all(times[1:] >= times[:-1]))
    order = np.arange(times.size) if ascending else np.argsort(times, kind="stable")
    s = e[order]
    wide = np.maximum(s, np.maximum(np.vstack([s[:1], s[:-1]]), np.vstack([s[1:], s[-1:]])))
    out = np.empty_like(e)
    out[order] = wide
    return out


def _size_of_f(f: FloatArray, error: FloatArray) -> FloatArray:
    """max|f| per output over the values that their own estimate does not
    swamp: a hyperbola blown up before a delay (1e80) must not set the scale
    that its own errors are judged against.

    Where an estimate is below half of |f|, max|f| is at least |f| - error
    too: the check's few terms overstate their error up to a hundredfold at
    the bottom of a decade, and the times they claim within 10 % alone put
    max|f| of e^{-sqrt s} over [1, 100] at 0.008 for 0.22 (the hyperbola,
    right to 1e-7, then failed to confirm against that scale)."""
    size = np.abs(f)
    finite = np.isfinite(size)
    # |f| where the estimate is within 10 % of it, else |f| - error where it
    # is within half (where both hold, |f| is the larger)
    counted = np.where(finite & (error < 0.1 * size), size, np.where(finite & (error < 0.5 * size), size - error, 0.0))
    sized = np.max(counted, axis=0)
    whole = np.max(np.where(finite, size, 0.0), axis=0)
    out: FloatArray = np.maximum(np.where(sized > 0, sized, whole), _TINY)
    return out


def _groups(plan: RangePlan) -> tuple[DeHoogGroup, ...]:
    layout = plan.parameters
    assert isinstance(layout, tuple)
    return layout


def _group_starts(plan: RangePlan) -> npt.NDArray[np.intp]:
    """Where each group's samples begin among a de Hoog plan's points, and
    (last) where they end: group g holds [starts[g], starts[g + 1])."""
    return np.cumsum(np.array([0] + [2 * g.M + 1 for g in _groups(plan)], dtype=np.intp))


def _leading(dh: RangePlan, chk: RangePlan) -> npt.NDArray[np.intp]:
    """Where the check's samples lie among those of the de Hoog range it
    leads: the first 2M + 1 of each group, M being the check's order."""
    lead = 2 * _groups(chk)[0].M + 1
    out: npt.NDArray[np.intp] = (_group_starts(dh)[:-1, None] + np.arange(lead, dtype=np.intp)).ravel()
    return out


def _mostly_aliasing(stage: _Stage) -> npt.NDArray[np.bool_]:
    """Where a de Hoog stage's estimate is mostly its aliasing, per time
    and output: more terms on its line leave such an error as it is."""
    assert stage.alias is not None
    out: npt.NDArray[np.bool_] = stage.alias >= 0.5 * stage.error
    return out


def _rows(mask: npt.NDArray[np.bool_]) -> npt.NDArray[np.bool_]:
    """True at a time when every output of F is True there."""
    out: npt.NDArray[np.bool_] = np.all(mask, axis=1)
    return out


def _take(stage: _Stage, where: npt.NDArray[np.bool_] | npt.NDArray[np.intp]) -> _Stage:
    return _Stage(stage.f[where], stage.error[where], stage.alias[where], stage.bottom[where], stage.floor[where])


def _count_and_first(times: FloatArray, mask: npt.NDArray[np.bool_]) -> str:
    idx = np.flatnonzero(mask)
    shown = ", ".join(f"{times[i]:.6g}" for i in idx[:5])
    more = ", ..." if idx.size > 5 else ""
    return f"{idx.size} of {times.size} times (t = {shown}{more})"

