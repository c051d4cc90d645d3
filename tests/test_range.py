"""Range inversion (ivra.RangePlan): one set of samples of F for a whole range
of times, by the hyperbola and by de Hoog's method with one period per decade.

Accuracy is measured against closed-form inverses.  The tolerances come from
the methods: the hyperbola is asked for rtol = 1e-12 and must give it on the
sectorial transforms with at most 16 (1 + log10 Lambda) + 1 samples; de Hoog's
range method reaches about 1e-10 (aliasing tol = rtol/10 against rounding
eps tol**-1/2 at the top of each decade), so it is held to 1e-9 with at most
81 samples per decade.
"""

from __future__ import annotations

import math
import pickle

import mpmath
import numpy as np
import pytest

import ivra
from ivra import InversionResult, RangePlan, _kernels

EPS = np.finfo(np.float64).eps


def _erfc(x: np.ndarray) -> np.ndarray:
    return np.array([math.erfc(v) for v in np.ravel(x)]).reshape(np.shape(x))


def _erf(x: np.ndarray) -> np.ndarray:
    return np.array([math.erf(v) for v in np.ravel(x)]).reshape(np.shape(x))


def _j0(t: np.ndarray) -> np.ndarray:
    return np.array([float(mpmath.besselj(0, v)) for v in np.ravel(t)]).reshape(np.shape(t))


# F analytic off a sector around the negative real axis: the hyperbola's class.
SECTORIAL = {
    "1/(s+1)": (lambda s: 1 / (s + 1), lambda t: np.exp(-t)),
    "1/s^2": (lambda s: 1 / s**2, lambda t: t),
    "1/sqrt(s)": (lambda s: 1 / np.sqrt(s), lambda t: 1 / np.sqrt(np.pi * t)),
    "exp(-sqrt s)/s": (lambda s: np.exp(-np.sqrt(s)) / s, lambda t: _erfc(1 / (2 * np.sqrt(t)))),
    "ln(s)/s": (lambda s: np.log(s) / s, lambda t: -np.euler_gamma - np.log(t)),
    "1/(s sqrt(s+1))": (lambda s: 1 / (s * np.sqrt(s + 1)), lambda t: _erf(np.sqrt(t))),
}

# Poles near the imaginary axis and the like: de Hoog's range method handles them.
OSCILLATING = {
    "sin t": (lambda s: 1 / (s * s + 1), np.sin),
    "J0(t)": (lambda s: 1 / np.sqrt(s * s + 1), _j0),
    "exp(-t/5) sin t": (lambda s: 1 / ((s + 0.2) ** 2 + 1), lambda t: np.exp(-t / 5) * np.sin(t)),
    "t exp(-t)": (lambda s: 1 / (s + 1) ** 2, lambda t: t * np.exp(-t)),
}


def relative_error(result: InversionResult, exact: np.ndarray) -> float:
    return float(np.max(np.abs(result.f - exact)) / np.max(np.abs(exact)))


# --- accuracy -------------------------------------------------------------------


@pytest.mark.parametrize("ratio", [10.0, 1e3, 1e6])
@pytest.mark.parametrize("name", list(SECTORIAL))
def test_hyperbola_meets_rtol_on_sectorial_transforms(name: str, ratio: float) -> None:
    F, f = SECTORIAL[name]
    t = np.logspace(-1, -1 + math.log10(ratio), 97)
    plan = RangePlan(t, rtol=1e-12)
    result = plan.solve(F)
    exact = f(t)
    assert plan.n_points <= 16 * (1 + math.log10(ratio)) + 1
    error = np.abs(result.f - exact)
    # The estimate (nested rule plus rounding floor) covers the true error.
    assert np.all(error <= result.error)
    if name == "1/s^2":
        # F = 1/s^2 is large where the contour crosses the real axis near 0:
        # there the rounding floor eps sum|terms|, not the rule, limits f.
        assert np.all(error <= 1e-9 * np.max(np.abs(exact)))
    else:
        assert relative_error(result, exact) <= 1e-12


