"""ivra.invert: values against closed forms, honest and sharp error estimates,
the cross-check and its fallbacks, the calls of F, warnings and guard rails."""

from __future__ import annotations

import importlib.util
import math
import os
import pickle
import subprocess
import sys
import warnings
from pathlib import Path

import mpmath
import numpy as np
import pytest

import ivra

ACCURACY_PATH = Path(__file__).resolve().parents[1] / "benchmarks" / "invert_accuracy.py"


def _load_accuracy():
    spec = importlib.util.spec_from_file_location("invert_accuracy", ACCURACY_PATH)
    module = importlib.util.module_from_spec(spec)
    sys.modules[spec.name] = module  # dataclasses look their module up by name
    spec.loader.exec_module(module)
    return module


ACCURACY = _load_accuracy()
TRANSFORMS = {tr.label: tr for tr in ACCURACY.TRANSFORMS}
TIMES = np.geomspace(0.1, 10.0, 25)


def J0(s):
    """J0's transform 1/sqrt(s^2 + 1), with its branch cut between +-i
    (NumPy's principal square root of s^2 + 1 would cut across the right
    half-plane): branch points that no rational fit holds."""
    return 1 / (np.sqrt(s - 1j) * np.sqrt(s + 1j))


class Counting:
    """F that counts its calls and the points it was given."""

    def __init__(self, F):
        self.F = F
        self.calls = 0
        self.points = 0

    def __call__(self, s):
        self.calls += 1
        self.points += s.size
        return self.F(s)


def quiet_invert(F, t, **options):
    """invert with its warnings recorded rather than shown: (result, warnings)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        res = ivra.invert(F, t, **options)
    return res, [w for w in caught if issubclass(w.category, ivra.AccuracyWarning)]


def unvouched(res, caught, exact):
    """The times whose error exceeds 1e-6 max|f| and is neither estimated
    (estimate at least a third of it) nor flagged with a warning."""
    err = np.abs(res.f - exact)
    return (err > 1e-6 * np.max(np.abs(exact))) & (err > 3 * res.error) & ~(res.flagged & bool(caught))


def assert_served(F, f, t, rtol: float):
    """invert at the times t serves f within 10 rtol max|f|, each error
    within 3 times its estimate, with no flag and no warning; the result."""
    t = np.asarray(t)
    exact = f(t)
    res, caught = quiet_invert(F, t, rtol=rtol)
    err = np.abs(res.f - exact)
    assert not caught and not res.flagged.any()
    assert np.all(err <= 10 * rtol * np.max(exact)) and np.all(err <= 3 * res.error)
    return res


def assert_vouched(F, f, lo: float, hi: float, rtol: float) -> None:
    """invert over 40 times from lo to hi leaves no time unvouched."""
    t = np.geomspace(lo, hi, 40)
    exact = f(t)
    res, caught = quiet_invert(F, t, rtol=rtol)
    missed = unvouched(res, caught, exact)
    assert not missed.any(), (t[missed], np.abs(res.f - exact)[missed] / np.max(np.abs(exact)))


# -- accuracy and the honesty of the estimate, over a table of known inverses ----------

@pytest.mark.parametrize("rtol", [1e-5, 1e-9])
@pytest.mark.parametrize("label", sorted(TRANSFORMS))
def test_auto_is_accurate_or_says_where_not(label: str, rtol: float) -> None:
    """Every time either meets 10 rtol max|f| or is flagged with a warning;
    where the error exceeds the estimate's honest margin (3x), the time is
    flagged; and times not flagged meet the tolerance."""
    tr = TRANSFORMS[label]
    t = ACCURACY.times_for(tr, 0.1, 10.0)
    exact = tr.f(t)
    scale = np.max(np.abs(exact))
    res, caught = quiet_invert(tr.F, t, rtol=rtol, sigma=tr.sigma)
    err = np.abs(res.f - exact)
    dishonest = err > 3 * res.error
    big = err > 1e-6 * scale
    # Within 10 % past a jump of f, de Hoog's change between its last
    # approximants can understate the error beyond the estimate's margin (6 %
    # past the step, 1.8e-5 off with an estimate of 7.6e-7 under NumPy 1.26,
    # flagged under 2.x): the accuracy script counts those points, and the
    # README names them; here they are left out.
    near_jump = np.zeros_like(big) if tr.avoid is None else (t > tr.avoid) & (t < 1.1 * tr.avoid)
    assert not np.any(big & dishonest & ~res.flagged & ~near_jump), (label, t[big & dishonest & ~res.flagged])
    if res.flagged.any():
        assert caught, "flagged times without a warning"
    kept = err[~res.flagged] <= 10 * rtol * scale
    assert np.mean(kept) >= 0.95 if kept.size else True, (label, np.max(err[~res.flagged]) / scale)


# Ranges where the check's band cannot resolve F at every time, or where the
# hyperbola's contour is wrong by only a part of |f|: each once served wrong
# values (errors of 5e-2 to 1) with small estimates and no warning.
OFF_THE_TABLE = [
    ("1/sqrt(s^2+1)", 1.0, 100.0, 1e-6),  # the check resolves the first decade only
    ("1/sqrt(s^2+1)", 10.0, 100.0, 1e-8),  # ...or none: nothing confirms the contour
    ("1/(s^2+1)", 2.0, 20.0, 1e-4),
    ("s/(s^2+4)", 1.0, 1000.0, 1e-6),
    ("1/((s+.2)^2+1)", 1.0, 100.0, 1e-4),
    ("atan(1/s)", 1.0, 1000.0, 1e-4),
    ("exp(-s)/s", 1.0, 10.0, 1e-4),  # just past the delay the contour's tail is not small
    ("exp(-2s)/(s+1)", 2.0, 20.0, 1e-6),
    ("1/(s^2+1)", 30.0, 300.0, 1e-4),  # late times: every sample near the origin, the check resolves nothing
    ("s/(s^2+4)", 30.0, 300.0, 1e-4),  # ...as there, once F's zero at the origin is divided out
    ("atan(1/s)", 1.0, 100.0, 1e-8),  # narrow groups at t = 40 to 80 with |F| peaking at 0.45 of their band
    ("s/(s^2+4)", 0.05, 0.5, 1e-4),  # poles inside the hyperbola's strip, near its contour, slow its rule...
    ("s/(s^2+4)", 0.05, 0.5, 1e-6),  # ...1e-6 off where its nested estimate says 5e-9
    # 1 - cos t: |F| near the origin hides +-i from the peak test of de Hoog's bands...
    ("1/(s(s^2+1))", 1.0, 100.0, 1e-6),  # ...but not the rise toward them at the band's top
    ("1/(s(s^2+1))", 10.0, 100.0, 1e-8),  # ...nor a peak at 0.45 of narrow groups' bands
    ("1/(s(s^2+1))", 10.0, 100.0, 1e-4),  # the range repeats the condemned hyperbola's values
    ("1/(s(s^2+1))", 0.01, 100.0, 1e-4),  # de Hoog first: the decade below contradicts [10, 100]
    ("exp(-2s)/(s+1)", 2.0, 20.0, 1e-4),  # narrow groups 6 % past the jump: 2.8e-5 off, estimated 8e-7
    # ln(1 + 1/s^2): |F| neither peaks nor rises at its branch points +-i...
    ("ln(1+1/s^2)", 10.0, 100.0, 1e-4),  # ...the range alone, 0.1 to 0.5 off, its band falling short
    ("atan(1/s)/s", 10.0, 100.0, 1e-4),  # ...Si(t): every time served by the range, 5e-2 off
    ("atan(1/s)/s", 1.0, 1000.0, 1e-10),  # ...without narrow groups taking over times it distrusts
    ("ln(1+1/s^2)", 1.0, 100.0, 1e-6),  # ...narrow groups over [89, 100] agree to 1e-10, 1e-2 off
    ("ln(1+1/s^2)", 10.0, 100.0, 1e-6),  # ...the range, 5e-2 off where narrow groups below contradict it
    ("ln(1+1/s^2)", 1.0, 1000.0, 1e-6),  # ...the range over [100, 1000], above a group they contradict
    ("ln(1+1/s^2)", 1.0, 1000.0, 1e-10),  # ...or above one that misses rtol by 1e8
    # ...and where a band of order 10 ends just past +-i, F changes ever
    # faster toward them along it, though |F| falls
    ("atan(1/s)/s", 10.0, 60.0, 1e-4),  # 5e-2 off, estimated 5e-5
    ("ln(1+1/s^2)", 5.0, 50.0, 1e-4),  # 0.15 off, estimated 1e-4
    # Late times: every sample lies within |s| < 0.3, where the poles +-i
    # shift Cauchy's divided differences by parts in 1e8; the hyperbola and
    # the check both return the mean and agree
    ("1/(s(s^2+1))", 50.0, 500.0, 1e-4),  # 1 - cos t: 1.0 off, estimated 5e-7
    ("1/(s(s^2+1))", 100.0, 1000.0, 1e-8),  # ...estimated 3e-13
    ("tanh(s)/s^2", 50.0, 500.0, 1e-8),  # the triangle wave's poles i pi (2k + 1) / 2
    ("1/(s(1+exp(-s)))", 30.0, 100.0, 1e-4),  # the square wave's, i pi (2k + 1)
    # ...and where F has branch points there, no rational fit: the range's
    # band falls like |s|^-0.96 against the arm's 1.4 (still steepening),
    # where F far out falls like |s|^-2
    ("atan(1/s)/s", 20.0, 200.0, 1e-4),  # Si(t): 2.5e-2 off, estimated 6e-5
    ("ln(1+1/s^2)", 50.0, 500.0, 1e-8),  # 0.2 off, estimated 2e-8
]


@pytest.mark.parametrize("label, lo, hi, rtol", OFF_THE_TABLE)
def test_wrong_values_are_estimated_or_flagged_off_the_table(label: str, lo: float, hi: float, rtol: float) -> None:
    tr = TRANSFORMS[label]
    t = ACCURACY.times_for(tr, lo, hi)
    exact = tr.f(t)
    scale = np.max(np.abs(exact))
    res, caught = quiet_invert(tr.F, t, rtol=rtol, sigma=tr.sigma)
    err = np.abs(res.f - exact)
    missed = unvouched(res, caught, exact)
    assert not missed.any(), (t[missed], err[missed] / scale, res.method[missed])


@pytest.mark.parametrize(
    "lo, hi, rtol, n",
    [
        (1.0, 10.0, 1e-4, 40),  # narrow groups over [8, 10]: |F| falls past i pi and rises toward 3 i pi
        (0.01, 100.0, 1e-6, 400),  # the band of [10, 100] ends below i pi: 0.5, the wave's mean, agreeing to 1e-13
        (0.01, 100.0, 1e-8, 400),  # ...and so do narrow groups over [32, 64], whose lower neighbour holds i pi
        (10.0, 100.0, 1e-4, 40),  # the hyperbola leaves the poles out, and so does the check: 0.5 from both
        (10.0, 100.0, 1e-6, 40),  # ...and the one group of de Hoog, whose band ends below i pi
    ],
)
def test_square_wave_is_flagged_where_no_band_resolves_its_poles(lo: float, hi: float, rtol: float, n: int) -> None:
    """The square wave's poles i pi (2k + 1) lie on the imaginary axis, ever
    higher, and every band of de Hoog falls short of some of them: where it
    leaves out those it needs, its convergents still agree, on values 0.1 to
    0.5 off.  Such times must carry an honest estimate or be flagged."""
    t = np.geomspace(lo, hi, n)
    wave = TRANSFORMS["1/(s(1+exp(-s)))"]
    exact = wave.f(t)
    res, caught = quiet_invert(wave.F, t, rtol=rtol)
    err = np.abs(res.f - exact)
    missed = unvouched(res, caught, exact)  # max|f| = 1
    assert not missed.any(), (t[missed], err[missed], res.method[missed])
    # ...while the early times, which the bands resolve, are served.
    early = t < 0.9
    assert np.all(err[early] <= 10 * rtol) and not res.flagged[early].any()


@pytest.mark.parametrize(
    "F, f, lo, hi, n",
    [
        (TRANSFORMS["tanh(s)/s^2"].F, TRANSFORMS["tanh(s)/s^2"].f, 0.1, 10.0, 40),  # narrow groups 8 % past t = 2
        (lambda s: np.exp(-s) / (s * s), lambda t: np.maximum(t - 1.0, 0.0), 1.0, 100.0, 400),  # the range at 1 to 4 %
        (lambda s: np.exp(-2 * s) / (s * s), lambda t: np.maximum(t - 2.0, 0.0), 1.0, 100.0, 400),  # ...on both sides
    ],
    ids=["triangle wave", "ramp from t = 1", "ramp from t = 2"],
)
def test_kinks_of_f_are_estimated_or_flagged(F, f, lo, hi, n) -> None:
    """Next to a kink of f de Hoog's approximants converge erratically: the
    last two may agree to 1e-7 where the value is 1e-5 off.  The change
    before the last tells it, in narrow groups and near a delay's kink."""
    t = np.geomspace(lo, hi, n)
    exact = f(t)
    res, caught = quiet_invert(F, t, rtol=1e-6)
    err = np.abs(res.f - exact)
    missed = unvouched(res, caught, exact)
    assert not missed.any(), (t[missed], err[missed], res.error[missed])


@pytest.mark.parametrize("t", [0.932, 0.934, 0.936, 0.94])
def test_a_lone_time_just_before_a_kink_is_estimated_or_flagged(t: float) -> None:
    """The ramp that holds, min(t, 1), alone 6 to 7 % before its kink at
    rtol 1e-4: de Hoog's order 10 on the period of [t, 3t] was 1e-3 off
    where its last two changes claimed 1e-5 (the order before them stalled
    as well), and no warning was given."""
    F = lambda s: (1 - np.exp(-s)) / (s * s)  # noqa: E731
    exact = np.array([min(t, 1.0)])
    res, caught = quiet_invert(F, [t], rtol=1e-4)
    missed = unvouched(res, caught, exact)
    assert not missed.any(), (np.abs(res.f - exact), res.error, res.method)


@pytest.mark.parametrize(
    "F, f", [(lambda s: 1 / (s + 1), lambda t: np.exp(-t)), (lambda s: 1 / (s + 10), lambda t: np.exp(-10 * t))]
)
def test_late_times_where_F_is_flat_over_the_band_are_served(F, f) -> None:
    # Over twelve decades the check's late bands see F constant to
    # rounding; their values came back NaN, and so did the fallback's at
    # 3 to 5 of the 50 times, where f is 0.
    t = np.geomspace(0.01, 1e10, 50)
    res, caught = quiet_invert(F, t, rtol=1e-8)
    assert np.all(np.isfinite(res.f)) and np.all(np.isfinite(res.error))
    assert not caught and not res.flagged.any()
    assert np.max(np.abs(res.f - f(t))) <= 10 * 1e-8
    assert not unvouched(res, caught, f(t)).any()


@pytest.mark.parametrize(
    "F, f, lo, hi",
    [
        (lambda s: 6 / (s + 2) ** 4, lambda t: t**3 * np.exp(-2 * t), 1.0, 100.0),  # 1.9e-4 off, estimated 3.6e-5
        (lambda s: 6 / (s + 2) ** 4, lambda t: t**3 * np.exp(-2 * t), 2.0, 20.0),
        (lambda s: 1 / (s + 1) ** 3, lambda t: t**2 * np.exp(-t) / 2, 0.05, 50.0),  # 3.7e-4 off, estimated 8.8e-5
        (lambda s: 1 / (s + 0.5) ** 3, lambda t: t**2 * np.exp(-t / 2) / 2, 1.0, 100.0),
        (lambda s: 1 / (s + 1) ** 5, lambda t: t**4 * np.exp(-t) / 24, 2.0, 20.0),
    ],
)
def test_a_pole_of_high_order_slowing_the_hyperbola_is_estimated(F, f, lo: float, hi: float) -> None:
    # On the negative real axis, the edge of the rule's strip, a pole of
    # order m slows the rule more than Cauchy's residual shows, most at the
    # range's early times.
    t = np.geomspace(lo, hi, 40)
    res, caught = quiet_invert(F, t, rtol=1e-4)
    assert not unvouched(res, caught, f(t)).any()


