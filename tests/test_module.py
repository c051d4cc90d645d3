"""The Python surface of _ivra: module attributes, the Stehfest class,
overload dispatch of a call, property and constructor conversions, and how
errors reach the caller."""

import math
import re
import warnings
from decimal import Decimal

import numpy as np
import pytest

import _ivra
from _ivra import Stehfest

N_MESSAGE = "Invalid N: N must be even and between 2 and 20"


def reciprocal(s):
    return 1.0 / s


# --- module ----------------------------------------------------------------


def test_module_attributes():
    assert type(_ivra.pi) is float
    assert _ivra.pi == 3.141592653589793 == math.pi
    assert _ivra.__doc__ == (
        "ivra - Numerical Inversion of Laplace Transforms "
        "(compiled, accelerated implementation)"
    )
    assert isinstance(Stehfest, type)


def test_stehfest_docstrings():
    assert Stehfest.__doc__ == "Gaver-Stehfest algorithm (real-valued F(s))."
    assert Stehfest.N.__doc__ == "Number of terms (must be even, 2-20, default 18)"
    doc = Stehfest.__call__.__doc__
    # The scalar overload is registered (and so tried) before the array one.
    scalar = doc.index("Invert F(s) at scalar time t")
    array = doc.index("Invert F(s) at array of times t")
    assert scalar < array


# --- which __call__ overload a time reaches ----------------------------------


class FloatSubclass(float):
    pass


class IntSubclass(int):
    pass


class FloatProtocol:
    def __float__(self):
        return 2.0


class IndexProtocol:
    def __index__(self):
        return 2


class Float64Subclass(np.ndarray):
    pass


SCALAR, ARRAY, ZERO_DIM = "scalar", "array", "zero-dim array"


@pytest.mark.parametrize(
    "t, route",
    [
        # first pass, scalar: float, int, their subclasses
        (2.0, SCALAR),
        (2, SCALAR),
        (True, SCALAR),
        (np.float64(2.0), SCALAR),
        (FloatSubclass(2.0), SCALAR),
        (IntSubclass(2), SCALAR),
        # first pass, array: float64 ndarrays of any shape
        (np.array([1.0, 2.0]), ARRAY),
        (np.array([2.0]), ARRAY),
        (np.array([[2.0]]), ARRAY),
        (np.array([1.0, 2.0]).view(Float64Subclass), ARRAY),
        (np.array(2.0), ZERO_DIM),
        # second pass, scalar first: whatever Python's float protocol takes
        (np.float32(2.0), SCALAR),
        (np.int64(2), SCALAR),
        (np.array(2), SCALAR),
        (np.array(2, dtype=np.float32), SCALAR),
        (FloatProtocol(), SCALAR),
        (IndexProtocol(), SCALAR),
        # second pass, array: everything NumPy casts to float64
        (np.array([1, 2]), ARRAY),
        (np.array([], dtype=np.int64), ARRAY),
        ([1.0, 2.0], ARRAY),
        ((1, 2), ARRAY),
        ([2.0], ARRAY),
        ([], ARRAY),
        ("1.0", ZERO_DIM),  # NumPy reads the text as a number: a 0-d array
        (None, ZERO_DIM),  # NumPy casts None to a 0-d NaN
    ],
    ids=repr,
)
def test_call_dispatches_time_to_overload(t, route):
    if route == ZERO_DIM:
        # The array overload takes it and refuses zero dimensions.
        with pytest.raises(IndexError, match=re.escape("invalid axis: 0 (ndim = 0)")):
            Stehfest()(reciprocal, t)
        return
    result = Stehfest()(reciprocal, t)
    if route == SCALAR:
        assert type(result) is float
        assert result == Stehfest()(reciprocal, 2.0)
    else:
        expected = Stehfest()(reciprocal, np.asarray(t, dtype=np.float64).ravel())
        assert type(result) is np.ndarray
        assert result.dtype == np.float64 and result.ndim == 1
        np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("t", [np.array([2]), np.array([[2.0]], dtype=np.float32)])
def test_one_element_array_of_other_dtype_follows_numpy_float_conversion(t):
    # Such an array reaches the scalar overload exactly when NumPy's own
    # float() accepts it (deprecated for ndim > 0), otherwise the array one.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        try:
            float(t)
            numpy_converts = True
        except TypeError:
            numpy_converts = False
        result = Stehfest()(reciprocal, t)
    assert type(result) is (float if numpy_converts else np.ndarray)