@pytest.mark.parametrize("name", list(OSCILLATING) + list(SECTORIAL))
def test_dehoog_range_within_1e9_with_81_samples_per_decade(name: str) -> None:
    F, f = {**OSCILLATING, **SECTORIAL}[name]
    t = np.logspace(-1, 1, 121)  # two decades: sin t and J0 are resolved up to t = 10
    plan = RangePlan(t, method="dehoog", rtol=1e-10)
    result = plan.solve(F)
    assert len(plan.parameters) == 2  # type: ignore[arg-type]
    assert plan.n_points <= 2 * 81
    assert relative_error(result, f(t)) <= 1e-9


@pytest.mark.parametrize("method", ["hyperbola", "dehoog"])
def test_error_estimate_covers_the_error_where_the_method_works(method: str) -> None:
    # sin t for de Hoog, a sectorial transform for the hyperbola, over two
    # decades at a loose and a tight tolerance.
    F, f = OSCILLATING["sin t"] if method == "dehoog" else SECTORIAL["exp(-sqrt s)/s"]
    t = np.logspace(-1, 1, 200)
    for rtol in (1e-6, 1e-10):
        result = RangePlan(t, method=method, rtol=rtol).solve(F)
        error = np.abs(result.f - f(t))
        assert np.all(error <= result.error), rtol
        assert np.all(np.isfinite(result.error))


@pytest.mark.parametrize("method", ["hyperbola", "dehoog"])
def test_sigma_shifts_the_contour_for_growing_f(method: str) -> None:
    # f = e^t: F has its pole at s = 1; without sigma both methods are wrong.
    t = np.logspace(-1, 1, 60)
    F = lambda s: 1 / (s - 1)  # noqa: E731
    good = RangePlan(t, method=method, rtol=1e-10, sigma=1.0).solve(F)
    assert np.max(np.abs(good.f - np.exp(t)) / np.exp(t)) <= 1e-6
    assert np.all(np.abs(good.f - np.exp(t)) <= good.error)
    bad = RangePlan(t, method=method, rtol=1e-10).solve(F)
    assert np.max(np.abs(bad.f - np.exp(t)) / np.exp(t)) > 1e-3


# --- what the hyperbola gives where it does not apply ---------------------------


def test_hyperbola_on_sin_t_is_wrong_and_its_estimate_does_not_see_it() -> None:
    # Poles at +-i lie on the wrong side of the contour: the rule converges to
    # something else at every order, so the nested rule agrees with it.  The
    # next layer (an independent method) must catch this; de Hoog gets it right.
    t = np.logspace(-1, 1, 100)
    F, f = OSCILLATING["sin t"]
    result = RangePlan(t).solve(F)
    error = np.abs(result.f - f(t))
    assert error.max() > 0.1
    assert np.mean(result.error < error) > 0.5
    assert relative_error(RangePlan(t, method="dehoog", rtol=1e-10).solve(F), f(t)) < 1e-9


def test_hyperbola_on_a_delay_blows_up_before_the_delay_and_says_so() -> None:
    # e^{-2s}/s (a unit step at t = 2) grows along the contour's left side:
    # for t < 2 the sum is astronomically wrong, and the estimate is as large.
    t = np.logspace(-1, 1, 100)
    result = RangePlan(t).solve(lambda s: np.exp(-2 * s) / s)
    early = t < 1.5
    assert np.all(np.abs(result.f[early]) > 1e10)
    assert np.all(result.error[early] >= 0.1 * np.abs(result.f[early]))


# --- one call of F, shapes, vector-valued F -------------------------------------


@pytest.mark.parametrize("method", ["hyperbola", "dehoog"])
def test_solve_calls_F_once_with_every_point(method: str) -> None:
    calls: list[np.ndarray] = []

    def F(s: np.ndarray) -> np.ndarray:
        calls.append(s.copy())
        return 1 / (s + 1)

    plan = RangePlan(np.logspace(-2, 3, 400), method=method)
    result = plan.solve(F)
    assert len(calls) == 1 and result.n_calls == 1
    assert calls[0].dtype == np.complex128 and calls[0].shape == (plan.n_points,)
    np.testing.assert_array_equal(calls[0], plan.points)
    assert result.n_points == plan.n_points
    if method == "dehoog":
        assert len(plan.parameters) == 5  # type: ignore[arg-type]