@pytest.mark.parametrize("method", ["auto", "dehoog"])
def test_the_bottom_of_a_group_is_estimated_where_rounding_moves_it(method: str) -> None:
    """At the bottom of a de Hoog group its fraction is most sensitive to the
    rounding of F's values: t^4 e^{-t} / 24 at t = 10.6, the bottom of [10,
    100], came back 3.5e-4 max|f| off at rtol 1e-4, while the last two
    convergents, sharing that rounding, changed by 3e-5 and were estimated
    so, without a warning.  Values of F moved by their rounding move the
    fraction by as much, and measure it."""
    t = np.geomspace(1.0, 100.0, 40)
    exact = t**4 * np.exp(-t) / 24
    res, caught = quiet_invert(lambda s: 1 / (s + 1) ** 5, t, rtol=1e-4, method=method)
    err = np.abs(res.f - exact)
    missed = unvouched(res, caught, exact)
    assert not missed.any(), (t[missed], err[missed], res.error[missed])
    if method == "dehoog":
        assert np.max(err) > 1e-4 * np.max(exact)  # the case still shows the sensitive bottom
    else:
        # auto sends the times it cannot vouch for to narrow groups
        assert np.max(err[~res.flagged]) <= 10 * 1e-4 * np.max(exact)


def test_a_fraction_that_amplifies_rounding_is_estimated_so() -> None:
    """sin t over [30, 60] at M = 28: a relative change of 1e-16 in F's
    values moves de Hoog's fraction by up to 3e-6, and its error is 1e-6,
    where its last two convergents agree to 1e-11.  The plan's estimate and
    invert's narrow groups (the same group, at rtol 1e-8) must show it."""
    t = np.geomspace(30.0, 60.0, 25)
    res = ivra.RangePlan(t, method="dehoog", rtol=1e-10, M=28).solve(lambda s: 1 / (s * s + 1))
    err = np.abs(res.f - np.sin(t))
    assert np.max(err) > 1e-7  # the case still shows the amplified rounding
    assert np.all(res.error >= err / 3), (t, err, res.error)
    t = np.geomspace(30.0, 100.0, 40)
    res, caught = quiet_invert(lambda s: 1 / (s * s + 1), t, rtol=1e-8)
    assert not unvouched(res, caught, np.sin(t)).any()


@pytest.mark.parametrize(
    "F, f, t",
    [
        (lambda s: np.exp(-s / 2) / s**3, lambda t: (t - 0.5) ** 2 / 2, 10.0),  # f grows like t^2
        (lambda s: np.exp(-s / 2) / s**3, lambda t: (t - 0.5) ** 2 / 2, 50.0),
        (lambda s: np.exp(-s) / s, lambda t: float(t > 1), 0.5),  # f = 0 until the delay
        (lambda s: np.exp(-2 * s) / (s + 1), lambda t: math.exp(2 - t) if t > 2 else 0.0, 1.0),
        # f = 0 at t: |f(t)| says nothing of the size of f(3t)
        (lambda s: -(0.5772156649015329 + np.log(s)) / s, math.log, 1.0),
        # F's zero at s = 1, near the foot of the line, hides from F's slope
        # there that f grows like -t ln t: |f(7)| is 25 times |f(1)|
        (lambda s: np.log(s) / s**2, lambda t: t * (1 - 0.5772156649015329 - math.log(t)), 1.0),
    ],
    ids=["t^2 at 10", "t^2 at 50", "step before it", "delayed decay before it", "ln t at 1", "-t ln t at 1"],
)
def test_a_lone_time_estimates_what_aliases_from_later_times(F, f, t: float) -> None:
    """A scalar t gives a de Hoog group of one time, which cannot show how
    f grows, nor that it jumps later: its aliased copy f(3t) was taken as
    f(t), 9 times too small for t^2 and 0 before a delay.  The size of f
    later then comes from F, and from the group's own series beyond t."""
    res, caught = quiet_invert(F, t, rtol=1e-4)
    err = abs(float(res.f) - f(t))
    scale = max(abs(f(t)), 1.0)  # the size of f near t, nonzero after a delay
    assert err <= 3 * float(res.error) or (err <= 1e-6 * scale) or (bool(res.flagged) and caught)


@pytest.mark.parametrize(
    "label, lo, hi, n",
    [
        ("exp(-2s)/(s+1)", 0.106, 8.9, 6),  # 0.11, 0.26 and 0.62 before the jump, 1.5 alone up to 3T
        ("exp(-2s)/(s+1)", 0.156, 3.19, 16),
        ("exp(-s)/s", 0.07, 69.626, 4),  # 0.07 alone in its group, 0.7 up to 3T
    ],
)
def test_times_before_a_delay_estimate_the_jump_in_their_period(label: str, lo: float, hi: float, n: int) -> None:
    """Before a delay f = 0 at every time of a group and at the times up to
    3T that measure its aliasing, but the jump lies within the period's
    first image, up to 4T, and its part in the series shows at those times:
    1e-5 to 3e-5 max|f| off, estimated a thousandth of that."""
    tr = TRANSFORMS[label]
    t = np.geomspace(lo, hi, n)
    t = t[np.abs(t - tr.avoid) > 0.05 * tr.avoid]
    exact = tr.f(t)
    res, caught = quiet_invert(tr.F, t, rtol=1e-4)
    missed = unvouched(res, caught, exact)
    assert not missed.any(), (t[missed], np.abs(res.f - exact)[missed] / np.max(np.abs(exact)))


@pytest.mark.parametrize("method", ["auto", "dehoog"])
@pytest.mark.parametrize(
    "F, f, lo, hi",
    [
        # f crosses zero inside the group, hiding the growth beyond it
        (lambda s: np.log(s) / s**2, lambda t: t * (1 - 0.5772156649015329 - np.log(t)), 0.2, 2.0),
    ],
    ids=["t (1 - gamma - ln t)"],
)
def test_a_growth_beyond_the_top_of_a_group_is_estimated(F, f, lo: float, hi: float, method: str) -> None:
    """The top group's aliasing takes |f(t + 2T)| from f beyond its times,
    which the fit of f's growth over the group's upper part cannot see
    where f crosses zero or oscillates there: t (1 - gamma - ln t) over
    [0.2, 2] was 1.4e-4 max|f| off, estimated 3e-5, without a warning.
    The group's own series shows f up to 2T."""
    t = np.geomspace(lo, hi, 40)
    exact = f(t)
    res, caught = quiet_invert(F, t, rtol=1e-4, method=method)
    err = np.abs(res.f - exact)
    missed = unvouched(res, caught, exact)
    assert not missed.any(), (t[missed], err[missed], res.error[missed])


@pytest.mark.parametrize(
    "F, f, lo, hi, rtol",
    [
        (lambda s: 1 / (s * (s * s + 1)), lambda t: 1 - np.cos(t), 0.05, 0.5, 1e-4),  # rises like t^2
        (lambda s: 1 / (s * (s * s + 1)), lambda t: 1 - np.cos(t), 0.05, 0.5, 1e-6),
        (lambda s: 1 / s**3, lambda t: t * t / 2, 2.0, 20.0, 1e-4),
        (lambda s: math.gamma(2.5) / s**2.5, lambda t: t**1.5, 0.1, 10.0, 1e-6),
    ],
    ids=["1 - cos t 1e-4", "1 - cos t 1e-6", "t^2", "t^1.5"],
)
def test_aliasing_of_a_growth_is_estimated_along_its_fit(F, f, lo: float, hi: float, rtol: float) -> None:
    """f growing over a decade aliases its larger values f(t + 2T) from
    beyond the group, taken along the fit of its growth, which measures it
    (9 times f(T) for t^2): an extra margin for growth put the estimate at 3
    times the aliasing, past rtol, and sent every time to narrow groups, at
    up to 7.7 times the samples of the de Hoog range, which was right."""
    t = np.geomspace(lo, hi, 40)
    exact = f(t)
    res, caught = quiet_invert(F, t, rtol=rtol)
    err = np.abs(res.f - exact)
    assert not caught and not res.flagged.any()
    assert np.all(err <= rtol * np.max(exact)) and np.all(err <= 3 * res.error)
    single, _ = quiet_invert(F, t, rtol=rtol, method="dehoog")
    assert res.n_points <= 2 * single.n_points


@pytest.mark.parametrize(
    "F, f, lo, hi, rtol, calls",
    [
        (lambda s: math.gamma(3.5) * s**-3.5, lambda t: t**2.5, 0.05, 0.5, 1e-4, 2),
        # the check's five terms are mostly aliasing at the top of the range only
        (lambda s: math.gamma(4.5) * s**-4.5, lambda t: t**3.5, 0.05, 0.5, 1e-8, 2),
        (lambda s: math.gamma(4.5) * s**-4.5, lambda t: t**3.5, 2.0, 20.0, 1e-6, 2),
        (lambda s: math.gamma(3.5) * s**-3.5, lambda t: t**2.5, 2.0, 20.0, 1e-4, 2),
        (lambda s: math.gamma(5.5) * s**-5.5, lambda t: t**4.5, 0.5, 5.0, 1e-6, 2),
    ],
    ids=["t^2.5 1e-4", "t^3.5 1e-8", "t^3.5 over [2, 20] 1e-6", "t^2.5 over [2, 20]", "t^4.5"],
)
def test_a_range_missing_rtol_by_its_aliasing_gets_a_tighter_range(
    F, f, lo: float, hi: float, rtol: float, calls: int
) -> None:
    """f rising like t^2.5 to t^4.5 over a decade aliases 15 to 30 times
    f(T) from beyond its group: the de Hoog range misses rtol by that, its
    estimate says so, and more terms on its line do not help.  A range of
    the tolerance that aliasing asks for, on a line further right, serves;
    narrow groups of a hundred times tighter tolerance took 7.3 times the
    samples of that range.  The check, on the range's line, aliases as
    much where its estimate is mostly that aliasing: F is then called for
    the tighter range at once, with no call to complete the range first
    (t^3 over [2, 20]: 59 samples, then 47).  The powers are fractional:
    the poles of integer powers are taken out of F by the first call."""
    t = np.geomspace(lo, hi, 40)
    exact = f(t)
    single, _ = quiet_invert(F, t, rtol=rtol, method="dehoog")
    assert np.max(np.abs(single.f - exact)) > rtol * np.max(exact)  # the range alone misses
    res, caught = quiet_invert(F, t, rtol=rtol)
    err = np.abs(res.f - exact)
    assert not caught and not res.flagged.any()
    assert np.all(err <= rtol * np.max(exact)) and np.all(err <= 3 * res.error)
    assert set(res.method) == {"dehoog-range"}
    assert res.n_points <= 4 * single.n_points  # a hyperbola, the range, and the tighter one
    assert res.n_calls <= calls


@pytest.mark.parametrize(
    "F, f, t, rtol",
    [
        # fractional powers: the poles of integer ones are taken out of F
        (lambda s: math.gamma(2.5) / s**2.5, lambda t: t**1.5, [1.0], 1e-4),
        (lambda s: math.gamma(2.5) / s**2.5, lambda t: t**1.5, [30.0, 36.7, 45.0], 1e-8),
        (lambda s: math.gamma(2.5) / s**2.5, lambda t: t**1.5, np.linspace(1.0, 1.5, 5), 1e-8),
        (lambda s: math.gamma(2.5) / s**2.5, lambda t: t**1.5, [5.0, 6.0], 1e-6),
    ],
    ids=["t^1.5 alone", "t^1.5 at three times", "t^1.5 over [1, 1.5]", "t^1.5 at two times"],
)
def test_few_times_of_a_growth_alias_on_their_own_period(F, f, t, rtol: float) -> None:
    """A few close times of a growing f: the check's line, planned for a
    period three times their own, aliases f from further out, which more
    terms on it do not change.  Where the check already shows that, the
    times get a range on their own period at once: completing the check's
    range first, then a tighter one, took 2.5 to 2.7 times the samples of
    de Hoog alone."""
    res = assert_served(F, f, t, rtol)
    single, _ = quiet_invert(F, t, rtol=rtol, method="dehoog")
    assert res.n_points <= 2 * single.n_points
    assert res.n_calls == 2


@pytest.mark.parametrize("rtol", [1e-4, 1e-6])
def test_mixed_delay_is_served_past_its_kink(rtol: float) -> None:
    """(1 - e^-s)/s^2 mixes a delayed part with one that is not: Cauchy's
    formula fails on the hyperbola for F and for F e^s alike, which says
    nothing of a singularity right of it, and the de Hoog values that agree
    with the hyperbola's are right (every time was once flagged, 1e-9 off)."""
    tr = TRANSFORMS["(1-exp(-s))/s^2"]
    t = np.geomspace(2.0, 20.0, 40)
    res, caught = quiet_invert(tr.F, t, rtol=rtol)
    err = np.abs(res.f - tr.f(t))
    assert not caught and not res.flagged.any()
    assert np.all(err <= 10 * rtol) and np.all(err <= 3 * res.error + 1e-15)


@pytest.mark.parametrize(
    "F, f, lo, hi",
    [
        # f ~ (t - 1)^{-1/2}: unbounded at the delay, 9.4e-6 off at t = 2 where 6e-7 was claimed
        (
            lambda s: np.exp(-s) / np.sqrt(s),
            lambda t: np.where(t > 1, 1 / np.sqrt(np.pi * np.maximum(t - 1, 1e-300)), 0.0),
            2.0, 20.0,
        ),
        # the same from t = 1.05, over three decades
        (
            lambda s: np.exp(-s) / np.sqrt(s),
            lambda t: np.where(t > 1, 1 / np.sqrt(np.pi * np.maximum(t - 1, 1e-300)), 0.0),
            1.0, 1000.0,
        ),
        # a kink: the delayed ramp, 2.8e-6 off 12.5 % past it where 6e-7 was claimed
        (lambda s: np.exp(-s) / s**2, lambda t: np.maximum(t - 1, 0.0), 1.0, 100.0),
    ],
    ids=["(t-1)^-1/2 from t = 2", "(t-1)^-1/2 over three decades", "ramp from t = 1"],
)
def test_a_jump_within_the_period_of_a_group_is_estimated(F, f, lo: float, hi: float) -> None:
    """A delay's jump, or an unbounded f there, slows de Hoog's series at
    times a fair part of its group's period T away, not only within 10 %
    of the delay: its fraction converges erratically, and the change before
    the last bounds the error where the last change does not."""
    t = np.geomspace(lo, hi, 40)
    t = t[np.abs(t - 1.0) > 0.05]  # beside the jump, where every method is slow
    exact = f(t)
    res, caught = quiet_invert(F, t, rtol=1e-6)
    err = np.abs(res.f - exact)
    honest = err <= 3 * res.error
    assert np.all(honest | (res.flagged & bool(caught)))


@pytest.mark.parametrize(
    "F, f, t, rtol",
    [
        (lambda s: np.exp(-s) / s, lambda t: (t > 1).astype(float), [0.5, 0.7, 0.9, 1.5], 1e-6),
        (lambda s: np.exp(-s) / s, lambda t: (t > 1).astype(float), [0.5, 0.7, 0.9, 1.3, 1.6], 1e-4),
        (lambda s: np.exp(-s) / s**2, lambda t: np.maximum(t - 1, 0.0), [0.5, 0.7, 0.9, 1.5], 1e-8),
        (lambda s: np.exp(-s) / s**2, lambda t: np.maximum(t - 1, 0.0), [0.5, 0.7, 0.9, 1.3, 1.6], 1e-6),
    ],
    ids=["step, 4 times", "step, 5 times", "delayed ramp, 4 times", "delayed ramp, 5 times"],
)
def test_a_few_times_across_a_delay_see_no_growth_in_its_jump(F, f, t, rtol: float) -> None:
    """A few times on both sides of a delay: f rises from 0 to its size
    across the jump, which a fit of ln|f| over the group's times took for a
    growth of e^{16 t}, extrapolated over 2T: the step came back 1e-9 off,
    estimated 3e13 and warned of, in 130 samples; the delayed ramp up to
    4e17."""
    assert_served(F, f, t, rtol)