def _signature_lines(message):
    return re.findall(r"^\s*\d+\. \(self: _ivra\.Stehfest, Fs: .*\) -> .*$", message, re.M)


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((None, 1.0), {}),
        ((3, 1.0), {}),
        ((np.array([1.0]), 1.0), {}),
        ((reciprocal, "abc"), {}),
        ((reciprocal, [[1.0], [1.0, 2.0]]), {}),
        ((reciprocal, object()), {}),
        ((reciprocal,), {}),
        ((reciprocal, 1.0, 2.0), {}),
        ((reciprocal, 1.0), {"Fs": reciprocal}),
        ((reciprocal,), {"x": 1.0}),
        ((), {}),
    ],
    ids=[
        "Fs None",
        "Fs int",
        "Fs array",
        "t text",
        "t ragged",
        "t object",
        "t missing",
        "surplus argument",
        "Fs twice",
        "unknown keyword",
        "no arguments",
    ],
)
def test_call_with_unloadable_arguments_lists_both_overloads(args, kwargs):
    with pytest.raises(TypeError, match="incompatible function arguments") as excinfo:
        Stehfest()(*args, **kwargs)
    lines = _signature_lines(str(excinfo.value))
    assert len(lines) == 2
    assert lines[0].lstrip().startswith("1.") and lines[0].endswith("-> float")
    assert lines[1].lstrip().startswith("2.") and "NDArray" in lines[1]


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s(Fs=reciprocal, t=1.0),
        lambda s: s(t=1.0, Fs=reciprocal),
        lambda s: s(reciprocal, t=1.0),
    ],
    ids=["both keywords", "keywords reversed", "t by keyword"],
)
def test_call_arguments_by_keyword(call):
    assert call(Stehfest()) == Stehfest()(reciprocal, 1.0)


class CallableObject:
    def __call__(self, s):
        return 1.0 / s


class Transform:
    def reciprocal(self, s):
        return 1.0 / s


@pytest.mark.parametrize(
    "Fs, values",
    [
        (reciprocal, np.reciprocal),
        (lambda s: 1.0 / s, np.reciprocal),
        (np.reciprocal, np.reciprocal),  # a ufunc
        (CallableObject(), np.reciprocal),
        (Transform().reciprocal, np.reciprocal),  # a bound method
        (list, lambda s: s),  # a class: list(s) returns the points themselves
    ],
    ids=["function", "lambda", "ufunc", "object with __call__", "bound method", "class"],
)
def test_any_python_callable_is_accepted_as_Fs(Fs, values):
    t = np.array([0.5, 2.0])
    np.testing.assert_array_equal(Stehfest()(Fs, t), Stehfest()(values, t))
    assert Stehfest()(Fs, 2.0) == Stehfest()(values, 2.0)


# --- the N property ----------------------------------------------------------


def test_default_N_is_18_and_reads_as_int():
    s = Stehfest()
    assert s.N == 18
    assert type(s.N) is int


@pytest.mark.parametrize(
    "value, stored",
    [
        (4, 4),
        (7, 7),  # stored without a check: the call refuses it
        (0, 0),
        (-2, -2),
        (2**31 - 1, 2**31 - 1),
        (-(2**31), -(2**31)),
        (True, 1),
        (np.int32(4), 4),
        (np.int64(-6), -6),
        (np.uint8(200), 200),
        (np.float32(3.7), 3),  # not a float subclass: int() truncates
        (Decimal("5.9"), 5),
    ],
    ids=repr,
)
def test_N_setter_stores_converted_int_unchecked(value, stored):
    s = Stehfest()
    s.N = value
    assert s.N == stored
    assert type(s.N) is int


@pytest.mark.parametrize(
    "value",
    [
        4.0,
        np.float64(4.0),  # a float subclass
        2**31,
        -(2**31) - 1,
        np.float32(1e10),  # truncates to an int beyond 32 bits
        "4",
        None,
        [4],
        1j,
    ],
    ids=repr,
)
def test_N_setter_refuses_value_and_keeps_field(value):
    s = Stehfest()
    s.N = 10
    with pytest.raises(TypeError, match="incompatible function arguments"):
        s.N = value
    assert s.N == 10


def test_N_is_checked_at_call_not_at_assignment(fs_1_over_s):
    s = Stehfest()
    s.N = 7
    with pytest.raises(ValueError, match=f"^{re.escape(N_MESSAGE)}$"):
        s(fs_1_over_s, 1.0)
    assert fs_1_over_s.count == 0
    s.N = 4
    assert s(fs_1_over_s, 1.0) == Stehfest(N=4)(reciprocal, 1.0)


def test_instances_refuse_other_attributes():
    s = Stehfest()
    with pytest.raises(AttributeError):
        s.extra = 1
    with pytest.raises(AttributeError):
        s.n = 4  # names are case-sensitive
    assert not hasattr(s, "__dict__")
    assert s.N == 18