@pytest.mark.parametrize("method", ["hyperbola", "dehoog"])
@pytest.mark.parametrize(
    "t, shape",
    [
        (2.0, ()),
        ([3.0], (1,)),
        (np.logspace(0, 2, 12).reshape(3, 4), (3, 4)),
        (np.logspace(0, 2, 7)[::-1], (7,)),
    ],
)
def test_result_follows_the_shape_of_t(method: str, t: object, shape: tuple[int, ...]) -> None:
    plan = RangePlan(t, method=method, rtol=1e-9)  # type: ignore[arg-type]
    result = plan.solve(lambda s: 1 / (s + 1))
    assert result.t.shape == result.f.shape == result.error.shape == result.method.shape == shape
    assert np.all(result.method == ("hyperbola" if method == "hyperbola" else "dehoog-range"))
    np.testing.assert_allclose(result.f, np.exp(-result.t), rtol=0, atol=1e-8)


@pytest.mark.parametrize("method", ["hyperbola", "dehoog"])
def test_vector_valued_F_gives_each_column_as_alone(method: str) -> None:
    t = np.logspace(-1, 2, 50).reshape(5, 10)
    plan = RangePlan(t, method=method)
    columns = [1 / (plan.points + 1), 1 / np.sqrt(plan.points), np.log(plan.points) / plan.points]
    together = plan.invert(np.stack(columns, axis=1))
    assert together.f.shape == together.error.shape == (5, 10, 3)
    assert together.method.shape == (5, 10)
    for c, values in enumerate(columns):
        alone = plan.invert(values)
        np.testing.assert_array_equal(together.f[..., c], alone.f)
        np.testing.assert_array_equal(together.error[..., c], alone.error)


@pytest.mark.parametrize("method", ["hyperbola", "dehoog"])
def test_transform_that_is_zero_everywhere_gives_zero(method: str) -> None:
    plan = RangePlan(np.logspace(0, 2, 9), method=method)
    result = plan.invert(np.zeros(plan.n_points, dtype=complex))
    assert np.all(result.f == 0) and np.all(result.error == 0)


@pytest.mark.parametrize(
    "F",
    [lambda s: 1 / (s + 1), lambda s: 1 + 1 / (s + 1), lambda s: np.full_like(s, 2.0)],
    ids=["1/(s+1)", "1+1/(s+1)", "2"],
)
def test_dehoog_serves_F_that_is_flat_over_its_band(F) -> None:
    # Far past every singularity the band sees F constant to rounding, and
    # f is 0 (e^{-t} at t >= 1e9; a delta has nothing for t > 0): the
    # differences of the q-d table cancel to noise or to zero, and the
    # table divides by them.  The values came back NaN.
    res = RangePlan([1e9, 1e10, 1e12], method="dehoog", rtol=1e-8).solve(F)
    assert np.all(np.isfinite(res.f)) and np.all(np.isfinite(res.error))
    assert np.all(np.abs(res.f) <= 3 * res.error)
    # the group's f reaches max|f| = 1 at its start, 0+
    assert np.all(res.error <= 1e-8)


@pytest.mark.parametrize("method", ["hyperbola", "dehoog"])
def test_a_single_time_is_a_range_of_ratio_one(method: str) -> None:
    # A one-time range is inverted, not refused: Lambda = 1 is the
    # single-time hyperbola, and de Hoog gets one group.
    result = RangePlan(3.0, method=method, rtol=1e-10).solve(lambda s: 1 / (s + 1))
    assert result.f.shape == ()
    assert abs(float(result.f) - math.exp(-3.0)) <= 1e-9
    same = RangePlan([3.0, 3.0], method=method, rtol=1e-10).solve(lambda s: 1 / (s + 1))
    assert same.f[0] == same.f[1] == float(result.f)


# --- the plan's round trip and pickling -----------------------------------------


