"""The Gaver-Stehfest inverter: weights, sample points, the weighted sum,
accuracy, validation and the handling of time arrays.

    f(t) ~ (ln2 / t) * sum_{k=1..N} V_k F(k ln2 / t)
"""

import math
import os
import re
import subprocess
import sys
from fractions import Fraction
from math import factorial

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _ivra
from _ivra import Stehfest

LN2 = 0.6931471805599453  # the double nearest to ln 2
VALID_N = list(range(2, 21, 2))
POSITIVE = "^Stehfest: t must be positive$"
INVALID_N = f"^{re.escape('Invalid N: N must be even and between 2 and 20')}$"
NOT_1D = "^Stehfest: t must be a one-dimensional array of times$"
ZERO_DIM = re.escape("invalid axis: 0 (ndim = 0)")


def reciprocal(s):
    return 1.0 / s


def points(N, t):
    """k * (ln2 / t) for k = 1 .. N, each one rounded product."""
    return np.arange(1, N + 1, dtype=np.float64) * (LN2 / t)


# --- weights ------------------------------------------------------------------


def _exact_double(n):
    x = float(n)
    assert x == n, f"{n} is not exact as a double"
    return x


def weights_in_double(N):
    """Stehfest's V_1 .. V_N evaluated in IEEE double arithmetic: per term
    j^h * (2j)! over ((((h-j)! j!) (j-1)!) (k-j)!) (2j-k)! multiplied left to
    right, one division, terms added in increasing j from 0.0, then the sign
    (-1)^(k+h). Every power and factorial involved is exact as a double."""
    h = N // 2
    weights = []
    for k in range(1, N + 1):
        total = 0.0
        for j in range((k + 1) // 2, min(k, h) + 1):
            numerator = _exact_double(j**h) * _exact_double(factorial(2 * j))
            denominator = (
                _exact_double(factorial(h - j))
                * _exact_double(factorial(j))
                * _exact_double(factorial(j - 1))
                * _exact_double(factorial(k - j))
                * _exact_double(factorial(2 * j - k))
            )
            total += numerator / denominator
        weights.append(total if (k + h) % 2 == 0 else -total)
    return weights


def weights_exact(N):
    """The same sums in rational arithmetic."""
    h = N // 2
    weights = []
    for k in range(1, N + 1):
        total = sum(
            Fraction(
                j**h * factorial(2 * j),
                factorial(h - j) * factorial(j) * factorial(j - 1) * factorial(k - j) * factorial(2 * j - k),
            )
            for j in range((k + 1) // 2, min(k, h) + 1)
        )
        weights.append((-1) ** (k + h) * total)
    return weights


def module_weights(N):
    """Reads V_1 .. V_N out of the module exactly.

    At t = ln2 the factor a = ln2/t is exactly 1.0 and the points are
    1 .. N. With N copies of that time and F returning the rows of the
    identity matrix, time i sums fma(V_k, delta_ik, .) = V_i exactly and
    multiplies by 1.0.
    """
    seen = []

    def identity_rows(s):
        seen.append(s.copy())
        return np.eye(N).ravel()

    result = Stehfest(N=N)(identity_rows, np.full(N, LN2))
    np.testing.assert_array_equal(seen[0], np.tile(np.arange(1.0, N + 1), N))
    return result.tolist()


@pytest.mark.parametrize("N", VALID_N)
def test_weights_are_the_double_evaluation_bit_for_bit(N):
    assert [w.hex() for w in module_weights(N)] == [w.hex() for w in weights_in_double(N)]


@pytest.mark.parametrize(
    "N, row",
    [
        (2, [2.0, -2.0]),
        (4, [-2.0, 26.0, -48.0, 24.0]),
        (6, [1.0, -49.0, 366.0, -858.0, 810.0, -270.0]),
        (
            18,
            [
                4.96031746031746e-05,
                -0.6095734126984128,
                274.5940476190476,
                -26306.956746031745,
                957257.2013888889,
                -17358694.84583333,
                182421222.64722222,
                -1218533288.3091269,
                5491680025.283035,
                -17362131115.206844,
                39455096903.52738,
                -65266516985.175,
                78730068328.22083,
                -68556444196.120834,
                41984343475.05357,
                -17160934711.839287,
                4204550039.102679,
                -467172226.56696427,
            ],
        ),
    ],
    ids=["N=2", "N=4", "N=6", "N=18"],
)
def test_weight_check_rows(N, row):
    # Shortest decimal forms that read back to the stored doubles.
    assert module_weights(N) == row


def test_weights_are_one_ulp_off_correct_rounding_at_the_known_places():
    # The double evaluation is kept on purpose; it is one unit in the last
    # place from the correctly rounded rational weight at exactly these
    # (N, k) and nowhere else.
    known = {
        (8, 4), (10, 5), (14, 2), (14, 6), (16, 6), (16, 9),
        (18, 2), (18, 6), (18, 8), (18, 13), (18, 16),
        (20, 2), (20, 7), (20, 14), (20, 15), (20, 18), (20, 19),
    }  # fmt: skip
    off = {}
    for N in VALID_N:
        for k, (stored, exact) in enumerate(zip(module_weights(N), weights_exact(N)), start=1):
            rounded = float(exact)  # Fraction -> float is correctly rounded
            if stored != rounded:
                off[(N, k)] = abs(stored - rounded) / math.ulp(rounded)
    assert set(off) == known
    assert all(distance == 1.0 for distance in off.values())


# --- points and the weighted sum ------------------------------------------------


@pytest.mark.parametrize("N", [2, 8, 18, 20])
@pytest.mark.parametrize("t", [1.0, 0.37, 1e-3, 250.0])
def test_scalar_samples_F_at_k_ln2_over_t(recording_fs, N, t):
    Fs = recording_fs()
    Stehfest(N=N)(Fs, t)
    assert Fs.argument.tolist() == points(N, t).tolist()


def test_array_batch_is_time_major(recording_fs):
    Fs = recording_fs()
    t = [0.5, 1.0, 3.0]
    Stehfest()(Fs, t)
    expected = np.concatenate([points(18, tj) for tj in t])
    assert Fs.argument.tolist() == expected.tolist()


def fma(x, y, z):
    """x*y + z with one rounding (exact rationals, correctly rounded back)."""
    return float(Fraction(x) * Fraction(y) + Fraction(z))


def stehfest_sum(N, t, values):
    """a * (V_1 F_1 + ... + V_N F_N), the sum taken by fused multiply-adds
    in increasing k from 0.0, a = ln2/t."""
    total = 0.0
    for w, f in zip(weights_in_double(N), values):
        total = fma(w, f, total)
    return total * (LN2 / t)


def test_weighted_sum_is_fused_in_increasing_k():
    rng = np.random.default_rng(31)
    times = [0.3, 1.0, 7.5]
    fused, plain = [], []
    for N in (8, 18, 20):
        values = rng.uniform(-1.0, 1.0, N * len(times)) * 10.0 ** rng.integers(-3, 4, N * len(times))
        result = Stehfest(N=N)(lambda s: values, times)
        for j, t in enumerate(times):
            F = values[j * N : (j + 1) * N]
            expected = stehfest_sum(N, t, F)
            assert result[j] == expected, (N, t)
            assert Stehfest(N=N)(lambda s: F, t) == expected, (N, t)
            fused.append(expected)
            plain.append(sum(w * f for w, f in zip(weights_in_double(N), F)) * (LN2 / t))
    # The data tell a fused sum from a plain one.
    assert fused != plain


# --- accuracy -------------------------------------------------------------------


def _erfc_1_over_2_sqrt_t(t):
    return np.array([math.erfc(1.0 / (2.0 * math.sqrt(x))) for x in t])


# Transform pairs from standard Laplace tables (closed forms).
PAIRS = [
    ("1/s^2 <-> t", lambda s: 1.0 / s**2, lambda t: t),
    ("2/s^3 <-> t^2", lambda s: 2.0 / s**3, lambda t: t**2),
    ("1/(s+1) <-> exp(-t)", lambda s: 1.0 / (s + 1.0), lambda t: np.exp(-t)),
    ("1/(s+1/2)^2 <-> t exp(-t/2)", lambda s: 1.0 / (s + 0.5) ** 2, lambda t: t * np.exp(-t / 2)),
    ("1/(s(s+1)) <-> 1 - exp(-t)", lambda s: 1.0 / (s * (s + 1.0)), lambda t: 1.0 - np.exp(-t)),
    ("1/sqrt(s) <-> 1/sqrt(pi t)", lambda s: 1.0 / np.sqrt(s), lambda t: 1.0 / np.sqrt(np.pi * t)),
    ("ln(s)/s <-> -gamma - ln t", lambda s: np.log(s) / s, lambda t: -np.euler_gamma - np.log(t)),
    (
        "exp(-sqrt s)/s <-> erfc(1/(2 sqrt t))",
        lambda s: np.exp(-np.sqrt(s)) / s,
        _erfc_1_over_2_sqrt_t,
    ),
]


@pytest.mark.parametrize("F, f", [p[1:] for p in PAIRS], ids=[p[0] for p in PAIRS])
def test_default_N_inverts_smooth_transforms(F, f):
    t = np.array([0.1, 0.5, 1.0, 2.0, 5.0, 10.0])
    result = Stehfest()(F, t)
    exact = f(t)
    # N = 18 in double precision: about five correct digits for these.
    np.testing.assert_array_less(np.abs(result - exact), 5e-5 * np.maximum(1.0, np.abs(exact)))


@pytest.mark.parametrize("N, bound", [(2, 0.0), (18, 1e-6), (20, 2e-5)])
def test_unit_step_error_grows_with_N(N, bound):
    # F(s) = 1/s <-> f(t) = 1; sum V_k / k = 1 exactly, so only rounding
    # separates the result from 1.
    result = Stehfest(N=N)(reciprocal, 1.0)
    if bound == 0.0:
        assert result == 1.0
    else:
        assert abs(result - 1.0) < bound


# --- validation -------------------------------------------------------------------


@pytest.mark.parametrize(
    "N, t, error, message",
    [
        (18, 0.0, ValueError, POSITIVE),
        (18, -0.0, ValueError, POSITIVE),
        (18, -1.0, ValueError, POSITIVE),
        (18, -math.inf, ValueError, POSITIVE),
        (7, -1.0, ValueError, POSITIVE),  # the scalar form checks the time first
        (7, 1.0, ValueError, INVALID_N),
        (18, np.array(2.0), IndexError, ZERO_DIM),
        (7, np.array(-1.0), IndexError, ZERO_DIM),  # zero dimensions before anything
        (7, np.ones((2, 3)), ValueError, NOT_1D),  # then the shape, before N
        (18, -np.ones((2, 3)), ValueError, NOT_1D),  # and before the times
        (18, np.ones((3, 0)), ValueError, NOT_1D),
        (3, [-1.0], ValueError, INVALID_N),  # the array form checks N first
        (7, [], ValueError, INVALID_N),  # even without times
        (18, [1.0, -1.0], ValueError, POSITIVE),
        (18, [1.0, 2.0, 0.0], ValueError, POSITIVE),
        (18, [-0.0], ValueError, POSITIVE),
        (18, [np.nan, -np.inf], ValueError, POSITIVE),
    ],
    ids=[
        "scalar zero",
        "scalar minus zero",
        "scalar negative",
        "scalar minus infinity",
        "scalar time before N",
        "scalar odd N",
        "0-d array",
        "0-d array before N",
        "2-d before N",
        "2-d before times",
        "empty second axis",
        "array N before times",
        "array N without times",
        "array negative",
        "array zero",
        "array minus zero",
        "array minus infinity after NaN",
    ],
)
def test_invalid_call_is_refused_before_Fs_is_called(recording_fs, N, t, error, message):
    Fs = recording_fs()
    with pytest.raises(error, match=message) as excinfo:
        Stehfest(N=N)(Fs, t)
    assert type(excinfo.value) is error
    assert Fs.count == 0


@pytest.mark.parametrize("N", [1, 0, -2, 3, 19, 21, 22, 2**31 - 1, -(2**31)])
@pytest.mark.parametrize("t", [1.0, [1.0, 2.0]], ids=["scalar", "array"])
def test_N_outside_even_2_to_20_is_refused_at_call(recording_fs, N, t):
    s = Stehfest()
    s.N = N
    Fs = recording_fs()
    with pytest.raises(ValueError, match=INVALID_N):
        s(Fs, t)
    assert Fs.count == 0
    assert s.N == N


@pytest.mark.parametrize("form", ["scalar", "array"])
def test_nan_time_passes_and_gives_nan(recording_fs, form):
    Fs = recording_fs()
    if form == "scalar":
        result = Stehfest()(Fs, math.nan)
    else:
        (result,) = Stehfest()(Fs, [math.nan])
    assert math.isnan(result)
    assert Fs.argument.shape == (18,) and np.isnan(Fs.argument).all()


@pytest.mark.parametrize("form", ["scalar", "array"])
def test_infinite_time_samples_at_zero_and_gives_zero(recording_fs, form):
    Fs = recording_fs(lambda s: s + 1.0)  # finite at s = 0
    if form == "scalar":
        result = Stehfest()(Fs, math.inf)
    else:
        (result,) = Stehfest()(Fs, [math.inf])
    assert result == 0.0
    assert Fs.argument.tolist() == [0.0] * 18


def test_special_times_mix_with_ordinary_ones(recording_fs):
    Fs = recording_fs(lambda s: 1.0 / (s + 1.0))
    result = Stehfest()(Fs, [1.0, math.nan, math.inf])
    assert result[0] == Stehfest()(Fs, 1.0)
    assert math.isnan(result[1])
    assert result[2] == 0.0


# --- time arrays --------------------------------------------------------------------


@pytest.mark.parametrize(
    "t",
    [np.array([]), [], (), np.zeros((0, 3)), np.array([], dtype=np.int64)],
    ids=["float64", "list", "tuple", "shape (0, 3)", "int64"],
)
def test_empty_times_call_Fs_once_with_empty_array(recording_fs, t):
    Fs = recording_fs()
    result = Stehfest()(Fs, t)
    assert Fs.argument.shape == (0,) and Fs.argument.dtype == np.float64
    assert type(result) is np.ndarray
    assert result.dtype == np.float64 and result.shape == (0,)


TIMES = [0.25, 1.0, 3.5]


def _big_then_every_second():
    big = np.zeros(2 * len(TIMES))
    big[::2] = TIMES
    return big[::2]


def _reversed_view():
    return np.array(TIMES[::-1])[::-1]


def _read_only():
    t = np.array(TIMES)
    t.flags.writeable = False
    return t


@pytest.mark.parametrize(
    "t",
    [
        TIMES,
        tuple(TIMES),
        np.array(TIMES, dtype=np.float32),  # exact in float32
        np.array([1, 2, 3]),
        _big_then_every_second(),
        _reversed_view(),
        _read_only(),
        np.array(TIMES).reshape(3, 1),
        np.asfortranarray(np.array(TIMES).reshape(3, 1)),
        np.array(TIMES).reshape(3, 1, 1),
        np.array(TIMES, dtype=">f8"),
    ],
    ids=[
        "list",
        "tuple",
        "float32",
        "int64",
        "strided",
        "reversed",
        "read-only",
        "shape (3, 1)",
        "Fortran (3, 1)",
        "shape (3, 1, 1)",
        "big-endian",
    ],
)
def test_any_array_like_of_times_is_read_in_logical_order(recording_fs, t):
    logical = np.asarray(t, dtype=np.float64).ravel()
    before = np.array(t, copy=True)
    Fs = recording_fs()
    result = Stehfest()(Fs, t)
    reference = Stehfest()(reciprocal, np.ascontiguousarray(logical))
    assert result.tolist() == reference.tolist()
    assert result.shape == (len(logical),) and result.flags.c_contiguous
    assert Fs.argument.tolist() == np.concatenate([points(18, x) for x in logical]).tolist()
    np.testing.assert_array_equal(np.asarray(t), before)  # the times are not touched


def test_result_is_a_new_array():
    t = np.array(TIMES)
    result = Stehfest()(reciprocal, t)
    assert result is not t and not np.shares_memory(result, t)
    assert result.flags.writeable


@pytest.mark.parametrize("shape", [(2, 3), (2, 2), (2, 1, 2), (1, 2), (3, 0), (1, 0)])
def test_times_with_more_elements_than_first_extent_are_refused(recording_fs, shape):
    Fs = recording_fs()
    with pytest.raises(ValueError, match=NOT_1D):
        Stehfest()(Fs, np.ones(shape))
    assert Fs.count == 0


def smooth_transform(s):
    """Finite and element by element for every s >= 0, inf included."""
    return np.exp(-np.sqrt(s)) / (s + 0.25)


@pytest.mark.parametrize("n", [1, 5])
@pytest.mark.parametrize("t", [1.0, 1e-300, 1e300, 5e-324, 1.7976931348623157e308])
def test_array_form_matches_scalar_form_bit_for_bit(n, t):
    array = Stehfest()(smooth_transform, np.full(n, t))
    scalar = Stehfest()(smooth_transform, t)
    assert array.view(np.uint64).tolist() == [np.float64(scalar).view(np.uint64)] * n


@settings(max_examples=60, deadline=None)
@given(
    N=st.sampled_from(VALID_N),
    times=st.lists(st.floats(min_value=1e-6, max_value=1e6), min_size=1, max_size=6),
)
def test_each_time_of_an_array_equals_its_scalar_call(N, times):
    array = Stehfest(N=N)(smooth_transform, times)
    scalars = [Stehfest(N=N)(smooth_transform, t) for t in times]
    assert array.tolist() == scalars


# --- one value of N per call; re-entry ------------------------------------------------


@pytest.mark.parametrize("new_N", [4, 7])
@pytest.mark.parametrize("t", [2.0, [0.5, 2.0]], ids=["scalar", "array"])
def test_N_assigned_by_Fs_takes_effect_from_next_call(recording_fs, new_N, t):
    inverter = Stehfest()
    n = 1 if isinstance(t, float) else len(t)

    def F(s):
        inverter.N = new_N
        return 1.0 / s

    Fs = recording_fs(F)
    result = inverter(Fs, t)
    assert Fs.argument.size == 18 * n
    assert np.array_equal(result, Stehfest(N=18)(reciprocal, t))
    assert inverter.N == new_N
    if new_N == 4:
        inverter(Fs, t)
        assert Fs.calls[1].size == 4 * n
    else:
        with pytest.raises(ValueError, match=INVALID_N):
            inverter(Fs, t)


def test_Fs_may_call_the_same_instance(recording_fs):
    inverter = Stehfest()
    inner = []

    def F(s):
        inner.append(inverter(lambda x: 1.0 / (x + 1.0), [1.0, 2.0]))
        return 1.0 / s

    result = inverter(F, [0.5, 4.0])
    assert result.tolist() == inverter(reciprocal, [0.5, 4.0]).tolist()
    assert inner[0].tolist() == inverter(lambda x: 1.0 / (x + 1.0), [1.0, 2.0]).tolist()


# --- batches beyond 2**31 - 1 points ------------------------------------------------------


def test_batch_over_int32_points_is_refused_without_calling_Fs(recording_fs):
    # 20 * 107,374,183 = 2,147,483,660 > 2**31 - 1; one time broadcast over
    # them all, so the array itself takes no memory.
    t = np.broadcast_to(1.0, (107_374_183,))
    Fs = recording_fs()
    with pytest.raises(ValueError, match="^Stehfest: ") as excinfo:
        Stehfest(N=20)(Fs, t)
    assert not re.search(POSITIVE, str(excinfo.value))
    assert Fs.count == 0


_BOUNDED_CALL = """
import resource, sys
import numpy as np
import _ivra

N, n = int(sys.argv[1]), int(sys.argv[2])
t = np.broadcast_to(1.0, (n,))
calls = []
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
# The interpreter as it is now plus 256 MiB of address space: far less than
# one double per time, let alone per sample point.
limit = size * 1024 + 256 * 2**20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    _ivra.Stehfest(N=N)(lambda s: calls.append(s.size), t)
except BaseException as error:
    print(type(error).__name__)
    print(error)
else:
    print("returned")
print(calls)
"""


@pytest.mark.parametrize(
    "N, n",
    [
        (20, 107_374_183),  # the first count refused at N = 20
        (4, 2**30 + 1),  # 4 n = 2**32 + 4, which is 4 in 32-bit arithmetic
        (2, 2**31),  # n itself does not fit 32 bits
        (18, 2**32 + 1),  # n is 1 in 32-bit arithmetic
    ],
)
def test_batch_over_int32_points_is_refused_before_allocating(N, n):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    env["PYTHONPATH"] = os.pathsep.join(
        [os.path.dirname(_ivra.__file__)] + [p for p in [env.get("PYTHONPATH")] if p]
    )
    run = subprocess.run(
        [sys.executable, "-c", _BOUNDED_CALL, str(N), str(n)],
        capture_output=True,
        text=True,
        env=env,
    )
    assert run.returncode == 0, run.stderr
    kind, message, calls = run.stdout.splitlines()
    assert (kind, calls) == ("ValueError", "[]"), message
    assert message.startswith("Stehfest: ")
