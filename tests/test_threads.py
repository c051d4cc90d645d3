"""Re-entrancy and threads.

Fs may call back into the module (the same instance included), and several
Python threads may share instances while their Fs's release the interpreter
lock inside NumPy and assign new parameters.  Every call must compute with
the parameters it started with: its result equals that of a quiet,
single-threaded call with those parameters, bit for bit.

Which parameters a call started with is read off the sample points it hands
to Fs: every parameter set below gives each time its own points.
"""

import random
import sys
import threading

import numpy as np
import pytest

import _ivra
from reliability import same_bits, same_bits_array

PARAMETER_SETS = {
    _ivra.Stehfest: [{"N": 8}, {"N": 12}, {"N": 16}],
    _ivra.Talbot: [
        {"N": 16, "SHIFT": 0.0},
        {"N": 16, "SHIFT": 0.5},
        {"N": 24, "SHIFT": 0.0},
        {"N": 7, "SHIFT": 0.25},  # computed nodes
    ],
    _ivra.DeHoog: [
        {"M": 6, "T_FACTOR": 4.0, "TOL": 1e-16},
        {"M": 6, "T_FACTOR": 2.0, "TOL": 1e-16},
        {"M": 10, "T_FACTOR": 4.0, "TOL": 1e-12},
    ],
}
TIMES = [1.5, np.array([0.5, 1.0, 3.0]), np.array([2.0])]


def values(s):
    return 1.0 / (s + 1.0)


def quiet_call(cls, params, t):
    """(points handed to Fs, result) of a call with nothing else going on."""
    seen = []

    def fs(s):
        seen.append(s.tobytes())
        return values(s)

    result = cls(**params)(fs, t)
    return seen[0], result


def combinations(sets):
    """Every mix of the values in the sets: assigning a set takes one
    assignment per parameter, and another thread may run in between."""
    names = list(sets[0])
    mixes = [{}]
    for name in names:
        mixes = [dict(m, **{name: v}) for m in mixes for v in dict.fromkeys(s[name] for s in sets)]
    return mixes


def expectations():
    """(class, points) -> (parameters, result) for every mix and time."""
    table = {}
    for cls, sets in PARAMETER_SETS.items():
        for params in combinations(sets):
            for t in TIMES:
                points, result = quiet_call(cls, params, t)
                assert (cls, points) not in table, "parameter sets must give distinct points"
                table[cls, points] = (params, result)
    return table


EXPECTED = expectations()


def assign(obj, params):
    for name, value in params.items():
        setattr(obj, name, value)


class Checker:
    """Makes calls whose Fs does heavy NumPy work (which releases the
    interpreter lock), assigns random parameters to random shared instances
    and, while deep enough, makes further checked calls itself."""

    def __init__(self, instances, seed, big):
        self.instances = instances
        self.rng = random.Random(seed)
        self.big = big
        self.failures = []
        self.calls = 0

    def meddle(self):
        cls = self.rng.choice(list(self.instances))
        assign(self.rng.choice(self.instances[cls]), self.rng.choice(PARAMETER_SETS[cls]))

    def call(self, depth):
        cls = self.rng.choice(list(self.instances))
        obj = self.rng.choice(self.instances[cls])
        t = self.rng.choice(TIMES)
        seen = []

        def fs(s):
            seen.append(s.tobytes())
            # Large NumPy operations release the interpreter lock.
            np.sort(self.big.copy())
            np.sqrt(self.big, out=np.empty_like(self.big))
            self.meddle()
            if depth > 0 and self.rng.random() < 0.5:
                self.call(depth - 1)
            return values(s)

        result = obj(fs, t)
        self.calls += 1
        key = (cls, seen[0])
        if len(seen) != 1 or key not in EXPECTED:
            self.failures.append(f"{cls.__name__}: points that no parameter set gives")
            return
        params, expected = EXPECTED[key]
        same = same_bits(result, expected) if np.isscalar(t) else same_bits_array(result, expected)
        if not same:
            self.failures.append(f"{cls.__name__}{params} at {t}: {result!r} != {expected!r}")