def test_a_step_over_three_decades_is_served_within_rtol() -> None:
    """e^-s/s over [1, 1000] at 1e-6: the range's values just past the
    step, estimated by their last change only, got more terms on the same
    line, which left t = 1.19 1.1e-4 off, estimated 3e-5 and flagged.  With
    the change before the last they miss by more than more terms mend, and
    narrow groups serve them, 1e-9 off."""
    t = np.geomspace(1.0, 1000.0, 40)
    t = t[np.abs(t - 1.0) > 0.05]
    res, caught = quiet_invert(lambda s: np.exp(-s) / s, t, rtol=1e-6)
    err = np.abs(res.f - 1.0)
    assert not caught and not res.flagged.any()
    assert np.all(err <= 10 * 1e-6) and np.all(err <= 3 * res.error)


@pytest.mark.parametrize(
    "F, f, lo, hi, served",
    [
        (lambda s: 1 / (s + 1), lambda t: np.exp(-t), 0.1, 100.0, {"hyperbola"}),
        (lambda s: 1 / (s * s + 1), np.sin, 0.1, 10.0, {"hyperbola-poles"}),
    ],
    ids=["exp(-t)", "sin t"],
)
def test_dense_times_keep_the_verdicts_and_the_estimates_honest(F, f, lo, hi, served) -> None:
    """20,000 times resolve the dips of de Hoog's change between its last
    approximants (it crosses zero where the error need not): at a handful of
    them the check once claimed 3e-5 where it was 7e-3 off, which condemned a
    right contour, and a served value there would have had a dishonest
    estimate."""
    t = np.geomspace(lo, hi, 20_000)
    res, caught = quiet_invert(F, t, rtol=1e-6)
    assert set(res.method.tolist()) == served
    err = np.abs(res.f - f(t))
    assert np.all((res.error >= err / 3) | (err <= 1e-6 * np.max(np.abs(f(t)))))
    assert not caught and not res.flagged.any()


def test_estimates_are_honest_and_sharp_over_the_table() -> None:
    """The targets of the estimate, on the whole table at two tolerances:
    honest (>= a third of the error) at >= 95 % of points, within 100x of
    max(error, 1e-15 max|f|) at >= 80 % of the points where the method works."""
    cases = ACCURACY.measure(ACCURACY.TRANSFORMS, [(0.1, 10.0)], [1e-6, 1e-10])
    summary = ACCURACY.summarise(cases)
    assert summary["honest"] >= 0.95
    # The target is none; the known misses (README: a few points just past a
    # jump, and oscillation beyond what the coarse check resolves) stay rare.
    assert summary["unflagged_big_errors"] <= 0.005 * summary["points"], summary["unflagged_cases"]
    assert summary["sharp"] >= 0.80
    assert summary["kept"] >= 0.95


@pytest.mark.parametrize(
    "c, a, t, rtol, served",
    [
        (-0.7, 3.79, 0.3, 1e-4, "hyperbola-poles"),
        # F less its poles, its residual explained by the rule's known errors
        (-0.7, 3.79, 0.3, 1e-6, "hyperbola-poles"),
        (3.0, 0.4, 0.1, 1e-4, "hyperbola"),
        (3.0, 3.79, 0.1, 1e-4, "hyperbola"),
    ],
)
def test_a_triple_pole_at_the_origin_beside_another_keeps_a_lone_times_estimate_honest(
    c: float, a: float, t: float, rtol: float, served: str
) -> None:
    """f = t^2/2 + c e^{-at}.  At the foot of de Hoog's line the pole -a
    rules F, which hid the growth t^2 from the aliasing estimate (4 times
    below the error); on the hyperbola the pole of order 3 at the origin,
    where the contour's map is critical, slows the rule 16-fold beyond the
    nested estimate's contraction (0.19 to 0.31 times the error)."""
    times = np.array([t])
    exact = times**2 / 2 + c * np.exp(-a * times)
    res, _ = quiet_invert(lambda s: s**-3.0 + c / (s + a), times, rtol=rtol)
    err = np.abs(res.f - exact)
    assert res.method.tolist() == [served]
    assert np.all(res.error >= err / 3), (res.error, err)
    assert np.max(err) <= 10 * rtol * np.max(np.abs(exact))


@pytest.mark.parametrize(
    "label, n, rtol",
    [("exp(-sqrt s)", 40, 1e-4), ("exp(-sqrt s)", 12, 1e-6), ("ln(1+1/s^2)", 40, 1e-4), ("tanh(s)/s^2", 40, 1e-4)],
)
def test_the_first_time_of_a_linear_grid_is_estimated_from_what_lies_beyond_it(label: str, n: int, rtol: float) -> None:
    """On np.linspace(0.01, 100, n) the first time is alone at the bottom of
    its decade's group, and no time lies between it and three periods: its
    aliasing was taken from |f| there alone, and e^{-sqrt s}, for which f is
    4e-9 at t = 0.01 and 0.9 at 0.2, came back 1.4e-4 max|f| off with an
    estimate of 8e-9."""
    tr = TRANSFORMS[label]
    t = np.linspace(0.01, 100.0, n)
    res, caught = quiet_invert(tr.F, t, rtol=rtol)
    missed = unvouched(res, caught, tr.f(t))
    assert not missed.any(), (t[missed], np.abs(res.f - tr.f(t))[missed], res.error[missed])


# -- which method serves, and how often F is called ------------------------------------

def test_sectorial_transform_takes_one_call_on_the_hyperbola() -> None:
    F = Counting(lambda s: np.exp(-np.sqrt(s)) / s)
    res = ivra.invert(F, TIMES, rtol=1e-8)
    assert F.calls == res.n_calls == 1
    assert F.points == res.n_points
    assert set(res.method.tolist()) == {"hyperbola"}
    exact = np.array([math.erfc(1 / (2 * math.sqrt(x))) for x in TIMES])
    assert np.max(np.abs(res.f - exact)) <= 1e-7


@pytest.mark.parametrize(
    "F, exact, rtol",
    [
        (J0, ACCURACY._vectorised(ACCURACY._j0), 1e-8),  # branch points on the imaginary axis
        (lambda s: np.exp(-s) / s, lambda t: (t > 1).astype(float), 1e-6),  # a delay
    ],
    ids=["J0", "step"],
)
def test_hyperbola_failure_is_caught_and_de_hoog_serves(F, exact, rtol) -> None:
    t = TIMES[np.abs(TIMES - 1) >= 0.2]  # de Hoog smears a jump over its neighbourhood
    counted = Counting(F)
    res, caught = quiet_invert(counted, t, rtol=rtol)
    assert 2 <= counted.calls == res.n_calls <= 3
    assert "hyperbola" not in set(res.method[t < 1].tolist())
    assert np.max(np.abs(res.f - exact(t))) <= 10 * rtol
    assert not caught and not res.flagged.any()


class Recording(Counting):
    """F that keeps the points of each call."""

    def __init__(self, F):
        super().__init__(F)
        self.seen = []

    def __call__(self, s):
        self.seen.append(np.array(s))
        return super().__call__(s)


def test_fallback_completes_the_check_without_asking_F_again() -> None:
    """The check is the leading terms of the de Hoog range that serves when
    the hyperbola fails: the second call asks for the rest of that range and
    for no point F has already given."""
    F = Recording(J0)
    res = ivra.invert(F, TIMES, rtol=1e-8)
    assert F.calls == res.n_calls == 2
    asked = np.concatenate(F.seen)
    assert np.unique(asked).size == asked.size
    served = ivra.RangePlan(TIMES, method="dehoog", rtol=1e-8)
    assert np.all(np.isin(served.points, asked))
    # the first call's check lies on the served range's points: the second
    # call is the rest of them, and at most the three samples of F far out
    # on the real axis that say how F decays beyond every band
    leading = np.isin(F.seen[0], served.points).sum()
    far = F.seen[1][~np.isin(F.seen[1], served.points)]
    assert far.size <= 3 and np.all(far.imag == 0) and np.all(far.real > served.points.imag.max())
    assert leading > 0 and leading + F.seen[1].size - far.size == served.n_points
    assert np.max(np.abs(res.f - ACCURACY._vectorised(ACCURACY._j0)(TIMES))) <= 1e-7 and not res.flagged.any()


def test_hyperbola_serves_the_top_of_a_decade_in_one_call() -> None:
    """At the top of a range the nested rule's difference is the lower side's
    error, which halving the step contracts far more than the upper side's:
    charged the upper contraction, those times once went to de Hoog."""
    t = np.geomspace(0.5, 5.0, 40)
    F = Counting(lambda s: 1 / (s + 1))
    res = ivra.invert(F, t, rtol=1e-8)
    assert F.calls == 1 and set(res.method.tolist()) == {"hyperbola"}
    err = np.abs(res.f - np.exp(-t))
    assert np.all(res.error >= err / 3) and np.all(res.error <= 1e-8 * np.exp(-0.5))


@pytest.mark.parametrize(
    "F, f, lo, hi, rtol",
    [
        # 67 samples in three calls, the bottom times sent to de Hoog's groups
        (lambda s: np.exp(-2 * s) / (s + 1), lambda t: np.exp(2 - t), 10.0, 100.0, 1e-4),
        # 100 samples in two calls, 13 rtol off where de Hoog's range served,
        # and warned of
        (lambda s: np.exp(-s) / s, lambda t: np.ones_like(t), 2.0, 20.0, 1e-10),
    ],
    ids=["e^-2s/(s+1)", "step at 1"],
)
def test_a_sum_falling_fast_past_its_last_node_serves_in_one_call(F, f, lo: float, hi: float, rtol: float) -> None:
    """Past a delay, the hyperbola's terms fall slowly along the arm and what
    its sum leaves out is about its last term; well past it they fall
    faster than geometrically, and the last term alone overstated the
    error at the bottom of the range 30-fold."""
    counted = Counting(F)
    res = assert_served(counted, f, np.geomspace(lo, hi, 40), rtol)
    assert counted.calls == 1 and set(res.method.tolist()) == {"hyperbola"}


@pytest.mark.parametrize("rtol", [1e-4, 1e-8, 1e-12])
@pytest.mark.parametrize("t", [[1.0], [1.0, 1.25, 1.5], [3.0]], ids=["lone", "narrow", "lone at 3"])
@pytest.mark.parametrize(
    "F, f",
    [
        (lambda s: 1 / (s + 1), lambda t: np.exp(-t)),
        (lambda s: s**-1.5, lambda t: 2 * np.sqrt(t / np.pi)),
        (lambda s: 1 / (s + 1) ** 2, lambda t: t * np.exp(-t)),
        (lambda s: np.log(s) / np.sqrt(s), lambda t: -(ACCURACY.EULER + np.log(4 * t)) / np.sqrt(np.pi * t)),
        (lambda s: 1 / np.sqrt(s + 1), lambda t: np.exp(-t) / np.sqrt(np.pi * t)),
    ],
    ids=["e^-t", "t^0.5", "t e^-t", "ln s/sqrt s", "1/sqrt(s+1)"],
)
def test_a_lone_time_or_a_narrow_range_is_served_by_the_hyperbola(F, f, t, rtol: float) -> None:
    """A hyperbola made for ratio 1 has a nested rule that the lower side's
    error rules (0.6 off for e^-t at t = 1): its estimate came out at 2e5
    times the error, and auto, with its check's line as high as the
    contour's arms, sent every such time to de Hoog at four times the
    samples of the hyperbola.  F that decays as slowly as |s|^-1/2 leaves
    the short contour's test of Cauchy's formula a residual of 2e-4 to 6e-4
    that the tail of its sum explains: it once sent such times to de Hoog
    at four times the samples too.  At t = 3 the check's few terms are
    rougher than the gap a wrong contour leaves, and the check refused the
    contour on a gap within its own estimate."""
    t = np.array(t)
    exact = f(t)
    size = np.max(np.abs(exact))
    alone, _ = quiet_invert(F, t, rtol=rtol, method="hyperbola")
    err = np.abs(alone.f - exact)
    assert np.all(alone.error >= err / 3)
    assert np.all(alone.error <= 100 * np.maximum(err, 1e-15 * size)), (alone.error, err)
    counted = Counting(F)
    res, _ = quiet_invert(counted, t, rtol=rtol)
    assert set(res.method.tolist()) == {"hyperbola"} and counted.calls == 1
    assert res.n_points <= 2 * alone.n_points
    err = np.abs(res.f - exact)
    assert np.max(err) <= 10 * rtol * size and np.all(res.error >= err / 3)


@pytest.mark.parametrize(
    "label, t, rtol",
    [
        ("ln(1+1/s^2)", 30.0, 1e-8),
        ("atan(1/s)/s", 30.0, 1e-4),
        ("atan(1/s)/s", 30.0, 1e-8),
        ("1/sqrt(s^2+1)", 10.0, 1e-4),
    ],
)
def test_a_lone_time_keeps_de_hoogs_period_where_de_hoog_serves_alone(label: str, t: float, rtol: float) -> None:
    """The single de Hoog method keeps T = t for a lone time: with the
    period of three times t that auto's range takes beside the hyperbola,
    its band ends below the branch points +-i of these F and its values
    come back 2e-3 to 0.19 of |f| off."""
    tr = TRANSFORMS[label]
    res, _ = quiet_invert(tr.F, t, rtol=rtol, method="dehoog")
    exact = float(tr.f(np.array([t]))[0])
    err = abs(float(res.f) - exact)
    assert err <= 10 * rtol * abs(exact) and float(res.error) >= err / 3


def test_range_that_only_misses_by_its_estimate_gets_more_terms_on_its_line() -> None:
    """sin(t)/t over [2, 20] at 1e-4: the check's band resolves nothing (so
    the size of f comes from the range), the range's values are right but
    its estimate misses rtol, and the third call extends the range's own
    fraction rather than starting narrow groups (which cost 3 to 7 times
    the range)."""
    t = np.geomspace(2.0, 20.0, 40)
    F = Recording(lambda s: np.arctan(1 / s))
    res, caught = quiet_invert(F, t, rtol=1e-4)
    assert F.calls == 3 and set(res.method.tolist()) == {"dehoog-range"}
    served = ivra.RangePlan(t, method="dehoog", rtol=1e-4)
    third = F.seen[2]
    assert np.all(third.real == served.points[0].real)  # the same line...
    assert np.all(third.imag > served.points.imag.max())  # ...further up
    err = np.abs(res.f - np.sin(t) / t)
    assert np.max(err) <= 1e-4 and np.all(res.error >= err / 3)
    # the estimate, bounded over each period of the fraction's error, may
    # still miss rtol at a few times; it says so there
    assert np.mean(res.flagged) <= 0.1 and bool(caught) == bool(res.flagged.any())


@pytest.mark.parametrize(
    "F",
    [lambda s: 1 / (s * s + 1), lambda s: 1 / (s - 0.5), lambda s: 1 / np.sqrt(s * s + 1)],
    ids=["poles at +-i", "pole at 0.5", "branch points at +-i"],
)
def test_contour_left_of_a_singularity_fails_cauchys_test(F) -> None:
    """The hyperbola's samples imply F right of the contour by Cauchy's
    formula; a singularity the contour leaves out shows in the check's
    samples, whatever the check's own inversion resolves."""
    from ivra._invert import _cauchy_residual

    t = np.geomspace(10.0, 100.0, 20)
    hyp = ivra.RangePlan(t, method="hyperbola", rtol=1e-10)
    chk = ivra.RangePlan(t, method="dehoog", rtol=1e-8, M=4)
    right, _, _, _ = _cauchy_residual(hyp, (1 / (hyp.points + 1))[:, None], chk, (1 / (chk.points + 1))[:, None])
    wrong, _, _, _ = _cauchy_residual(hyp, F(hyp.points)[:, None], chk, F(chk.points)[:, None])
    assert right <= 1e-4 and wrong >= 1e-3