@pytest.mark.parametrize("method", ["hyperbola", "dehoog"])
def test_invert_of_the_plans_values_equals_solve(method: str) -> None:
    plan = RangePlan(np.logspace(-1, 2, 30), method=method, rtol=1e-8, sigma=0.5)
    F = lambda s: 1 / (s + 2)  # noqa: E731
    by_hand = plan.invert(F(np.array(plan.points)))
    solved = plan.solve(F)
    np.testing.assert_array_equal(by_hand.f, solved.f)
    np.testing.assert_array_equal(by_hand.error, solved.error)
    assert (by_hand.n_calls, solved.n_calls) == (0, 1)
    with pytest.raises(ValueError, match="read-only"):
        plan.points[0] = 0
    with pytest.raises(AttributeError):
        plan.points = np.zeros(3)  # type: ignore[misc]


@pytest.mark.parametrize("method", ["hyperbola", "dehoog"])
def test_plan_and_result_survive_pickling(method: str) -> None:
    plan = RangePlan(np.logspace(-1, 2, 30).reshape(6, 5), method=method, rtol=1e-9, sigma=0.25)
    copy = pickle.loads(pickle.dumps(plan))
    np.testing.assert_array_equal(copy.points, plan.points)
    np.testing.assert_array_equal(copy.t, plan.t)
    assert (copy.method, copy.rtol, copy.sigma) == (plan.method, plan.rtol, plan.sigma)
    values = 1 / (plan.points + 1)
    result = plan.invert(values)
    np.testing.assert_array_equal(copy.invert(values).f, result.f)
    back = pickle.loads(pickle.dumps(result))
    for field in ("t", "f", "error", "method"):
        np.testing.assert_array_equal(getattr(back, field), getattr(result, field))
    assert (back.n_points, back.n_calls) == (result.n_points, result.n_calls)


def test_plan_does_not_share_the_callers_times() -> None:
    t = np.logspace(0, 1, 5)
    plan = RangePlan(t)
    t[0] = -1.0
    assert plan.t[0] == 1.0


# --- errors ---------------------------------------------------------------------


@pytest.mark.parametrize(
    "t, message",
    [
        ([], "t is empty"),
        ([1.0, 0.0, 2.0], r"t must be positive and finite: 1 of 3 times are not \(the first at index 1: 0.0\)"),
        ([1.0, -2.0, -3.0], "2 of 3 times are not"),
        ([[1.0, 2.0], [np.nan, 3.0]], r"\(the first at index \(1, 0\): nan\)"),
        ([1.0, np.inf], "t must be positive and finite"),
    ],
)
def test_bad_times_are_refused(t: object, message: str) -> None:
    with pytest.raises(ValueError, match=message):
        RangePlan(t)  # type: ignore[arg-type]


def test_non_numeric_times_are_refused() -> None:
    with pytest.raises(TypeError, match="t must be an array of real times"):
        RangePlan(["a", "b"])  # type: ignore[list-item]


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"method": "talbot"}, "method must be 'hyperbola' or 'dehoog', not 'talbot'"),
        ({"rtol": 0.0}, r"rtol must lie in \(0, 1\)"),
        ({"rtol": 2.0}, r"rtol must lie in \(0, 1\)"),
        ({"sigma": math.inf}, "sigma must be finite"),
    ],
)
def test_bad_options_are_refused(kwargs: dict[str, object], message: str) -> None:
    with pytest.raises(ValueError, match=message):
        RangePlan([1.0, 2.0], **kwargs)  # type: ignore[arg-type]


@pytest.fixture(params=["hyperbola", "dehoog"])
def plan(request: pytest.FixtureRequest) -> RangePlan:
    return RangePlan([1.0, 10.0], method=request.param, rtol=1e-8)


def test_values_of_the_wrong_length_or_shape_are_refused(plan: RangePlan) -> None:
    m = plan.n_points
    for bad in (np.ones(m - 1), np.ones((m + 1, 2)), np.ones((m, 2, 2)), np.ones(()), np.ones((m, 0))):
        with pytest.raises(ValueError, match=rf"values must have (shape \({m},\) or \({m}, k\)|at least one column)"):
            plan.invert(bad)


def test_values_of_a_non_numeric_dtype_are_refused(plan: RangePlan) -> None:
    with pytest.raises(TypeError, match="values must be a numeric array, got dtype <U1"):
        plan.invert(np.array(["x"] * plan.n_points))


