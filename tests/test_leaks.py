"""Every call form, repeated thousands of times, must not leak.

Each form (a constructor, a property access, a call that succeeds or one of
the ways a call fails) is run a few hundred times to warm caches, then a few
thousand times while watching

* the reference counts of everything the form hands to the module or gets
  back from it: the transform Fs, the times t, an array Fs returns, the
  instance, an exception object Fs raises, option values;
* the Python heap (tracemalloc, which also follows NumPy's data buffers);
* the resident size of the process, for the module's own C++ buffers, with
  forms sized so that one lost buffer per call adds up to tens of megabytes.
"""

import gc
import sys
import tracemalloc

import numpy as np
import pytest

import _ivra
from reliability import needs_plain_memory, resident_bytes

WARMUP = 200
REPEATS = 2000
# Python heap that may be left over after REPEATS calls of a form that keeps
# nothing (interpreter caches settling).  One lost 18-point array per call
# would leave about 500 kB.
HEAP_TOLERANCE = 64 * 1024
# Resident growth allowed over the native loops below, each of which loses
# more than 40 MB if one buffer per call is not freed.
RESIDENT_TOLERANCE = 12 * 1024 * 1024


class Boom(Exception):
    pass


# What Fs's exception carries: the exception object itself is new on every
# raise (raising one instance again would chain its tracebacks).
BOOM = ["payload of the exception raised by Fs"]


def raising(s):
    raise Boom(BOOM)


def laplace(s):
    """F(s) = 1/(s+1): a fresh array per call."""
    return 1.0 / (s + 1.0)


class CachedResult:
    """Returns one long-lived array of the right dtype and length per size,
    so that a reference the module keeps to what Fs returns shows up in that
    array's reference count."""

    def __init__(self, dtype):
        self.dtype = dtype
        self.cache = {}

    def __call__(self, s):
        out = self.cache.get(s.size)
        if out is None:
            values = 1.0 / (s + 1.0)
            if not np.issubdtype(self.dtype, np.complexfloating):
                values = values.real
            out = self.cache[s.size] = values.astype(self.dtype)
        return out


SHORT_RESULT = np.ones(1)
TEXT = "not a number"
ODD_DICT = {"a": 1}


def short(s):
    return SHORT_RESULT


def text(s):
    return TEXT


def a_dict(s):
    return ODD_DICT


def returns_argument(s):
    s *= 0.5
    return s


class FloatLike:
    """An option value converted through __float__."""

    def __float__(self):
        return 12.0


FLOAT_LIKE = FloatLike()
INT32_FOUR = np.int32(4)

T_ARRAY = np.linspace(0.5, 5.0, 8)
T_STRIDED = np.linspace(0.5, 5.0, 16)[::2]
T_SWAPPED = T_ARRAY.astype(">f8")
T_LIST = [1.0, 2.0, 3.0]
T_BAD = np.array([1.0, -1.0, 2.0])
T_EMPTY = np.empty(0)
T_0D = np.array(2.0)
T_2D = np.ones((2, 3))
T_TEXT = "abc"

CLASSES = {
    "Stehfest": (_ivra.Stehfest, {"N": 12}, {"N": 7}),
    "Talbot": (_ivra.Talbot, {"N": 24, "SHIFT": 0.25}, {"N": 0}),
    "DeHoog": (_ivra.DeHoog, {"M": 8, "T_FACTOR": 3.0}, {"M": 0}),
}
COMPLEX = {"Stehfest": False, "Talbot": True, "DeHoog": True}
# Parameters whose batch cannot fit one Fs call: refused before allocating.
TOO_LARGE = {
    "Talbot": ({"N": 2**30}, [1.0, 2.0]),
    "DeHoog": ({"M": 2**30}, 1.0),
}


def expect(error, call, *args, **kwargs):
    try:
        call(*args, **kwargs)
    except error:
        return None
    raise AssertionError(f"{call!r} did not raise {error.__name__}")