@pytest.mark.parametrize(
    "F, f, lo, hi, rtol",
    [
        (lambda s: 1 / np.sqrt(s + 1), lambda t: np.exp(-t) / np.sqrt(np.pi * t), 0.5, 15.0, 1e-8),
        (
            lambda s: np.log(s) / np.sqrt(s),
            lambda t: -(ACCURACY.EULER + np.log(4 * t)) / np.sqrt(np.pi * t),
            1.0,
            30.0,
            1e-8,
        ),
        (
            lambda s: 1 / (np.sqrt(s) + 1),
            np.vectorize(lambda t: float(1 / mpmath.sqrt(mpmath.pi * t) - mpmath.exp(t) * mpmath.erfc(mpmath.sqrt(t)))),
            0.5,
            15.0,
            1e-10,
        ),
    ],
    ids=["(s+1)^-1/2", "ln(s)/sqrt(s)", "1/(sqrt(s)+1)"],
)
def test_a_slow_decay_along_the_arm_does_not_condemn_a_right_contour(F, f, lo: float, hi: float, rtol: float) -> None:
    """F falling like |s|^-1/2 leaves the sum of Cauchy's test a long tail
    past the arm's end, about 1e-4 of its divided differences, which
    condemned right contours over a decade and a half: de Hoog served at
    3.6 to 4.5 times the hyperbola's samples.  The tail, extrapolated from
    the ratio of the last terms and doubted by how that ratio still moves,
    leaves 1e-5 of it."""
    t = np.geomspace(lo, hi, 40)
    counted = Counting(F)
    res, caught = quiet_invert(counted, t, rtol=rtol)
    single, _ = quiet_invert(F, t, rtol=rtol, method="hyperbola")
    exact = f(t)
    err = np.abs(res.f - exact)
    assert counted.calls == res.n_calls == 1 and set(res.method.tolist()) == {"hyperbola"}
    assert not caught and not res.flagged.any()
    assert np.max(err) <= 10 * rtol * np.max(np.abs(exact)) and np.all(res.error >= err / 3)
    assert res.n_points <= 2 * single.n_points


@pytest.mark.parametrize(
    "F, left_out",
    [
        (lambda s: 1 / (s * (s * s + 1)), 1.0),  # 1 - cos t: cos t is left out
        (lambda s: 1 / (s * (s + 1)), 0.0),  # 1 - e^-t: the pole -1 lies left of the contour
        (lambda s: np.exp(-np.sqrt(s)), 0.0),  # no rational function: nothing claimed
        (lambda s: np.exp(-2 * s) / s, 0.0),  # a delay, whose fits have poles of their own
    ],
    ids=["poles at +-i", "pole at -1", "branch point at 0", "delay"],
)
def test_a_rational_fit_finds_poles_the_late_contour_leaves_out(F, left_out: float) -> None:
    """Over [50, 500] every sample of the hyperbola and the check lies within
    |s| < 0.3, far below the poles +-i; a rational fit of F over them still
    finds the poles, and how much of f they add (|Res| = 1/2 each)."""
    from ivra._invert import _arm_fit, _first_call, _fitted_poles, _left_out, _rational_poles

    t = np.geomspace(50.0, 500.0, 20)
    hyp = ivra.RangePlan(t, method="hyperbola", rtol=1e-4)
    chk = ivra.RangePlan(t, method="dehoog", rtol=1e-4, M=4)
    assert np.max(np.abs(np.concatenate([hyp.points, chk.points]))) < 0.3
    v_hyp, v_chk = F(hyp.points)[:, None], F(chk.points)[:, None]
    delay = _arm_fit(hyp.points, v_hyp)[0]
    poles, _, _ = _fitted_poles(hyp, _first_call(hyp, v_hyp, chk, v_chk), delay)
    assert _left_out(hyp, poles, t)[0] == pytest.approx(left_out, abs=1e-6)
    if left_out:
        points = np.concatenate([hyp.points, chk.points])
        poles, residues = _rational_poles(points, F(points))
        order = np.argsort(poles.imag)
        np.testing.assert_allclose(poles[order], [-1j, 0, 1j], atol=1e-8)
        np.testing.assert_allclose(residues[order], [-0.5, 1, -0.5], atol=1e-8)


@pytest.mark.parametrize(
    "F, f, lo, hi, rtol",
    [
        # every de Hoog band of the range falls short of +-i
        (lambda s: 1 / (s * s + 1), np.sin, 10.0, 100.0, 1e-8),
        (lambda s: s / (s * s + 4), lambda t: np.cos(2 * t), 1.0, 1000.0, 1e-6),
        (lambda s: 1 / ((s + 0.2) ** 2 + 1), lambda t: np.exp(-t / 5) * np.sin(t), 1.0, 100.0, 1e-10),
        # poles left of the contour, near enough to slow its rule
        (lambda s: 1 / ((s + 0.2) ** 2 + 1), lambda t: np.exp(-t / 5) * np.sin(t), 0.5, 5.0, 1e-8),
        # ...as the pole 0.5 of e^{t/2} without sigma over [0.5, 5], whose
        # de Hoog range aliased its growth (93 samples, 34 now)
        (lambda s: 1 / (s - 0.5), lambda t: np.exp(t / 2), 0.5, 5.0, 1e-6),
        # the check's band resolves e^-t and misses sin 3t
        (lambda s: 3 / (s * s + 9) + 1 / (s + 1), lambda t: np.sin(3 * t) + np.exp(-t), 10.0, 100.0, 1e-8),
        # poles beside a branch point: the fit is in sqrt(s)
        (lambda s: 1 / np.sqrt(s) + 1 / (s * s + 1), lambda t: 1 / np.sqrt(np.pi * t) + np.sin(t), 1.0, 1000.0, 1e-8),
        # poles of order 2 and 3, taken out as their Laurent series
        (lambda s: 2 * s / (s * s + 1) ** 2, lambda t: t * np.sin(t), 10.0, 100.0, 1e-8),
        (lambda s: (6 * s * s - 2) / (s * s + 1) ** 3, lambda t: t * t * np.sin(t), 2.0, 20.0, 1e-8),
        # a check of 3 terms that estimates itself 0.12 max|f| off, which
        # neither confirms nor contradicts values 1e-14 off
        (
            lambda s: 1 / (s * s + s + 1),
            lambda t: 2 / np.sqrt(3) * np.exp(-t / 2) * np.sin(np.sqrt(3) / 2 * t),
            1.0,
            30.0,
            1e-4,
        ),
    ],
    ids=[
        "sin t late", "cos 2t", "damped sine", "damped sine, slowed", "e^{t/2} slowed", "sin 3t + e^-t", "t^-1/2 + sin t",
        "t sin t late", "t^2 sin t", "coarse check",
    ],
)
def test_poles_the_contour_leaves_out_are_taken_out_of_F(F, f, lo: float, hi: float, rtol: float) -> None:
    """Where a rational fit of F finds the poles that put the hyperbola's
    contour on the wrong side, or slow its rule from near it, F less those
    poles is inverted on the same samples and their residues added: one
    call, and f to rtol at times where de Hoog's lines cannot reach it (sin
    t over [10, 100] came back 0.9 off at 16 of 40 times after 306 samples)
    or where de Hoog served at 1.6 times the samples (the damped sine over
    [0.5, 5])."""
    t = np.geomspace(lo, hi, 40)
    counted = Counting(F)
    res, caught = quiet_invert(counted, t, rtol=rtol)
    exact = f(t)
    err = np.abs(res.f - exact)
    assert counted.calls == res.n_calls == 1
    assert set(res.method.tolist()) == {"hyperbola-poles"}
    assert not caught and not res.flagged.any()
    assert np.max(err) <= 10 * rtol * np.max(np.abs(exact))
    assert np.all(res.error >= err / 3)


@pytest.mark.parametrize(
    "F, nu, lo, hi, rtol",
    [
        # J0(2 sqrt t): |F| peaks at 10 of the 20 frequencies of the band
        (lambda s: np.exp(-1 / s) / s, 1.0, 1.0, 100.0, 1e-4),
        # cos(2 sqrt t) / sqrt(pi t)
        (lambda s: np.exp(-1 / s) / np.sqrt(s), 0.5, 1.0, 30.0, 1e-6),
    ],
    ids=["J0(2 sqrt t)", "cos(2 sqrt t)/sqrt(pi t)"],
)
def test_an_essential_singularity_at_the_origin_alone_leaves_the_band_resolved(F, nu, lo, hi, rtol) -> None:
    """e^{-1/s} s^-nu has no singularity but the origin, yet |F| along a de
    Hoog line rises to a peak past the lowest third of the band, which
    stands for a singularity near the band's top: the range's right values
    went to narrow groups that peaked as well, at 2.5 to 3.7 times the
    samples of the range alone, with warnings."""
    t = np.geomspace(lo, hi, 40)
    n = 2.0 * np.sqrt(t)
    exact = np.array(
        [float(mpmath.besselj(0, x)) for x in n] if nu == 1.0 else np.cos(n) / np.sqrt(np.pi * t)
    )
    res, caught = quiet_invert(F, t, rtol=rtol)
    single, _ = quiet_invert(F, t, rtol=rtol, method="dehoog")
    err = np.abs(res.f - exact)
    assert not caught and not res.flagged.any()
    assert np.max(err) <= 10 * rtol * np.max(np.abs(exact)) and np.all(res.error >= err / 3)
    assert res.n_points <= 2 * single.n_points


def test_the_origin_fit_takes_only_F_of_that_form() -> None:
    """c and nu of C e^{-c/s} s^-nu from samples of F; nothing for F with
    another singularity however weak, nor for a power of s alone."""
    from ivra._invert import _origin_fit

    z = np.concatenate([0.3 + 1j * np.linspace(0.0, 5.0, 12), -2.0 + 1j * np.linspace(1.0, 8.0, 12)])
    forms = [
        lambda s: 3.0 * np.exp(-2.0 / s) / np.sqrt(s),
        lambda s: np.exp(-2.0 / s) / np.sqrt(s) + 1e-6 / (s * s + 1),
        lambda s: 1 / s,
    ]
    fits = [_origin_fit(z, F(z)[:, None])[0] for F in forms]
    np.testing.assert_allclose(fits[0], [2.0, 0.5], rtol=1e-8)
    assert np.all(fits[1] == 0.0) and np.all(fits[2] == 0.0)


def test_poles_on_the_imaginary_axis_are_no_growth_in_the_warning() -> None:
    """The fit places the poles +-i of sin t at Re s ~ 1e-16 rather than 0:
    beside an output that stays flagged (J0 late), the warning told the
    caller f grows like e^(4.44e-16 t) and to pass sigma >= 4.44e-16."""
    t = np.geomspace(10.0, 100.0, 30)
    _, caught = quiet_invert(lambda s: np.stack([1 / (s * s + 1), J0(s)], axis=1), t, rtol=1e-8)
    messages = [str(w.message) for w in caught]
    assert messages and not any("grows like" in m for m in messages), messages


def test_a_double_pole_on_the_negative_axis_is_taken_out_where_it_slows_the_rule() -> None:
    """t e^-t over [0.01, 100]: the double pole at -1, on the edge of the
    rule's strip, slows the hyperbola at the bottom of the range beyond
    what its estimate can show at rtol 1e-6, and de Hoog served those times
    at 145 samples in two calls, 3.2 times the hyperbola alone; its Laurent
    series taken out of F, the first call serves every time."""
    t = np.geomspace(0.01, 100.0, 40)
    counted = Counting(lambda s: 1 / (s + 1) ** 2)
    res, caught = quiet_invert(counted, t, rtol=1e-6)
    err = np.abs(res.f - t * np.exp(-t))
    assert counted.calls == res.n_calls == 1 and "hyperbola-poles" in set(res.method.tolist())
    assert not caught and not res.flagged.any()
    assert np.max(err) <= 1e-6 * np.exp(-1) and np.all(res.error >= err / 3)
    single, _ = quiet_invert(lambda s: 1 / (s + 1) ** 2, t, rtol=1e-6, method="hyperbola")
    assert res.n_points <= 2 * single.n_points


@pytest.mark.parametrize(
    "F, f, lo, hi",
    [
        # a pole of order 10: the fit spreads it over 3 % of its modulus,
        # as simple poles that move from fit to fit
        (lambda s: (10 / (s + 10)) ** 10, lambda t: 1e10 * t**9 * np.exp(-10 * t) / math.factorial(9), 0.5, 5.0),
        # branch points, which no rational function holds
        (J0, ACCURACY._vectorised(ACCURACY._j0), 2.0, 20.0),
        # a delay: its fits' poles are their own
        (lambda s: np.exp(-s) / (s * s + 1), lambda t: np.where(t > 1, np.sin(t - 1), 0.0), 2.0, 20.0),
    ],
    ids=["Erlang 10", "J0", "delayed sine"],
)
def test_poles_no_fit_vouches_for_are_left_in_F(F, f, lo: float, hi: float) -> None:
    t = np.geomspace(lo, hi, 40)
    res, _ = quiet_invert(F, t, rtol=1e-8)
    exact = f(t)
    err = np.abs(res.f - exact)
    assert "hyperbola-poles" not in set(res.method.tolist())
    assert np.all((err <= 3 * res.error) | res.flagged)
    assert np.max(err[~res.flagged], initial=0.0) <= 1e-7 * np.max(np.abs(exact))


def test_what_the_fit_misses_of_the_poles_is_estimated_behind_a_shifted_contour() -> None:
    """A random rational F with a slowly growing pair 0.0167 +- 2.42i,
    sigma = 0.3167 declared: the contour shifted by sigma amplifies G's
    values by e^{0.33 t} at the top of [4.9, 100], and G, F less its poles,
    holds what the fit misses of them, 100 eps of their size.  Estimated as
    F's rounding, the values came back up to 8 times their estimate, 8.5e-5
    max|f| off at t = 90 without a flag."""
    p = np.array([-1.1500257762689174 + 5.3883467354744905j, 0.016675216877811313 + 2.422614659472026j])
    r = np.array([-0.39815933997704217 - 0.5521424065645414j, -0.1328044743386139 - 0.6947343725104065j])
    p, r = np.concatenate([p, p.conj()]), np.concatenate([r, r.conj()])
    t = np.geomspace(4.8744033202568495, 99.60868753667994, 30)
    res, _ = quiet_invert(lambda s: (r / (s[:, None] - p)).sum(axis=1), t, rtol=1e-4, sigma=0.3166752168778113)
    exact = np.real(np.exp(np.outer(t, p)) @ r)
    err = np.abs(res.f - exact)
    assert np.all(res.error >= err / 3)
    assert np.max(err[~res.flagged], initial=0.0) <= 1e-4 * np.max(np.abs(exact))


def test_cauchys_test_sees_a_pole_taken_out_where_F_has_none() -> None:
    """F less its poles +-i is F's rounding alone, and Cauchy's test measures
    it at F's scale, where it is nothing; a pole taken out where F has none
    is a pole of what is left, right of the contour, and condemns it."""
    from ivra._invert import _CAUCHY_FLOOR, _cauchy_residual

    t = np.geomspace(10.0, 100.0, 20)
    hyp = ivra.RangePlan(t, method="hyperbola", rtol=1e-10)
    chk = ivra.RangePlan(t, method="dehoog", rtol=1e-8, M=4)

    def F(s):
        return (1 / (s * s + 1))[:, None]

    def less(s, p, r):
        return F(s) - (r / (s - p) + np.conj(r) / (s - np.conj(p)))[:, None]

    full = (F(hyp.points), F(chk.points))
    right = _cauchy_residual(hyp, less(hyp.points, 1j, -0.5j), chk, less(chk.points, 1j, -0.5j), reference=full)
    assert right[0] <= 1e-8 and right[1] <= 1e-8

    def made_up(s):
        return less(s, 1j, -0.5j) - (0.1 / (s - (0.01 + 2j)) + 0.1 / (s - (0.01 - 2j)))[:, None]

    wrong = _cauchy_residual(hyp, made_up(hyp.points), chk, made_up(chk.points), reference=full)
    assert wrong[0] > _CAUCHY_FLOOR  # condemns the contour at every rtol