def test_python_subclass_inherits_call_and_property():
    class Tuned(Stehfest):
        def f(self, t):
            return self(reciprocal, t)

    tuned = Tuned()
    assert tuned.N == 18
    tuned.N = 12
    assert tuned.f(2.0) == Stehfest(N=12)(reciprocal, 2.0)


# --- constructors ------------------------------------------------------------


def test_constructor_without_options_gives_defaults():
    assert Stehfest().N == 18
    assert Stehfest(**{}).N == 18


@pytest.mark.parametrize(
    "args, kwargs",
    [((5,), {}), ((5,), {"N": 4}), ((None,), {})],
    ids=["positional", "positional and keyword", "positional None"],
)
def test_constructor_refuses_positional_arguments(args, kwargs):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        Stehfest(*args, **kwargs)


@pytest.mark.parametrize(
    "value, stored",
    [
        (10, 10),
        (10.9, 10),  # truncated toward zero
        (-3.5, -3),
        (True, 1),
        (12.0, 12),  # the property refuses a float; the keyword takes it
        (np.int64(12), 12),
        (np.float32(12.5), 12),
        (np.array(12.0), 12),
        (Decimal("8.5"), 8),
        (7, 7),  # no check until the instance is called
        (0, 0),
    ],
    ids=repr,
)
def test_keyword_N_is_converted_through_float_and_truncated(value, stored):
    s = Stehfest(N=value)
    assert s.N == stored
    assert type(s.N) is int


@pytest.mark.parametrize("value", [1e10, -1e10, float("inf"), float("nan")], ids=repr)
def test_keyword_N_out_of_int_range_constructs_and_fails_at_call(value, fs_1_over_s):
    s = Stehfest(N=value)
    assert type(s.N) is int
    with pytest.raises(ValueError, match=f"^{re.escape(N_MESSAGE)}$"):
        s(fs_1_over_s, 1.0)
    assert fs_1_over_s.count == 0


@pytest.mark.parametrize("key", ["n", "M", "N ", "SHIFT", "terms"])
def test_keyword_constructor_refuses_unknown_option(key):
    with pytest.raises(TypeError) as excinfo:
        Stehfest(**{key: 4})
    assert str(excinfo.value) == f"Unknown option '{key}' for Stehfest"


@pytest.mark.parametrize(
    "options, expected",
    [
        ({"N": "4"}, (RuntimeError, "str")),
        ({"N": None}, (RuntimeError, "NoneType")),
        ({"N": [4]}, (RuntimeError, "list")),
        ({"N": 1j}, (RuntimeError, "complex")),
        # The value is converted before its key is looked at, and the first
        # failing entry, in the order written, decides the error.
        ({"x": "a"}, (RuntimeError, "str")),
        ({"N": "a", "x": 1}, (RuntimeError, "str")),
        ({"x": 1, "N": "a"}, (TypeError, "Unknown option 'x' for Stehfest")),
        ({"N": 4, "x": 1}, (TypeError, "Unknown option 'x' for Stehfest")),
    ],
    ids=repr,
)
def test_keyword_constructor_errors_follow_option_order(options, expected):
    exc_type, detail = expected
    with pytest.raises(Exception) as excinfo:
        Stehfest(**options)
    assert type(excinfo.value) is exc_type
    message = str(excinfo.value)
    if exc_type is RuntimeError:
        assert message.startswith(f"Unable to cast Python instance of type <class '{detail}'>")
    else:
        assert message == detail


def test_keyword_instance_with_invalid_N_fails_only_when_called(fs_1_over_s):
    s = Stehfest(N=7)
    assert s.N == 7
    with pytest.raises(ValueError, match=f"^{re.escape(N_MESSAGE)}$"):
        s(fs_1_over_s, [1.0])
    assert fs_1_over_s.count == 0


# --- errors raised by Fs -------------------------------------------------------


class TransformFailure(Exception):
    pass


class Abort(BaseException):
    pass


@pytest.mark.parametrize(
    "error",
    [
        KeyError("s"),
        ValueError("Fs: no value"),  # the type our own checks raise
        TypeError("Fs: bad point"),
        IndexError("invalid axis"),
        MemoryError(),
        TransformFailure("diverges"),
        Abort(),
    ],
    ids=lambda e: type(e).__name__,
)
@pytest.mark.parametrize("t", [1.0, [1.0, 2.0], []], ids=["scalar", "array", "empty array"])
def test_exception_raised_by_Fs_reaches_caller_as_same_object(error, t):
    def Fs(s):
        raise error

    s = Stehfest()
    with pytest.raises(BaseException) as excinfo:
        s(Fs, t)
    assert excinfo.value is error
    assert excinfo.value.__cause__ is None
    assert s.N == 18