def forms(name):
    """(form name, operation, objects whose reference counts must not move)."""
    cls, options, bad_options = CLASSES[name]
    obj = cls(**options)
    bad = cls(**bad_options)
    dtype = np.complex128 if COMPLEX[name] else np.float64
    cached = CachedResult(dtype)
    cached_cast = CachedResult(np.float32)
    param = "M" if name == "DeHoog" else "N"
    shared = [obj, laplace, cached, BOOM]
    table = [
        ("construct default", lambda: cls(), [cls]),
        ("construct keywords", lambda: cls(**options), [cls]),
        ("construct from __float__", lambda: cls(**{param: FLOAT_LIKE}), [FLOAT_LIKE]),
        ("construct unknown option", lambda: expect(TypeError, cls, X=1), []),
        ("construct unconvertible option",
         lambda: expect(RuntimeError, cls, **{param: TEXT}), [TEXT]),
        ("construct positional", lambda: expect(TypeError, cls, 5), []),
        ("get parameter", lambda: getattr(obj, param), [obj]),
        ("set parameter", lambda: setattr(obj, param, options[param]), [obj]),
        ("set parameter numpy int", lambda: (setattr(obj, param, INT32_FOUR),
                                             setattr(obj, param, options[param])),
         [obj, INT32_FOUR]),
        ("set parameter refused", lambda: expect(TypeError, setattr, obj, param, 4.0), [obj]),
        ("scalar", lambda: obj(laplace, 1.5), shared),
        ("scalar keywords", lambda: obj(t=1.5, Fs=laplace), shared),
        ("scalar cached result", lambda: obj(cached, 1.5), shared + [cached]),
        ("scalar cast result", lambda: obj(cached_cast, 1.5), shared + [cached_cast]),
        ("scalar returns argument", lambda: obj(returns_argument, 1.5), [returns_argument]),
        ("array", lambda: obj(laplace, T_ARRAY), shared + [T_ARRAY]),
        ("array cached result", lambda: obj(cached, T_ARRAY), shared + [T_ARRAY]),
        ("array strided", lambda: obj(laplace, T_STRIDED), shared + [T_STRIDED]),
        ("array byte-swapped", lambda: obj(laplace, T_SWAPPED), shared + [T_SWAPPED]),
        ("array from list", lambda: obj(laplace, T_LIST), shared + [T_LIST]),
        ("array empty", lambda: obj(laplace, T_EMPTY), shared + [T_EMPTY]),
        ("scalar bad t", lambda: expect(ValueError, obj, laplace, -1.0), shared),
        ("array bad t", lambda: expect(ValueError, obj, laplace, T_BAD), shared + [T_BAD]),
        ("scalar bad parameter", lambda: expect(ValueError, bad, laplace, 1.5), [bad, laplace]),
        ("array bad parameter",
         lambda: expect(ValueError, bad, laplace, T_ARRAY), [bad, laplace, T_ARRAY]),
        ("scalar Fs raises", lambda: expect(Boom, obj, raising, 1.5), [obj, raising, BOOM]),
        ("array Fs raises",
         lambda: expect(Boom, obj, raising, T_ARRAY), [obj, raising, BOOM, T_ARRAY]),
        ("scalar wrong length", lambda: expect(ValueError, obj, short, 1.5),
         [obj, short, SHORT_RESULT]),
        ("array wrong length", lambda: expect(ValueError, obj, short, T_ARRAY),
         [obj, short, SHORT_RESULT, T_ARRAY]),
        ("scalar text result", lambda: expect(TypeError, obj, text, 1.5), [obj, text, TEXT]),
        ("array dict result", lambda: expect(TypeError, obj, a_dict, T_ARRAY),
         [obj, a_dict, ODD_DICT, T_ARRAY]),
        ("0-d t", lambda: expect(IndexError, obj, laplace, T_0D), shared + [T_0D]),
        ("2-d t", lambda: expect(ValueError, obj, laplace, T_2D), shared + [T_2D]),
        ("t not a number", lambda: expect(TypeError, obj, laplace, T_TEXT), shared + [T_TEXT]),
        ("Fs not callable", lambda: expect(TypeError, obj, None, 1.5), [obj]),
    ]
    if name in TOO_LARGE:
        huge_options, t = TOO_LARGE[name]
        huge = cls(**huge_options)
        table.append(("batch too large", lambda: expect(ValueError, huge, laplace, t),
                      [huge, laplace]))
    return table


def watched_objects(watched):
    """The objects, and the arrays that any CachedResult among them has made."""
    out = list(watched)
    for item in watched:
        if isinstance(item, CachedResult):
            out.extend(item.cache.values())
    return out


ALL_FORMS = [(name, form) for name in CLASSES for form in forms(name)]


@pytest.mark.parametrize(
    "name, form", ALL_FORMS, ids=[f"{name}-{form[0]}" for name, form in ALL_FORMS]
)
def test_call_form_keeps_no_references_and_no_memory(name, form):
    _, operation, watched = form
    for _ in range(WARMUP):
        operation()
    watched = watched_objects(watched)
    gc.collect()
    counts = [sys.getrefcount(o) for o in watched]

    tracemalloc.start()
    try:
        for _ in range(REPEATS):
            result = operation()
            if isinstance(result, (float, np.ndarray)):
                # Nobody but this frame holds what the call returned.
                assert sys.getrefcount(result) == 2
            del result
        gc.collect()
        heap, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()

    after = [sys.getrefcount(o) for o in watched]
    grown = [(repr(o)[:60], b, a) for o, b, a in zip(watched, counts, after) if a != b]
    assert not grown, f"reference counts changed (object, before, after): {grown}"
    assert heap < HEAP_TOLERANCE, f"{heap} bytes of Python heap left after {REPEATS} calls"


def native_loops():
    """Calls whose own C++ buffers are large: tens of kilobytes per call."""
    talbot = _ivra.Talbot(N=400)  # computed nodes: 400 * 48 bytes
    dehoog = _ivra.DeHoog(M=300)  # q-d columns and coefficients: ~40 kB
    stehfest = _ivra.Stehfest(N=20)
    t_many = np.linspace(0.5, 5.0, 200)
    return [
        ("Talbot scalar", lambda: talbot(laplace, 1.5)),
        ("Talbot array", lambda: talbot(laplace, t_many[:3])),
        ("Talbot Fs raises", lambda: expect(Boom, talbot, raising, 1.5)),
        ("Talbot wrong length", lambda: expect(ValueError, talbot, short, t_many[:3])),
        ("DeHoog scalar", lambda: dehoog(laplace, 1.5)),
        ("DeHoog array", lambda: dehoog(laplace, t_many[:2])),
        ("DeHoog Fs raises", lambda: expect(Boom, dehoog, raising, 1.5)),
        ("DeHoog text result", lambda: expect(TypeError, dehoog, text, t_many[:2])),
        ("Stehfest array", lambda: stehfest(laplace, t_many)),
        ("Stehfest wrong length", lambda: expect(ValueError, stehfest, short, t_many)),
    ]


@needs_plain_memory
@pytest.mark.parametrize("name, operation", native_loops(), ids=[n for n, _ in native_loops()])
def test_resident_size_does_not_grow(name, operation):
    for _ in range(WARMUP):
        operation()
    gc.collect()
    before = resident_bytes()
    for _ in range(REPEATS):
        operation()
    gc.collect()
    grown = resident_bytes() - before
    assert grown < RESIDENT_TOLERANCE, f"resident size grew by {grown} bytes"