@pytest.mark.parametrize(
    "F, f, lo, hi, rtol",
    [
        # split poles 2.4e-5 from the origin: no modulus to group them by
        (lambda s: s**-4, lambda t: t**3 / 6, 2.0, 20.0, 1e-4),
        # grouped about their mean, 3.9e-8 off the pole: the series of three
        # terms about it leaves a pole of order 4 that condemned F less it
        (lambda s: s**-3, lambda t: t**2 / 2, 2.0, 20.0, 1e-4),
        (lambda s: s**-4, lambda t: t**3 / 6, 0.1, 10.0, 1e-8),
        (lambda s: (s + 1) ** -5, lambda t: t**4 / 24 * np.exp(-t), 0.1, 10.0, 1e-4),
        (lambda s: (s + 1) ** -5, lambda t: t**4 / 24 * np.exp(-t), 1.0, 100.0, 1e-8),
        # below de Hoog's floor: the hyperbola of F itself reached 2e-12
        (lambda s: s**-2.0, lambda t: t, 1.0, 10.0, 1e-12),
        # F less the pole is what the fits miss of it, 1e-13 of F at the
        # check's samples, which the rule resolves no better than it did F:
        # 0.1 to 1 of it unexplained by Cauchy's test
        (lambda s: s**-4, lambda t: t**3 / 6, 10.0, 100.0, 1e-4),
        (lambda s: s**-5, lambda t: t**4 / 24, 10.0, 100.0, 1e-8),
        (lambda s: s**-5, lambda t: t**4 / 24, 0.5, 5.0, 1e-6),
        (lambda s: s**-4, lambda t: t**3 / 6, 0.05, 0.5, 1e-6),
        (lambda s: s**-3, lambda t: t**2 / 2, 0.05, 0.5, 1e-6),
        (lambda s: (s * s + 1) ** -2, lambda t: (np.sin(t) - t * np.cos(t)) / 2, 0.05, 0.5, 1e-8),
    ],
    ids=[
        "s^-4 [2, 20]", "s^-3 [2, 20]", "s^-4 [0.1, 10] 1e-8", "(s+1)^-5 [0.1, 10]", "(s+1)^-5 1e-8", "s^-2 1e-12",
        "s^-4 [10, 100]", "s^-5 [10, 100] 1e-8", "s^-5 [0.5, 5] 1e-6", "s^-4 [0.05, 0.5] 1e-6", "s^-3 [0.05, 0.5]",
        "(s^2+1)^-2 [0.05, 0.5]",
    ],
)
def test_a_pole_of_high_order_is_taken_out_by_the_first_call(F, f, lo: float, hi: float, rtol: float) -> None:
    """A pole of order m near the hyperbola's nose slows its rule far
    beyond its design; taken out of F, it leaves nothing to slow it.  These
    went to de Hoog at up to 4.5 times the samples of the first call, or
    (1/s^2 at rtol 1e-12) warned of missing rtol."""
    counted = Counting(F)
    res = assert_served(counted, f, np.geomspace(lo, hi, 40), rtol)
    assert counted.calls == res.n_calls == 1 and set(res.method.tolist()) == {"hyperbola-poles"}


def _cubic_poles(t):
    """The inverse of 1/(s^3 + 1): its poles are -1 and e^{+-i pi/3}."""
    r3 = math.sqrt(3)
    return np.exp(-t) / 3 - np.exp(t / 2) * (np.cos(r3 * t / 2) - r3 * np.sin(r3 * t / 2)) / 3


@pytest.mark.parametrize(
    "F, f, lo, hi, rtol",
    [
        (lambda s: 1 / (s * (s * s + 1)), lambda t: 1 - np.cos(t), 30.0, 30.0, 1e-8),
        (lambda s: 1 / (s * (s * s + 1)), lambda t: 1 - np.cos(t), 30.0, 75.0, 1e-8),
        (lambda s: 1 / (s * (s * s + 1)), lambda t: 1 - np.cos(t), 3.0, 7.5, 1e-8),
        (lambda s: 1 / (s * (s * s + 1)), lambda t: 1 - np.cos(t), 0.1, 0.25, 1e-8),
        # two close times of an f rising like t^2 had gone to de Hoog on
        # their own period, in two calls
        (lambda s: 1 / (s * (s * s + 1)), lambda t: 1 - np.cos(t), 0.1, 0.12, 1e-6),
        (lambda s: 1 / (s**3 + 1), _cubic_poles, 1.0, 2.5, 1e-8),
    ],
    ids=[
        "1 - cos t at 30", "1 - cos t [30, 75]", "1 - cos t [3, 7.5]", "1 - cos t [0.1, 0.25]",
        "1 - cos t [0.1, 0.12] 1e-6", "1/(s^3+1) [1, 2.5]",
    ],
)
def test_a_residual_of_F_less_its_poles_that_the_rule_explains_does_not_condemn_it(
    F, f, lo: float, hi: float, rtol: float
) -> None:
    """Over a narrow range, F less its poles is 1/s or 1/(3(s + 1)) and
    F's rounding, and the check's samples lie near the contour: the
    kernel's poles there make all of the raw residual of Cauchy's test
    (1.8e-4 of F for 1 - cos t at t = 30), which the rule's known errors
    explain.  It condemned G all the same, and de Hoog served at 62 to 194
    samples (2.3e-6 max|f| off over [30, 75]), or in two calls."""
    counted = Counting(F)
    res = assert_served(counted, f, np.geomspace(lo, hi, 1 if lo == hi else 5), rtol)
    assert counted.calls == res.n_calls == 1 and set(res.method.tolist()) == {"hyperbola-poles"}


@pytest.mark.parametrize("t0, sigma", [(0.3012868469037587, None), (0.19229926768190042, 0.5)])
def test_a_residual_of_F_less_its_poles_below_condemning_bounds_its_rule(t0: float, sigma) -> None:
    """1/(s^3 + 1) alone at small times, rtol 1e-4: the rule's nested
    estimate of G = 1/(3(s + 1)) at its few nodes was 8 times below its
    error, 3e-6 of f.  Cauchy's residual of G, below what condemns it and
    explained by the rule's known errors, must still bound the rule there:
    set aside as one that would condemn G is, it left these times
    unflagged."""
    t = np.array([t0])
    exact = _cubic_poles(t)
    res, _ = quiet_invert(lambda s: 1 / (s**3 + 1), t, rtol=1e-4, sigma=sigma)
    err = np.abs(res.f - exact)
    assert np.all(res.error >= err / 3)


def test_poles_the_fit_could_not_see_beside_a_pole_of_high_order_are_estimated() -> None:
    """1.1/s^4 with double poles at +-4i and -0.2 +- 4.5i over [4.5, 370]:
    the fit's tolerance, relative to max|F|, is taken up by the pole at the
    origin, and the other poles stay in F less it, right of the contour.
    Where Cauchy's test of that remainder is waived for being small beside
    F, the check's inversion of it must bound what the contour leaves out:
    served without that bound, it came back 2.7e-5 max|f| off, estimated at
    8.7e-8.  (de Hoog's range, which serves it, is estimated within 3.2
    times its error.)"""
    terms = [(-0.19531018152482738 + 4.544733361487143j, 2, -0.8636458732292807),
             (3.995012576202957j, 2, 0.41418584396020036)]
    c0 = 1.0945159177456507

    def F(s):
        out = c0 / s**4
        for p, m, c in terms:
            out = out + c / (s - p) ** m + c / (s - np.conj(p)) ** m
        return out

    t = np.geomspace(4.530973005571308, 369.7911462327719, 23)
    exact = c0 * t**3 / 6 + sum(2 * np.real(c * t ** (m - 1) / math.factorial(m - 1) * np.exp(p * t)) for p, m, c in terms)
    res, _ = quiet_invert(F, t, rtol=1e-4)
    err = np.abs(res.f - exact)
    big = err > 1e-6 * np.max(np.abs(exact))
    assert np.all((res.error >= err / 10) | ~big)


@pytest.mark.parametrize("rtol", [1e-4, 1e-8])
def test_the_drift_of_a_double_pole_counts_in_the_estimate(rtol: float) -> None:
    """t cos 3t over [10, 100], from the double poles +-3i: where the two
    fits put a pole apart moves t^j e^{pt} by t^(j+1) times as much, for
    each term of its series.  Only the residue's term was counted, and 7
    to 14 of the 40 times were estimated below a third of their error."""
    t = np.geomspace(10.0, 100.0, 40)
    exact = t * np.cos(3 * t)
    res, caught = quiet_invert(lambda s: (s * s - 9) / (s * s + 9) ** 2, t, rtol=rtol)
    err = np.abs(res.f - exact)
    assert set(res.method.tolist()) == {"hyperbola-poles"} and not caught
    assert np.max(err) <= rtol * np.max(np.abs(exact)) and np.all(res.error >= err / 3)


def test_values_from_F_less_its_poles_stay_where_they_beat_de_hoog() -> None:
    """1 - cos t over [1, 100] at rtol 1e-12, below what the fit of the
    poles reaches at the late times: those times went to de Hoog, whose
    lines fall short of +-i and came back 0.46 off; the values without the
    poles, 1e-12 off, stay there, flagged by their own estimate."""
    t = np.geomspace(1.0, 100.0, 40)
    res, caught = quiet_invert(lambda s: 1 / (s * (s * s + 1)), t, rtol=1e-12)
    exact = 1 - np.cos(t)
    err = np.abs(res.f - exact)
    assert set(res.method.tolist()) == {"hyperbola-poles"}
    assert res.flagged.any() and caught
    assert np.max(err) <= 1e-10 and np.all(res.error >= err / 3)


@pytest.mark.parametrize("lo, hi", [(0.05, 0.5), (2.0, 20.0)])
def test_a_band_beyond_the_arm_is_not_held_to_the_arms_decay(lo: float, hi: float) -> None:
    """J0(2t) + e^-t written with NumPy's principal branch: off its proper
    continuation, left of the imaginary axis, the two parts cancel to
    |s|^-2 along the hyperbola's arm; the contour is rightly condemned, but
    bands that reach far beyond the arm, falling like |s|^-1, were taken to
    fall short of that, and every right time was flagged."""
    t = np.geomspace(lo, hi, 40)
    exact = ACCURACY._vectorised(ACCURACY._j0)(2 * t) + np.exp(-t)
    res, caught = quiet_invert(lambda s: 1 / np.sqrt(s * s + 4) + 1 / (s + 1), t, rtol=1e-7)
    assert np.max(np.abs(res.f - exact)) <= 10 * 1e-7 * np.max(np.abs(exact))
    assert not caught and not res.flagged.any()


_RANDOM_POLES = np.array([-4.149317556115915, -1.0183280157737022 + 6.027315712768859j, -1.0183280157737022 - 6.027315712768859j])
_RANDOM_RESIDUES = np.array([-1.0969368989183785, 0.6842415849945397 - 0.4298193691923153j, 0.6842415849945397 + 0.4298193691923153j])


def _mp_vectorised(fn):
    return lambda t: np.array([float(fn(mpmath.mpf(float(x)))) for x in np.ravel(t)]).reshape(np.shape(t))


def _log_beside_ramp_F(s):
    return np.log1p(4 / (s * s)) / s + 1 / s**2


def _log_beside_ramp_f(t):
    return t + 2 * (np.log(2 * t) + np.euler_gamma) - 2 * _mp_vectorised(mpmath.ci)(2 * t)


def test_a_range_its_witnesses_contradict_takes_their_gap() -> None:
    """ln(1 + 4/s^2)/s + 1/s^2 over [5, 50]: |F| ~ |s|^-2 hides the log's
    branch points +-2i, which the range's band does not reach; narrow groups
    over [5, 10] contradict it by 15 times its estimate, and above them it
    was 1.6e-3 max|f| off, estimated 1e-4, unflagged."""
    t = np.geomspace(5.0, 50.0, 40)
    exact = _log_beside_ramp_f(t)
    res, caught = quiet_invert(_log_beside_ramp_F, t, rtol=1e-4)
    missed = unvouched(res, caught, exact)
    assert not missed.any(), (t[missed], np.abs(res.f - exact)[missed] / np.max(np.abs(exact)))


def _random_case_F(s):
    """Seed 2's case 28 of benchmarks/invert_random.py: poles -1 +- 6i and
    -4.1 beside -0.53/s."""
    return (_RANDOM_RESIDUES / (s[..., None] - _RANDOM_POLES)).sum(-1) - 0.531255658935443 / s


def _random_case_f(t):
    return (_RANDOM_RESIDUES * np.exp(np.outer(t, _RANDOM_POLES))).sum(-1).real - 0.531255658935443


# A double pair -0.264 +- 0.302i and a simple pair -0.48 +- 4.84i, as the
# coefficients of 1/(s - p)^j (and their conjugates at conj p).
_DOUBLE_PAIR = [
    (-0.26435128719535533 + 0.30248978620254835j, [0.5642394331680308 + 0.9864998861106795j,
                                                   -0.9349762618687502 - 0.7296952681832494j]),
    (-0.48151405949709 + 4.835880998754279j, [0.7144889121895972 + 0.02846183335685169j]),
]


def _double_pair_F(s):
    out = np.zeros(np.shape(s), dtype=complex)
    for p, coefficients in _DOUBLE_PAIR:
        for j, c in enumerate(coefficients):
            out += c / (s - p) ** (j + 1) + np.conj(c) / (s - np.conj(p)) ** (j + 1)
    return out


def _double_pair_f(t):
    out = np.zeros(np.shape(t))
    for p, coefficients in _DOUBLE_PAIR:
        for j, c in enumerate(coefficients):
            out += 2 * (c * t**j / math.factorial(j) * np.exp(p * t)).real
    return out


@pytest.mark.parametrize(
    "F, lo, hi, rtol, delay",
    [
        (lambda s: np.exp(-2 * s) / s, 2.0, 20.0, 1e-8, 2.0),
        (lambda s: (np.exp(-s) - np.exp(-2 * s)) / s, 10.0, 100.0, 1e-8, None),  # a short arm: a delay, roughly
        # |F| along the arm approaches its power slowly, and fits a delay
        # whose phase F does not follow
        (_random_case_F, 4.079841462024942, 138.18221977630157, 1e-4, 0.0),
        (lambda s: np.log1p(4 / (s * s)) / s + 1 / s**2, 10.0, 100.0, 1e-12, 0.0),
        (lambda s: 1 / (s + 1) ** 5, 10.0, 100.0, 1e-12, 0.0),
        (lambda s: 1 / ((s + 1) ** 2 + 1) + 1 / s**2, 10.0, 100.0, 1e-4, 0.0),
        # ...or whose phase it follows, but leaving an R that grows: NumPy's
        # principal branch of J2(t)/t's transform, off its continuation there
        (lambda s: (np.sqrt(s * s + 1) - s) ** 2 / 2, 10.0, 100.0, 1e-6, 0.0),
        # ...or whose phase it follows, but that a pole near the arm's end
        # raises there alone: the nodes before fall as a power does
        (lambda s: s**-1.5 + 1 / (s * s + 1), 20.0, 200.0, 1e-6, 0.0),  # auto's arm at rtol 1e-4
        # ...or that poles past the arm's end make the nodes before fall
        # far faster than the end: a = 0.72 there, 11.5 before
        (_double_pair_F, 16.853703202489918, 60.31935162368752, 1e-12, 0.0),
    ],
    ids=[
        "e^-2s/s", "pulse", "poles -1 +- 6i", "ln(1 + 4/s^2)/s + 1/s^2", "1/(s+1)^5", "e^-t sin t + t", "J2(t)/t",
        "s^-1.5 + sin t", "poles past the arm's end",
    ],
)
def test_a_delay_is_fitted_only_where_F_turns_with_it(F, lo: float, hi: float, rtol: float, delay) -> None:
    from ivra._invert import _arm_fit

    hyp = ivra.RangePlan(np.geomspace(lo, hi, 20), method="hyperbola", rtol=rtol)
    fitted = _arm_fit(hyp.points, F(hyp.points)[:, None])[0][0]
    if delay is None:
        assert fitted > 1.0
    else:
        assert fitted == pytest.approx(delay, abs=1e-6)