@pytest.fixture
def fast_switching():
    """Switch threads as often as the interpreter allows."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


def shared_instances():
    return {cls: [cls(**sets[0]), cls(**sets[-1])] for cls, sets in PARAMETER_SETS.items()}


def test_threads_sharing_instances_compute_with_the_parameters_each_call_began_with(
    fast_switching,
):
    instances = shared_instances()
    big = np.random.default_rng(0).random(200_000)
    checkers = [Checker(instances, seed, big) for seed in range(4)]
    errors = []

    def run(checker):
        try:
            for _ in range(40):
                checker.call(depth=2)
                checker.meddle()
        except BaseException as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=run, args=(c,)) for c in checkers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors, errors
    failures = [f for c in checkers for f in c.failures]
    assert not failures, failures[:5]
    assert sum(c.calls for c in checkers) >= 4 * 40


@pytest.mark.parametrize("cls", PARAMETER_SETS, ids=lambda c: c.__name__)
@pytest.mark.parametrize("t", TIMES[:2], ids=["scalar", "array"])
def test_fs_calling_the_same_and_other_instances_inside(cls, t):
    first, second = PARAMETER_SETS[cls][0], PARAMETER_SETS[cls][1]
    obj = cls(**first)
    others = {c: c(**sets[-1]) for c, sets in PARAMETER_SETS.items()}
    inner = []

    def fs(s):
        # The same instance, with the parameters it has now, then the others.
        inner.append(obj(values, t))
        for other in others.values():
            inner.append(other(values, t))
        # From here on the instance has new parameters; this call keeps the
        # ones it started with.
        assign(obj, second)
        inner.append(obj(values, t))
        return values(s)

    result = obj(fs, t)
    expected = [quiet_call(cls, first, t)[1]]
    expected += [quiet_call(c, sets[-1], t)[1] for c, sets in PARAMETER_SETS.items()]
    expected += [quiet_call(cls, second, t)[1]]
    check = same_bits if np.isscalar(t) else same_bits_array
    assert check(result, quiet_call(cls, first, t)[1])
    assert all(check(a, b) for a, b in zip(inner, expected)), (inner, expected)
    # The next call uses what Fs assigned.
    assert check(obj(values, t), quiet_call(cls, second, t)[1])


@pytest.mark.parametrize("cls", PARAMETER_SETS, ids=lambda c: c.__name__)
def test_fs_recursing_without_end_unwinds_every_nested_call(cls):
    obj = cls(**PARAMETER_SETS[cls][0])
    depth = []

    def fs(s):
        depth.append(len(depth))
        obj(fs, np.array([1.0, 2.0]) if len(depth) % 2 else 1.0)
        raise AssertionError("unreachable: the nested call never returns")

    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(300)
    try:
        with pytest.raises(RecursionError):
            obj(fs, 1.0)
    finally:
        sys.setrecursionlimit(limit)
    assert len(depth) > 10
    params = PARAMETER_SETS[cls][0]
    assert same_bits(obj(values, 1.5), quiet_call(cls, params, 1.5)[1])


class Assigning:
    """A value of Fs's result that assigns a parameter when NumPy converts it:
    Python code running inside the module after Fs has returned."""

    def __init__(self, value, obj, params):
        self.value, self.obj, self.params = value, obj, params

    def __float__(self):
        assign(self.obj, self.params)
        return float(self.value.real)

    def __complex__(self):
        assign(self.obj, self.params)
        return complex(self.value)


@pytest.mark.parametrize("cls", PARAMETER_SETS, ids=lambda c: c.__name__)
@pytest.mark.parametrize("t", TIMES[:2], ids=["scalar", "array"])
def test_parameters_assigned_while_the_result_is_converted_do_not_change_the_call(cls, t):
    first, second = PARAMETER_SETS[cls][0], PARAMETER_SETS[cls][-1]
    obj = cls(**first)

    def fs(s):
        return np.array([Assigning(v, obj, second) for v in values(s)], dtype=object)

    check = same_bits if np.isscalar(t) else same_bits_array
    assert check(obj(fs, t), quiet_call(cls, first, t)[1])
    assert check(obj(values, t), quiet_call(cls, second, t)[1])