def test_nan_values_are_reported_with_how_many_and_where(plan: RangePlan) -> None:
    values = 1 / (plan.points + 1)
    values[[2, 5]] = np.nan
    with pytest.raises(ValueError, match=rf"values contain 2 NaN entries, at points 2, 5 \(of {plan.n_points}\)"):
        plan.invert(values)
    values[5] = np.inf
    with pytest.raises(ValueError, match="1 NaN or infinite|2 NaN or infinite"):
        plan.invert(values)
    stacked = np.stack([1 / (plan.points + 1)] * 2, axis=1)
    stacked[7, 1] = np.nan
    with pytest.raises(ValueError, match="values contain 1 NaN entries, at points 7"):
        plan.solve(lambda s: stacked)


def test_real_values_are_taken_as_complex(plan: RangePlan) -> None:
    values = (1 / (plan.points + 1)).real
    np.testing.assert_array_equal(plan.invert(values).f, plan.invert(values + 0j).f)


# --- kernels ----------------------------------------------------------------------


def test_fast_exp_is_accurate_to_a_few_ulps() -> None:
    rng = np.random.default_rng(7)
    x = np.concatenate([rng.uniform(-700, 700, 20000), rng.uniform(-1, 1, 2000), [0.0, 1e-300, -707.9]])
    y = np.concatenate([rng.uniform(-8e5, 8e5, 10000), rng.uniform(-10, 10, 12000), [0.0, np.pi / 2, -np.pi]])
    z = x + 1j * y
    exact = np.array([complex(mpmath.exp(mpmath.mpc(v.real, v.imag))) for v in z])
    got = _kernels.fast_exp(z)
    # Relative to |e^z| = e^x: the parts are each within a few ulps of it.
    scale = np.abs(exact)
    assert np.max(np.abs(got - exact) / scale) <= 4 * EPS


def test_fast_exp_limits() -> None:
    got = _kernels.fast_exp(np.array([-800.0 + 1j, 710.0 + 0j, 1.0 + 1e6j, 1.0 - 1e6j]))
    assert got[0] == 0
    assert np.isinf(got[1].real)
    assert np.all(np.isnan(got[2:]))  # beyond 2**19 pi/2 the library takes over


def test_hyperbola_kernel_takes_library_sincos_beyond_the_fast_range() -> None:
    # One node with a huge imaginary part: the kernel must match e^{s t}.
    s = np.array([0.5 + 0j, -1.0 + 3e6j, -2.0 + 4.0j])
    G = np.array([[0.25 + 1j, 2.0 - 1j, 1.0 + 1j]])
    t = np.array([0.3, 1.7])
    f, nested, floor = _kernels.hyperbola(t, s, G)
    expected = np.imag(np.exp(np.outer(t, s)) @ G[0])
    np.testing.assert_allclose(f[:, 0], expected, rtol=1e-13, atol=1e-14)


@pytest.mark.parametrize("half", [0.0, 0.05, 0.3, 10.0])
def test_sliding_max_is_the_largest_value_within_half_of_each_time(half: float) -> None:
    rng = np.random.default_rng(3)
    t = np.sort(np.concatenate([rng.uniform(0.0, 1.0, 200), [0.5, 0.5, 0.5]]))  # repeated times too
    v = rng.standard_normal((t.size, 3))
    v[17, 1] = np.nan
    v[40:45, 2] = 7.0  # ties
    expected = np.array(
        [np.max(v[np.abs(t - ti) <= half], axis=0) for ti in t]
    )
    np.testing.assert_array_equal(_kernels.sliding_max(t, v, half), expected)


def test_sliding_max_refuses_times_out_of_order() -> None:
    with pytest.raises(ValueError, match="t must be ascending"):
        _kernels.sliding_max(np.array([0.0, 2.0, 1.0]), np.zeros((3, 1)), 0.5)


def test_kernel_stub_lists_the_modules_functions() -> None:
    import ast
    from pathlib import Path

    stub = Path(ivra.__file__).with_name("_kernels.pyi")
    names = {n.name for n in ast.parse(stub.read_text()).body if isinstance(n, ast.FunctionDef)}
    public = {n for n in dir(_kernels) if not n.startswith("_")}
    assert names == public
    assert (Path(ivra.__file__).with_name("py.typed")).is_file()