@pytest.mark.parametrize(
    "F, f, lo, hi, rtol",
    [
        # a false delay excused Cauchy's test and disabled the rational fit
        (_random_case_F, _random_case_f, 4.079841462024942, 138.18221977630157, 1e-4),  # 2e-2 off
        (_log_beside_ramp_F, _log_beside_ramp_f, 10.0, 100.0, 1e-8),  # 8e-4 off, estimated 6e-9
        (  # 0.28 off, estimated 3e-10
            lambda s: (np.sqrt(s * s + 1) - s) ** 2 / 2,
            _mp_vectorised(lambda t: mpmath.besselj(2, t) / t),
            10.0,
            100.0,
            1e-4,
        ),
        (  # 6e-2 off, estimated 4e-5: the arm ends at |s| = 0.98, below the poles +-i
            lambda s: s**-1.5 + 1 / (s * s + 1),
            lambda t: 2 * np.sqrt(t / np.pi) + np.sin(t),
            20.0,
            200.0,
            1e-4,
        ),
        # the de Hoog range, its band short of -0.48 +- 4.84i: 1.1e-3 off,
        # estimated 4.8e-11
        (_double_pair_F, _double_pair_f, 16.853703202489918, 60.31935162368752, 1e-10),
    ],
)
def test_singularities_behind_a_false_delay_are_flagged(F, f, lo: float, hi: float, rtol: float) -> None:
    assert_vouched(F, f, lo, hi, rtol)


def _integral_of_j0(t):
    j0, j1 = mpmath.besselj(0, t), mpmath.besselj(1, t)
    return t * j0 + mpmath.pi * t / 2 * (j1 * mpmath.struveh(0, t) - j0 * mpmath.struveh(1, t))


@pytest.mark.parametrize(
    "F, f, lo, hi",
    [
        # the integral of J0 over [30, 300]: the hyperbola served every time,
        # 0.12 max|f| off, estimated 4e-7
        (lambda s: 1 / (s * np.sqrt(s * s + 1)), _mp_vectorised(_integral_of_j0), 30.0, 300.0),
        # J0(2t) + e^-t over [20, 200]: 1.0 off at times that no warning named
        (
            lambda s: 1 / np.sqrt(s * s + 4) + 1 / (s + 1),
            _mp_vectorised(lambda t: mpmath.besselj(0, 2 * t) + mpmath.exp(-t)),
            20.0,
            200.0,
        ),
    ],
)
def test_branch_points_on_the_axis_beyond_the_late_samples_are_flagged(F, f, lo: float, hi: float) -> None:
    # Every sample lies within |s| < 1 of the origin; the rational fit
    # lines the cuts from +-i (+-2i) with poles it does not find again.
    t = np.geomspace(lo, hi, 40)
    exact = f(t)
    res, caught = quiet_invert(F, t, rtol=1e-4)
    missed = unvouched(res, caught, exact)
    assert not missed.any(), (t[missed], np.abs(res.f - exact)[missed] / np.max(np.abs(exact)))


@pytest.mark.parametrize(
    "F, f, lo, hi, rtol",
    [
        # poles +-3i beside 1/sqrt(s): no fit in s holds F, and the
        # hyperbola, which leaves them out, came back 5.5e-2 max|f| off,
        # estimated 1e-15
        (
            lambda s: s**-0.5 + 0.01 * s / (s * s + 9),
            lambda t: 1 / np.sqrt(np.pi * t) + 0.01 * np.cos(3 * t),
            10.0, 100.0, 1e-7,
        ),
        # -0.1 +- 2i beside 0.1/sqrt(s): 0.95 off, estimated 2.5e-8
        (
            lambda s: 0.1 * s**-0.5 + 1 / ((s + 0.1) ** 2 + 4),
            lambda t: 0.1 / np.sqrt(np.pi * t) + np.exp(-0.1 * t) * np.sin(2 * t) / 2,
            20.0, 200.0, 1e-4,
        ),
    ],
    ids=["s^-1/2 + cos 3t / 100", "s^-1/2 / 10 + damped sin 2t"],
)
def test_poles_beside_a_half_power_of_s_are_found(F, f, lo: float, hi: float, rtol: float) -> None:
    assert_vouched(F, f, lo, hi, rtol)


@pytest.mark.parametrize(
    "lo, hi, rtol",
    [
        (50.0, 500.0, 1e-4),  # 1.2e-2 max|f| off, estimated 3.5e-5
        (100.0, 1000.0, 1e-8),  # 5.4e-3 off, estimated 4.3e-9
    ],
)
def test_a_band_short_of_poles_a_fit_over_it_finds_is_flagged(lo: float, hi: float, rtol: float) -> None:
    """Si(t) = L^-1{arctan(1/s)/s} late: every sample of the range lies
    within |s| < 0.1, its band ends below the branch points +-i, and |F|
    falls all along it; a rational fit over those samples lines the cuts
    with poles beyond the band, whose part of f the range leaves out."""
    assert_vouched(lambda s: np.arctan(1 / s) / s, _mp_vectorised(mpmath.si), lo, hi, rtol)


@pytest.mark.parametrize("t, rtol", [(1000.0, 1e-4), (1000.0, 1e-6), (3000.0, 1e-4)])
def test_a_late_lone_time_whose_samples_all_lie_below_the_singularities_is_flagged(t: float, rtol: float) -> None:
    """Si(t) alone at t = 1000: the hyperbola, the check, the range and the
    first two far points all lie within |s| < 2.1, where F =
    pi / (2 s) - arctan(s) / s still steepens toward its power 2 beyond
    the branch points +-i.  Between those two far points it fell like
    |s|^-1.5, near enough the band's |s|^-1 to pass for reached, and the
    range left out the oscillation cos(t) / t: 3.7e-4 max|f| off,
    estimated 3e-5, unflagged."""
    res, caught = quiet_invert(lambda s: np.arctan(1 / s) / s, t, rtol=rtol)
    exact = float(mpmath.si(t))
    assert abs(float(res.f) - exact) > 1e-6 * exact  # the band still misses the oscillation
    assert not unvouched(res, caught, np.array([exact])).any()


# Seed 8's case 142 of benchmarks/invert_random.py: f = -0.39 + e^{-0.14 t}
# oscillating at 5.9 beside three slower parts.
_MASKED_POLES = np.array([
    -4.591239713498917, -0.12197157529387329, -0.14148771568774585 + 5.924629335160154j,
    -0.14148771568774585 - 5.924629335160154j, -0.4384062962699306 + 0.39368743208860435j,
    -0.4384062962699306 - 0.39368743208860435j,
])
_MASKED_RESIDUES = np.array([
    -2.292058541440378, -1.9279592116020081, -1.3283408236635903 + 0.8688510556655166j,
    -1.3283408236635903 - 0.8688510556655166j, -0.8294228043140405 + 0.09370583981519981j,
    -0.8294228043140405 - 0.09370583981519981j,
])


def test_a_band_short_of_poles_the_first_fit_found_is_flagged() -> None:
    """The hyperbola is condemned, and the rational fit of the first call's
    samples finds every pole; the de Hoog range over [4.4, 39] at rtol 1e-4
    ends below the pair -0.14 +- 5.9i and converges without it: 0.52
    max|f| off, estimated 2e-5, unwarned.  The band leaves out the poles
    the fit found, whichever call's samples it was made from."""
    assert_vouched(
        lambda s: (_MASKED_RESIDUES / (s[..., None] - _MASKED_POLES)).sum(-1) - 0.3867145811462062 / s,
        lambda t: (_MASKED_RESIDUES * np.exp(np.outer(t, _MASKED_POLES))).sum(-1).real - 0.3867145811462062,
        4.383885128076801,
        39.323061159607015,
        1e-4,
    )


@pytest.mark.parametrize(
    "F, f",
    [
        (lambda s: np.log1p(1 / (s * s)), lambda t: 2 * (1 - np.cos(t)) / t),  # 0.67 max|f| off, estimated 3e-5
        (lambda s: np.arctan(1 / s) / s, _mp_vectorised(mpmath.si)),  # 5.4e-3 off, estimated 3.5e-5
    ],
    ids=["ln(1+1/s^2)", "Si"],
)
def test_a_band_and_an_arm_both_below_the_singularities_are_flagged(F, f) -> None:
    """Over [100, 1000] at rtol 1e-4 every sample lies within |s| < 0.2,
    below the branch points +-i, where F follows a clean power of s along
    the arm as along the band: the decay F has far out, sampled there,
    shows that the band has not reached it."""
    assert_vouched(F, f, 100.0, 1000.0, 1e-4)


def test_one_witness_contradicting_a_band_is_enough_where_it_is_all_there_is() -> None:
    """ln(1 + 1/s^2) at t = 30, 95 and 300, rtol 1e-4: the range's band ends
    below the branch points +-i and converges to the mean; the narrow group
    that witnesses for it at t = 30 resolves f 0.15 max|f| from the range,
    4.6 times the range's estimate there, and the range's other times came
    back 0.30 off, estimated 3.7e-5, unwarned."""
    t = np.array([30.0, 30.0 * np.sqrt(10.0), 300.0])
    exact = 2 * (1 - np.cos(t)) / t
    res, caught = quiet_invert(lambda s: np.log1p(1 / (s * s)), t, rtol=1e-4)
    assert not unvouched(res, caught, exact).any(), (res.f - exact, res.error)


def _poles_and_half_power(poles, residues, c):
    """F = sum r / (s - p) + c / sqrt(s), real f, and its inverse."""
    def F(s):
        return sum(r / (s - p) for p, r in zip(poles, residues)) + c / np.sqrt(s)

    def f(t):
        return np.real(sum(r * np.exp(p * t) for p, r in zip(poles, residues))) + c / np.sqrt(np.pi * t)

    return F, f


def test_poles_left_of_the_contour_that_slow_its_rule_are_estimated() -> None:
    """Poles -2.13 +- 2.2i beside -2.19 and 1/sqrt(s), over [0.9, 4.7] at
    rtol 1e-7: left of the hyperbola but inside its strip, they slowed its
    rule to 1.9e-5 max|f| off while its nested rule said 9e-8.  The fitted
    poles' own share of the rule's error shows it."""
    p = complex(-2.1324938955477157, 2.195404335541078)
    r = complex(0.18047592750045968, 0.11496160978637687)
    F, f = _poles_and_half_power([-2.189024866428259, p, p.conjugate()], [-0.8929641389406137, r, r.conjugate()], -0.3030694827528916)
    assert_vouched(F, f, 0.9054580214748342, 4.684181957363751, 1e-7)


@pytest.mark.parametrize(
    "F, poles",
    [
        (lambda s: s**-1.5 + 1 / (s * s + 1), [1j, -1j]),  # in sqrt(s) only
        (lambda s: 1 / (s * (s + 2)), [0.0, -2.0]),  # in s
        (lambda s: 1 / (1 + np.sqrt(s)), []),  # its pole w = -1 lies on the other sheet
        (lambda s: np.exp(-np.sqrt(s)), []),  # in neither
    ],
    ids=["s^-3/2 + 1/(s^2+1)", "1/(s(s+2))", "1/(1+sqrt s)", "e^-sqrt(s)"],
)
def test_poles_of_F_are_fitted_in_s_or_in_its_square_root(F, poles) -> None:
    from ivra._invert import _FIT_REACH, _poles_of

    s = ivra.RangePlan(np.geomspace(0.5, 5.0, 20), method="hyperbola", rtol=1e-8).points
    s = np.concatenate([s, np.conj(s[1:])])
    found, _ = _poles_of(s, F(s))
    found = found[np.abs(found) <= _FIT_REACH * np.max(np.abs(s))]  # the fit's own, far off, mean nothing
    # a pole at the origin comes out as a cluster within rounding of it
    assert len([p for p in poles if p != 0.0]) == np.count_nonzero(np.abs(found) > 1e-3)
    for p in poles:
        assert np.min(np.abs(found - p)) <= 1e-6 * max(1.0, abs(p))


def _si_F(x: float) -> float:
    return math.atan(1 / x) / x


@pytest.mark.parametrize(
    "F, delay, points, nu",
    [
        (lambda s: 1 / s, 0.0, (10.0, 100.0), 1.0),
        (lambda s: np.exp(-2 * s) / s**2, 2.0, (10.0, 100.0), 2.0),  # the delay taken out
        (lambda s: np.exp(-np.sqrt(s)), 0.0, (10.0, 100.0), (10 - math.sqrt(10)) / math.log(10)),  # the mean power
        (lambda s: np.exp(-s), 0.0, (10.0, 100.0), 4.0),  # faster than any power: the cap
        (lambda s: 0 * s, 0.0, (10.0, 100.0), 0.0),  # unknown
        # Si(t) far below its branch points +-i: 1.5 over the first decade,
        # steeper over the next, toward its power 2 beyond them
        (lambda s: np.arctan(1 / s) / s, 0.0, (0.21, 2.1, 21.0), math.log10(_si_F(2.1) / _si_F(21.0))),
    ],
    ids=["1/s", "delayed 1/s^2", "e^-sqrt(s)", "e^-s undelayed", "zero", "Si(t), steepening"],
)
def test_far_power_of_F(F, delay: float, points: tuple[float, ...], nu: float) -> None:
    """The power of F's decay is the steepest between neighbouring far points."""
    from ivra._invert import _far_power

    z = np.array(points, dtype=np.complex128)
    with np.errstate(all="ignore"):
        values = F(z)[:, None]
    assert _far_power(z, values, np.array([delay]))[0] == pytest.approx(nu, abs=1e-9)


@pytest.mark.parametrize("rtol_h", [1e-5, 1e-9])
@pytest.mark.parametrize(
    "F, far",
    [
        (TRANSFORMS["1/(s(1+exp(-s)))"].F, True),
        (TRANSFORMS["tanh(s)/s^2"].F, True),
        (lambda s: 1 / (s + 1), False),
        (lambda s: 1 / np.sqrt(s), False),
    ],
    ids=["square wave", "triangle wave", "pole at -1", "branch point at 0"],
)
def test_cauchys_test_sees_singularities_far_from_its_samples(F, far: bool, rtol_h: float) -> None:
    """Over [10, 100] the check's samples lie within 1 of the origin, and the
    poles of the square and triangle waves on the imaginary axis, from
    i pi / 2 up, enter the residual of order 4 damped below 1e-4, where the
    hyperbola is 0.5 off.  F itself and its lower divided differences damp
    them less: what the rule's known errors leave unexplained there
    condemns the contour (above 1e-3), and leaves a right one alone."""
    from ivra._invert import _cauchy_residual

    t = np.geomspace(10.0, 100.0, 20)
    hyp = ivra.RangePlan(t, method="hyperbola", rtol=rtol_h)
    chk = ivra.RangePlan(t, method="dehoog", rtol=1e-6, M=4)
    raw, unexplained, _, lower = _cauchy_residual(hyp, F(hyp.points)[:, None], chk, F(chk.points)[:, None])
    assert raw <= 1e-3 and unexplained <= 1e-3  # order 4 alone would not condemn either
    if far:
        assert lower >= 5e-3
    else:
        assert lower == 0.0


@pytest.mark.parametrize("rtol_h", [1e-6, 1e-8])
@pytest.mark.parametrize(
    "F, f, slowed",
    [
        (lambda s: s / (s * s + 4), lambda t: np.cos(2 * t), True),
        (lambda s: 1 / (s + 1), lambda t: np.exp(-t), False),
        (lambda s: 1 / np.sqrt(s), lambda t: 1 / np.sqrt(np.pi * t), False),
    ],
    ids=["poles +-2i in the strip", "pole at -1", "branch point at 0"],
)
def test_cauchys_test_bounds_a_rule_slowed_by_a_pole_near_the_contour(F, f, slowed: bool, rtol_h: float) -> None:
    """Over [0.05, 0.5] the poles +-2i lie inside the hyperbola's strip, near
    its contour, on the right side of it: no residual condemns the contour,
    but the rule is 100 to 400 times less accurate than planned, and its
    nested estimate does not see it.  Once the rule's own known errors (the
    kernel's poles at the samples, the truncated tail) are taken out of
    Cauchy's residual, what is left bounds that error; a transform the rule
    resolves as planned leaves nothing beyond those errors' uncertainty."""
    from ivra._invert import _cauchy_residual

    t = np.geomspace(0.05, 0.5, 40)
    hyp = ivra.RangePlan(t, method="hyperbola", rtol=rtol_h)
    chk = ivra.RangePlan(t, method="dehoog", rtol=1e-6, M=5)
    _, unexplained, _, _ = _cauchy_residual(hyp, F(hyp.points)[:, None], chk, F(chk.points)[:, None])
    err = np.max(np.abs(hyp.invert(F(hyp.points)).f - f(t))) / np.max(np.abs(f(t)))
    if slowed:
        assert err >= 100 * rtol_h and unexplained >= err / 3
    else:
        assert err <= rtol_h and unexplained <= err


def test_single_methods_call_F_once() -> None:
    for method in ("hyperbola", "dehoog"):
        F = Counting(lambda s: 1 / (s + 1))
        res = ivra.invert(F, TIMES, rtol=1e-8, method=method)
        assert F.calls == res.n_calls == 1
        assert F.points == res.n_points
        assert np.max(np.abs(res.f - np.exp(-TIMES))) <= 1e-7


def test_single_hyperbola_estimate_shows_a_delay() -> None:
    """Without the cross-check the hyperbola's own estimate still marks the
    times before the delay, where its sum blows up."""
    t = np.geomspace(0.1, 10.0, 21)
    res, caught = quiet_invert(lambda s: np.exp(-s) / s, t, rtol=1e-8, method="hyperbola")
    err = np.abs(res.f - (t > 1))
    wrong = err > 1e-7
    assert wrong[t < 0.5].all()  # e^{-s} explodes on the contour's left arm
    assert np.all(res.flagged[wrong]) and caught
    assert np.all(res.error[wrong] >= err[wrong] / 3)


ECONOMY = {
    "exp(-t)": (lambda s: 1 / (s + 1), lambda t: np.exp(-t)),
    "t exp(-t)": (lambda s: 1 / (s + 1) ** 2, lambda t: t * np.exp(-t)),
    "sin t": (lambda s: 1 / (s * s + 1), np.sin),
    "cos 2t": (lambda s: s / (s * s + 4), lambda t: np.cos(2 * t)),
    "t": (lambda s: 1 / (s * s), lambda t: t),
    "sqrt t": (lambda s: math.gamma(1.5) / s**1.5, np.sqrt),
    "step at 1": (lambda s: np.exp(-s) / s, lambda t: (t > 1).astype(float)),
    "e^-sqrt(s)": (lambda s: np.exp(-np.sqrt(s)), lambda t: np.exp(-1 / (4 * t)) / (2 * math.sqrt(math.pi) * t**1.5)),
    "(1 - 2t) exp(-2t)": (lambda s: s / (s + 2) ** 2, lambda t: (1 - 2 * t) * np.exp(-2 * t)),
    "(1 - 2t + t^2/2) exp(-t)": (lambda s: s * s / (s + 1) ** 3, lambda t: (1 - 2 * t + t * t / 2) * np.exp(-t)),
    "exp(-t) sin t + t": (lambda s: 1 / ((s + 1) ** 2 + 1) + 1 / (s * s), lambda t: np.exp(-t) * np.sin(t) + t),
    "ln t": (lambda s: -(np.euler_gamma + np.log(s)) / s, np.log),
    # the Erlang density of order 10 and rate 10: a pole of order 10 at -10
    "Erlang 10": (
        lambda s: (10 / (s + 10)) ** 10,
        lambda t: np.exp(9 * np.log(10 * t) + math.log(10) - 10 * t - math.lgamma(10)),
    ),
}


@pytest.mark.parametrize(
    "name, lo, hi, rtol",
    [
        ("exp(-t)", 0.1, 10.0, 1e-6),
        ("exp(-t)", 0.1, 10.0, 1e-10),
        ("exp(-t)", 0.5, 5.0, 1e-8),  # was 3.4 times: the top of the decade went to de Hoog
        ("t exp(-t)", 0.1, 10.0, 1e-8),  # was 4.0 times
        ("sin t", 0.1, 10.0, 1e-6),
        ("sin t", 0.1, 10.0, 1e-8),  # was 2.3 times: the check was sampled again
        ("sin t", 0.1, 10.0, 1e-10),
        ("cos 2t", 0.1, 10.0, 1e-6),  # was 2.5 times, with narrow groups
        # 2.2 times while the bottom of the decade, missing rtol by 3 to 5,
        # took 1.5 digits' worth of more terms
        ("sin t", 2.0, 20.0, 1e-6),
        ("sin t", 2.0, 20.0, 1e-8),  # 2.0 times then
        # 3.1 to 3.7 times while the hyperbola's estimate allowed for a rule
        # slower than designed, where Cauchy's test vouched for its rate
        ("t", 0.1, 10.0, 1e-8),
        ("sqrt t", 0.1, 10.0, 1e-4),
        ("sqrt t", 1.0, 100.0, 1e-6),
        ("t exp(-t)", 1.0, 100.0, 1e-6),
        # 2.5 to 3.1 times while the short hyperbola of rtol 1e-4 was planned
        # to leave room for a check of order 5, and missed rtol
        ("t", 0.5, 5.0, 1e-4),
        ("t", 1.0, 100.0, 1e-4),
        ("t exp(-t)", 1.0, 100.0, 1e-4),
        # 3.3 times with a check of order 3 that took max|f| from the times
        # it claimed within 10 %: 0.008 for 0.22
        ("e^-sqrt(s)", 1.0, 100.0, 1e-4),
        # 3.5 to 4 times while Cauchy's test could not vouch for a contour
        # along whose arms the delay's e^{-s} grows
        ("step at 1", 2.0, 20.0, 1e-4),
        ("step at 1", 2.0, 20.0, 1e-8),
        ("step at 1", 10.0, 100.0, 1e-12),
        # 2 to 6 times, warned, while |F| rising like |s|^m from F's zero at
        # the origin read as a singularity beyond the check's band
        ("(1 - 2t) exp(-2t)", 5.0, 50.0, 1e-4),
        ("(1 - 2t) exp(-2t)", 2.0, 20.0, 1e-10),
        ("(1 - 2t + t^2/2) exp(-t)", 10.0, 100.0, 1e-10),
        # 2.2 to 7 times, warned, while de Hoog's right values, near the
        # values of a hyperbola slowed by the poles -1 +- i, were taken to
        # leave out what it left out
        ("exp(-t) sin t + t", 0.5, 5.0, 1e-4),
        ("exp(-t) sin t + t", 0.01, 10.0, 1e-7),
        # 2.5 to 6.6 times, warned, while a check that resolved no time (|F|
        # rising across its band, or the band short of ln s / s's slow
        # decay) was taken to refuse the hyperbola
        ("(1 - 2t) exp(-2t)", 1.0, 100.0, 1e-4),
        ("(1 - 2t) exp(-2t)", 1.0, 100.0, 1e-7),
        ("(1 - 2t + t^2/2) exp(-t)", 1.0, 100.0, 1e-7),
        ("ln t", 2.0, 20.0, 1e-10),
        # 2.5 to 7.6 times, warned, while a contour that its Cauchy test
        # condemned, but that a rational fit of F found right of every
        # pole, was taken to leave a singularity out, and de Hoog's right
        # values near the contour's (where its rule had converged) with it
        ("exp(-t) sin t + t", 0.1, 10.0, 1e-4),
        ("exp(-t) sin t + t", 0.1, 10.0, 1e-7),
        ("Erlang 10", 0.5, 5.0, 1e-4),
        # 3.2 to 4 times below de Hoog's floor, where a vouched hyperbola
        # estimated below it gave way to a de Hoog range no closer
        ("t", 1.0, 1.0, 1e-12),
        ("t", 30.0, 30.0, 1e-12),
        ("exp(-t)", 10.0, 10.0, 1e-12),
    ],
)
def test_auto_costs_at_most_twice_the_best_single_method(name: str, lo: float, hi: float, rtol: float) -> None:
    F, f = ECONOMY[name]
    t = np.geomspace(lo, hi, 25)
    exact = f(t)
    auto, _ = quiet_invert(F, t, rtol=rtol)
    assert np.max(np.abs(auto.f - exact)) <= 10 * rtol * np.max(np.abs(exact))
    best = []
    for method in ("hyperbola", "dehoog"):
        single, _ = quiet_invert(F, t, rtol=rtol, method=method)
        if np.max(np.abs(single.f - exact)) <= 10 * rtol * np.max(np.abs(exact)):
            best.append(single.n_points)
    assert best and auto.n_points <= 2 * min(best)


# -- the result --------------------------------------------------------------------------

def test_shapes_follow_t_and_the_outputs_of_F() -> None:
    scalar = ivra.invert(lambda s: 1 / (s + 1), 2.0)
    assert scalar.t.shape == scalar.f.shape == scalar.error.shape == scalar.flagged.shape == ()
    assert abs(float(scalar.f) - math.exp(-2.0)) <= 1e-9

    grid = np.geomspace(0.5, 8.0, 6).reshape(2, 3)
    res = ivra.invert(lambda s: 1 / (s + 1), grid)
    assert res.f.shape == res.method.shape == grid.shape
    np.testing.assert_array_equal(res.t, grid)

    def two(s):
        return np.stack([1 / (s + 1), 1 / (s * s + 1)], axis=1)

    vec = ivra.invert(two, grid, rtol=1e-8)
    assert vec.f.shape == vec.error.shape == grid.shape + (2,)
    assert vec.method.shape == grid.shape
    np.testing.assert_allclose(vec.f[..., 0], np.exp(-grid), atol=1e-7)
    np.testing.assert_allclose(vec.f[..., 1], np.sin(grid), atol=1e-7)


@pytest.mark.parametrize(
    "second, f2, lo, hi, method",
    [
        (lambda s: 1 / (s * s + 1), np.sin, 2.0, 20.0, "hyperbola"),  # the contour passes left of +-i
        (J0, ACCURACY._vectorised(ACCURACY._j0), 50.0, 500.0, "auto"),  # late times
    ],
    ids=["sin t, hyperbola", "J0 late, auto"],
)
def test_a_time_is_flagged_where_any_output_misses(second, f2, lo: float, hi: float, method: str) -> None:
    """F with two outputs: the step 1, which every method serves, and one
    that the method cannot serve over the range.  A time was flagged only
    where every output missed the tolerance, so the second output's
    estimate beyond rtol (8e-7 at rtol 1e-8 for sin t under the
    hyperbola, 1.0 off) raised neither a flag nor a warning."""
    t = np.geomspace(lo, hi, 20)

    def two(s):
        return np.stack([1 / s, second(s)], axis=1)

    res, caught = quiet_invert(two, t, rtol=1e-8, method=method)
    exact = np.stack([np.ones_like(t), f2(t)], axis=1)
    err = np.abs(res.f - exact)
    assert np.all(err[:, 0] <= 1e-7)
    assert np.any(err[:, 1] > 1e-3)
    missing = np.any(~(res.error <= 1e-8 * np.max(np.abs(res.f), axis=0)), axis=1)
    assert missing.any() and np.all(res.flagged[missing]) and caught


def test_result_pickles_with_its_estimate() -> None:
    res = ivra.invert(lambda s: 1 / (s + 1), TIMES)
    back = pickle.loads(pickle.dumps(res))
    np.testing.assert_array_equal(back.error, res.error)
    np.testing.assert_array_equal(back.flagged, res.flagged)
    assert back.rtol == res.rtol


# -- warnings ----------------------------------------------------------------------------

@pytest.mark.parametrize("method", ["auto", "hyperbola", "dehoog"])
def test_rtol_below_the_floor_warns_and_returns_the_best(method: str) -> None:
    # (de Hoog at its floor may also miss it at a few times, and say so)
    with pytest.warns(ivra.AccuracyWarning) as caught:
        res = ivra.invert(lambda s: 1 / (s + 1), TIMES, rtol=1e-16, method=method)
    assert any(w.category is ivra.ToleranceFloorWarning and "below what" in str(w.message) for w in caught)
    assert np.max(np.abs(res.f - np.exp(-TIMES))) <= 1e-9
    assert np.all(np.isfinite(res.error))


@pytest.mark.parametrize(
    "F, f, t",
    [
        # 1.1e-10 off for 2.9e-13
        (lambda s: 1 / np.sqrt(s + 1), lambda t: np.exp(-t) / np.sqrt(np.pi * t), np.array([10.0])),
        # 1.3e-5 max|f| off for 5e-13
        (lambda s: np.exp(-2 * s) / (s + 1), lambda t: np.exp(2 - t), np.geomspace(10.0, 100.0, 40)),
    ],
    ids=["1/sqrt(s+1) at 10", "e^-2s/(s+1)"],
)
def test_below_de_hoogs_floor_a_vouched_contour_keeps_the_values_it_estimates_better(F, f, t) -> None:
    """At rtol 1e-12 neither method's estimate reaches rtol; the hyperbola's
    values, vouched for by every test and estimated below de Hoog's, are
    kept rather than given way to de Hoog's, and the result still warns."""
    exact = f(t)
    size = np.max(np.abs(exact))
    with pytest.warns(ivra.AccuracyWarning):
        res = ivra.invert(F, t, rtol=1e-12)
    err = np.abs(res.f - exact)
    assert np.max(err) <= 1e-11 * size and np.all(err <= 3 * res.error)


def test_below_de_hoogs_floor_values_that_meet_rtol_come_before_the_contours_best() -> None:
    """F less its poles meets rtol 1e-12 for 1/(s^2 + s + 1) over [0.05, 0.5]
    where the hyperbola of F itself, vouched for, only reaches de Hoog's
    floor: the times are served within rtol, without a warning."""
    f = lambda t: 2 / math.sqrt(3) * np.exp(-t / 2) * np.sin(math.sqrt(3) / 2 * t)  # noqa: E731
    assert_served(lambda s: 1 / (s * s + s + 1), f, np.geomspace(0.05, 0.5, 40), 1e-12)


@pytest.mark.parametrize("a, lo, hi", [(1.0, 0.1, 10.0), (0.5, 10.0, 100.0)])
def test_growth_without_sigma_is_flagged_and_sigma_mends_it(a: float, lo: float, hi: float) -> None:
    """f = e^{at}.  Over [0.1, 10] the growth shows in the values; over
    [10, 100] every contour passes left of the pole and both methods agree
    on values near 0: only Cauchy's test of each contour shows the pole."""
    t = np.geomspace(lo, hi, 21)
    F = lambda s: 1 / (s - a)  # noqa: E731
    exact = np.exp(a * t)
    res, caught = quiet_invert(F, t, rtol=1e-8)
    err = np.abs(res.f - exact)
    wrong = err > 1e-6 * exact.max()
    assert wrong.any()  # no contour right of the pole: the values are wrong...
    assert np.all(res.flagged[wrong]) and caught  # ...and said to be
    assert any("sigma" in str(w.message) for w in caught)
    if lo < 1.0:  # where a warning has the hint, it names the pole
        assert any(f"pass sigma >= {a:.3g}" in str(w.message) for w in caught), [str(w.message) for w in caught]

    fixed, caught = quiet_invert(F, t, rtol=1e-8, sigma=a)
    assert not caught and not fixed.flagged.any()
    assert np.max(np.abs(fixed.f - exact)) <= 1e-7 * exact.max()


@pytest.mark.parametrize(
    "F, f, lo, hi",
    [
        (lambda s: 1 / ((s - 0.2) ** 2 + 1), lambda t: np.exp(0.2 * t) * np.sin(t), 2.0, 20.0),
        (lambda s: 1 / ((s - 0.2) ** 2 + 1), lambda t: np.exp(0.2 * t) * np.sin(t), 0.1, 10.0),
        (lambda s: 1 / (s * (s - 0.1)), lambda t: 10 * (np.exp(t / 10) - 1), 2.0, 20.0),
    ],
    ids=["e^{t/5} sin t [2, 20]", "e^{t/5} sin t [0.1, 10]", "10 (e^{t/10} - 1)"],
)
def test_growth_without_sigma_aliases_at_the_rate_of_its_poles(F, f, lo: float, hi: float) -> None:
    """Without sigma a de Hoog group right of the poles aliases f(t + 2T),
    which grows beyond the range: e^{t/5} sin t over [2, 20] at rtol 1e-4
    came back 2e-4 max|f| off, estimated 5e-5, without a flag, the
    oscillation hiding the growth from a fit of |f|.  The poles, found by a
    rational fit of F, give the rate of the growth."""
    t = np.geomspace(lo, hi, 40)
    exact = f(t)
    res, caught = quiet_invert(F, t, rtol=1e-4)
    missed = unvouched(res, caught, exact)
    assert not missed.any(), (t[missed], np.abs(res.f - exact)[missed], res.error[missed])


@pytest.mark.parametrize("t", [10.0, 20.0])
def test_growth_at_a_lone_time_without_sigma_is_flagged(t: float) -> None:
    """e^{t/2} at one time: its de Hoog line lies left of the pole, and the
    value came back 100 % off with an estimate of 6e-9.  A lone time cannot
    show the growth in its values; where Cauchy's test suspects growth, the
    line's own test, with a few samples right of it, does."""
    F = lambda s: 1 / (s - 0.5)  # noqa: E731
    res, caught = quiet_invert(F, t, rtol=1e-4)
    err = abs(float(res.f) - math.exp(t / 2))
    assert err <= 3 * float(res.error) or (bool(res.flagged) and caught)
    assert any("sigma" in str(w.message) for w in caught)
    fixed, caught = quiet_invert(F, t, rtol=1e-4, sigma=0.5)
    assert not caught and abs(float(fixed.f) - math.exp(t / 2)) <= 1e-4 * math.exp(t / 2)


@pytest.mark.parametrize(
    "name, lo, hi, rtol",
    [("Erlang 10", 0.5, 5.0, 1e-4), ("Erlang 10", 1.0, 100.0, 1e-7), ("exp(-t) sin t + t", 0.1, 10.0, 1e-7)],
)
def test_a_contour_clear_of_every_fitted_pole_casts_no_suspicion(name: str, lo: float, hi: float, rtol: float) -> None:
    """Cauchy's test condemns these hyperbolas, whose rules a pole of
    high order (-10) or a pair near the arms (-1 +- i) slows; a rational fit
    of F puts every pole left of the contour.  de Hoog's values, right,
    came near the contour's where its rule had converged, and were taken to
    leave out what it left out: narrow groups at 2.5 to 7.6 times the
    samples, and a warning that the methods disagree."""
    F, f = ECONOMY[name]
    t = np.geomspace(lo, hi, 40)
    exact = f(t)
    res, caught = quiet_invert(F, t, rtol=rtol)
    assert not caught and not res.flagged.any()
    assert np.max(np.abs(res.f - exact)) <= 10 * rtol * np.max(np.abs(exact))
    assert not unvouched(res, caught, exact).any()


@pytest.mark.parametrize(
    "F, f, sigma, lo, hi",
    [
        # poles at -1 and 1/2 +- i sqrt(3)/2, on the line sigma itself
        (
            lambda s: 1 / (s**3 + 1),
            lambda t: np.exp(-t) / 3
            - np.exp(t / 2) / 3 * (np.cos(math.sqrt(3) * t / 2) - math.sqrt(3) * np.sin(math.sqrt(3) * t / 2)),
            0.5, 2.0, 20.0,
        ),
        # (sin t cosh t - cos t sinh t) / 4: poles at +-1 +- i
        (
            lambda s: 1 / (s**4 + 4),
            lambda t: (np.sin(t) * np.cosh(t) - np.cos(t) * np.sinh(t)) / 4,
            1.0, 0.1, 10.0,
        ),
    ],
    ids=["1/(s^3+1)", "1/(s^4+4)"],
)
@pytest.mark.parametrize("rtol", [1e-4, 1e-8])
def test_growth_with_sigma_is_not_taken_for_the_condemned_contour(
    F, f, sigma: float, lo: float, hi: float, rtol: float
) -> None:
    """A hyperbola shifted by sigma that leaves poles out misses by its
    residual relative to max|f e^{-sigma t}| e^{sigma t}, not to max|f|:
    measured against max|f|, every value where f is still small repeated
    the contour's, and right values (1e-13 off) were flagged at max|f|
    after narrow groups at 3 to 7.9 times the samples of the range."""
    t = np.geomspace(lo, hi, 40)
    exact = f(t)
    res, caught = quiet_invert(F, t, rtol=rtol, sigma=sigma)
    err = np.abs(res.f - exact)
    assert not caught and not res.flagged.any()
    assert np.all(err <= 10 * rtol * np.max(np.abs(exact))) and np.all(err <= 3 * res.error)
    single, _ = quiet_invert(F, t, rtol=rtol, sigma=sigma, method="dehoog")
    assert res.n_points <= 2 * single.n_points


def test_accuracy_warning_names_the_times() -> None:
    t = np.geomspace(0.1, 10.0, 11)
    with pytest.warns(ivra.AccuracyWarning, match=r"of 11 times \(t = "):
        ivra.invert(lambda s: np.exp(-s) / s, t, method="hyperbola")


# -- guard rails -------------------------------------------------------------------------

@pytest.mark.parametrize(
    "t, message",
    [
        (0.0, r"t must be positive: 1 value\(s\) are <= 0, the first t\[0\] = 0.0"),
        ([1.0, -2.0, 3.0], r"t must be positive: .* the first t\[1\] = -2.0"),
        ([1.0, np.nan], r"t must be finite: .* t\[1\] = nan"),
        (np.inf, r"t must be finite"),
    ],
)
def test_bad_times_are_refused_before_F_is_called(t, message: str) -> None:
    F = Counting(lambda s: 1 / s)
    with pytest.raises(ValueError, match=message):
        ivra.invert(F, t)
    assert F.calls == 0


@pytest.mark.parametrize(
    "options, message",
    [
        ({"rtol": 0.0}, "rtol must lie in"),
        ({"rtol": 1.5}, "rtol must lie in"),
        ({"method": "talbot"}, "method must be"),
        ({"sigma": math.nan}, "sigma must be finite"),
        ({"F_rtol": -1e-9}, r"F_rtol must be in \[0, 1\)"),
        ({"F_rtol": 1.0}, r"F_rtol must be in \[0, 1\)"),
        ({"F_rtol": math.nan}, r"F_rtol must be in \[0, 1\)"),
    ],
)
def test_bad_options_are_refused(options: dict, message: str) -> None:
    with pytest.raises(ValueError, match=message):
        ivra.invert(lambda s: 1 / s, 1.0, **options)


@pytest.mark.parametrize("method", ["auto", "hyperbola", "dehoog"])
@pytest.mark.parametrize("zeros", [np.zeros_like, lambda s: np.zeros(s.shape)], ids=["complex", "real"])
def test_zero_transform_gives_zero(method: str, zeros) -> None:
    res = ivra.invert(zeros, TIMES, method=method)
    assert np.all(res.f == 0) and np.all(res.error == 0) and not res.flagged.any()


@pytest.mark.parametrize("method", ["auto", "hyperbola", "dehoog"])
@pytest.mark.parametrize(
    "F",
    [
        lambda s: np.real(1 / (s + 1)),
        # complex values stored into a float array keep their real part only
        lambda s: np.asarray(1 / (s + 1)).real.astype(np.float32),
    ],
    ids=["float64", "float32"],
)
def test_real_values_at_complex_points_are_refused(method: str, F) -> None:
    # Half of e^{-t} at early times, unflagged, before they were refused.
    with pytest.raises(TypeError, match=r"F returned real values \(dtype float(64|32)\) at complex points"):
        ivra.invert(F, TIMES, method=method)


@pytest.mark.parametrize("method", ["auto", "hyperbola", "dehoog"])
@pytest.mark.parametrize(
    "F, f", [(lambda s: 1 / (s + 1), lambda t: np.exp(-t)), (lambda s: 1 / (s * s + 1), np.sin)]
)
def test_values_of_F_in_single_precision_are_estimated_at_their_rounding(method: str, F, f) -> None:
    # Values rounded to complex64 carry errors 5e8 times those of doubles,
    # which the sums and the q-d table carry into f: e^{-t} under auto came
    # back 2e-4 max|f| off, estimated at 1e-6, unflagged at 5 of 30 times.
    t = np.geomspace(0.1, 10, 30)
    res, caught = quiet_invert(lambda s: F(s).astype(np.complex64), t, rtol=1e-6, method=method)
    assert not unvouched(res, caught, f(t)).any()


def _noisy(F, delta: float):
    """F with a relative error of about delta at every value, as an
    iterative solver's tolerance leaves (seeded: the same at every run)."""
    rng = np.random.default_rng(1)

    def G(s):
        v = F(s)
        return v * (1 + delta * (rng.standard_normal(v.shape) + 1j * rng.standard_normal(v.shape)) / math.sqrt(2))

    return G


@pytest.mark.parametrize(
    "F, f, lo, hi, rtol, delta",
    [
        # undeclared: the hyperbola 5e-10 max|f| off at rtol 1e-12 (where
        # F_rtol sets the tolerance), estimated 2e-15, without a warning
        (lambda s: 1 / (s + 1), lambda t: np.exp(-t), 2.0, 20.0, 1e-12, 1e-9),
        # undeclared: de Hoog 6e-7 off at rtol 1e-8, estimated 9e-9, no warning
        (lambda s: 1 / s**2, lambda t: t, 2.0, 20.0, 1e-8, 1e-9),
        # undeclared: 1e-2 off at 9 times the warning did not name
        (lambda s: 1 / (s + 1), lambda t: np.exp(-t), 2.0, 20.0, 1e-4, 1e-6),
    ],
)
def test_a_declared_error_of_F_is_carried_into_the_estimate(F, f, lo: float, hi: float, rtol: float, delta: float) -> None:
    t = np.geomspace(lo, hi, 40)
    exact = f(t)
    res, caught = quiet_invert(_noisy(F, delta), t, rtol=rtol, F_rtol=delta)
    err = np.abs(res.f - exact)
    assert np.all(res.error >= err / 3), (t[res.error < err / 3], err / np.max(np.abs(exact)))
    assert not unvouched(res, caught, exact).any()


def test_a_time_that_F_s_declared_error_keeps_from_rtol_is_not_chased() -> None:
    """sin t over [2, 20] at rtol 1e-8 from values with an error of 1e-9:
    what the sums carry of that error exceeds rtol at some times whatever
    the method, and narrow groups took 200 samples where 86 do, and flagged
    every time all the same."""
    t = np.geomspace(2.0, 20.0, 40)
    res, caught = quiet_invert(_noisy(lambda s: 1 / (s * s + 1), 1e-9), t, rtol=1e-8, F_rtol=1e-9)
    assert "dehoog-groups" not in set(res.method.tolist())
    assert res.flagged.any() and caught
    assert not unvouched(res, caught, np.sin(t)).any()


@pytest.mark.parametrize("values", ["declared error", "complex64"])
def test_poles_are_taken_out_of_F_whose_values_carry_an_error_of_their_own(values: str) -> None:
    """sin t over [10, 100] from values 1e-9 off (declared) or rounded to
    complex64: the rational fit asked 1e-11 of max|F| and found nothing, and
    Cauchy's test of F less its poles took the error left in G for a
    singularity; every time came back 0.93 max|f| off, flagged, after 160
    samples. The fit now asks what the values hold, the test counts their
    error, and the first call serves."""
    t = np.geomspace(10.0, 100.0, 40)
    if values == "complex64":
        F, options = (lambda s: (1 / (s * s + 1)).astype(np.complex64)), {}
    else:
        F, options = _noisy(lambda s: 1 / (s * s + 1), 1e-9), {"F_rtol": 1e-9}
    counted = Counting(F)
    res, caught = quiet_invert(counted, t, rtol=1e-4, **options)
    err = np.abs(res.f - np.sin(t))
    assert counted.calls == res.n_calls == 1 and set(res.method.tolist()) == {"hyperbola-poles"}
    assert np.max(err) <= 1e-3 and np.all(res.error >= err / 3)
    assert not unvouched(res, caught, np.sin(t)).any()


def test_rtol_below_the_declared_error_of_F_warns_and_uses_it() -> None:
    res, caught = quiet_invert(lambda s: 1 / (s + 1), TIMES, rtol=1e-10, F_rtol=1e-6)
    floors = [str(w.message) for w in caught if issubclass(w.category, ivra.ToleranceFloorWarning)]
    assert floors == ["rtol=1.0e-10 is below the accuracy of F's values (F_rtol=1.0e-06); using rtol=1.0e-06, see result.error"]
    # planned for F_rtol, as if asked for it
    assert res.rtol == 1e-10
    assert res.n_points == quiet_invert(lambda s: 1 / (s + 1), TIMES, rtol=1e-6, F_rtol=1e-6)[0].n_points


def _quiet(F):
    """F with its own floating-point warnings silenced."""

    def G(s):
        with np.errstate(all="ignore"):
            return F(s)

    return G


@pytest.mark.parametrize(
    "F, lo, hi, rtol",
    [
        # the hyperbola's last term overflows just past the delay
        (lambda s: np.exp(-s) / s, 0.05, 0.5, 1e-8),
        # an infinite estimate where a band resolves nothing
        (lambda s: np.exp(-5 / s) / s, 1.0, 1000.0, 1e-4),
    ],
)
def test_infinities_of_our_own_arithmetic_raise_no_warning(F, lo, hi, rtol) -> None:
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        warnings.simplefilter("ignore", ivra.AccuracyWarning)
        with np.errstate(all="warn"):
            res = ivra.invert(_quiet(F), np.geomspace(lo, hi, 40), rtol=rtol)
    assert res.f.shape == (40,)


def test_F_runs_under_the_callers_floating_point_settings() -> None:
    def F(s):
        np.exp(np.full(1, 1000.0))  # overflows in F's own arithmetic
        return 1 / (s + 1)

    with np.errstate(over="raise"), pytest.raises(FloatingPointError, match="overflow"):
        ivra.invert(F, TIMES)
    with np.errstate(over="warn"), pytest.warns(RuntimeWarning, match="overflow"):
        ivra.invert(F, TIMES)


@pytest.mark.parametrize("method", ["auto", "dehoog"])
def test_non_finite_values_of_F_are_reported_with_where(method: str) -> None:
    def F(s):
        out = 1 / (s + 1)
        out[3] = np.nan
        out[5] = np.inf
        return out

    with pytest.raises(ValueError, match=r"NaN or infinite values at 2 of \d+ points; the first at s = "):
        ivra.invert(F, TIMES, method=method)


def test_wrong_number_of_values_is_refused() -> None:
    with pytest.raises(ValueError, match=r"F must return an array of shape \(\d+,\) or \(\d+, k\)"):
        ivra.invert(lambda s: np.ones(3), TIMES)


def test_empty_times_give_an_empty_result_without_calling_F() -> None:
    F = Counting(lambda s: 1 / s)
    res = ivra.invert(F, np.array([]))
    assert res.f.shape == (0,) and F.calls == 0 and res.n_calls == 0


# -- the typed example -------------------------------------------------------------------

@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy is not installed")
def test_typed_invert_example_passes_strict_mypy_and_runs(tmp_path) -> None:
    example = Path(__file__).resolve().parents[1] / "examples" / "typed_invert.py"
    checked = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-color-output", "--cache-dir", str(tmp_path), str(example)],
        cwd=example.parent, capture_output=True, text=True, env=dict(os.environ),
    )
    assert checked.returncode == 0, checked.stdout + checked.stderr
    ran = subprocess.run([sys.executable, str(example)], cwd=tmp_path, capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr
    assert "all within tolerance: True" in ran.stdout


@pytest.mark.parametrize("module", ["_invert", "_warnings"])
def test_docstring_examples_run(module: str) -> None:
    import doctest
    import importlib

    result = doctest.testmod(importlib.import_module(f"ivra.{module}"),
                             optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert result.attempted >= 3 and result.failed == 0
