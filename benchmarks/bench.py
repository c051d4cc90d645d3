#!/usr/bin/env python3
"""Speed and memory of _ivra against what a user would run instead.

For each method at its defaults (Stehfest N=18, Talbot N=50, DeHoog M=40)
and for two transforms, a cheap one, F(s) = 1/(s+1), and a costlier one,
F(s) = exp(-sqrt s)/s, this measures in one process:

  module    the module's array call at n = 1, 100, 10_000, 100_000 times,
            and its scalar call in a Python loop;
  floor     F alone, called on a pre-built batch of the same sample points
            (same size and dtype): no inverter can be faster than its one
            call of F;
  fresh     F called on a new copy of that batch: the floor of any inverter
            that hands F a new array on every call, as it must when F may
            keep the array it gets (the copy's allocation, page faults and
            one write pass are what separate it from the floor);
  baseline  the same method written as a competent NumPy user would,
            vectorised over the times;
  mpmath    mpmath.invertlaplace with the method of the same name, one time
            at a time, on a few times (skipped when mpmath is missing).

Module, floor and baseline are timed in interleaved rounds (their order
rotates from round to round) and every figure is the median over the rounds.
Timing uses time.perf_counter_ns with the garbage collector disabled, after a
warm-up call.  Peak memory is measured in a separate pass, never while
timing, in two ways: tracemalloc (which sees NumPy's array data but not the
module's C++ heap) and the growth of the process's resident set (VmHWM after
resetting it through /proc/self/clear_refs, which sees both).

Run with --quick for a short run (n up to 10_000, 1_000 for DeHoog, whose
NumPy version alone would take seconds), --json PATH to keep the raw figures.
"""

import os

# The targets are per core: keep NumPy's BLAS (used by the baselines' matrix
# products) on one thread, as the module is.
for _var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

import argparse  # noqa: E402
import ctypes  # noqa: E402
import gc  # noqa: E402
import json  # noqa: E402
import math  # noqa: E402
import platform  # noqa: E402
import statistics  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402
import tracemalloc  # noqa: E402

import numpy as np  # noqa: E402

import _ivra  # noqa: E402

try:
    import mpmath
except ImportError:  # optional: the mpmath column is skipped without it
    mpmath = None

LN2 = 0.6931471805599453
PI = 3.141592653589793


# --------------------------------------------------------------------------
# Transforms with known inverses
# --------------------------------------------------------------------------

_erfc = np.frompyfunc(math.erfc, 1, 1)


class Transform:
    def __init__(self, key, label, F, exact, mp_F):
        self.key = key
        self.label = label
        self.F = F  # vectorised over a NumPy array of s (real or complex)
        self.exact = exact  # exact inverse on a float64 array of t
        self.mp_F = mp_F  # mp_F(mpmath) -> F for mpmath numbers


TRANSFORMS = [
    Transform(
        "exp",
        "1/(s+1)",
        lambda s: 1.0 / (s + 1.0),
        lambda t: np.exp(-t),
        lambda mp: (lambda s: 1 / (s + 1)),
    ),
    Transform(
        "erfc",
        "exp(-sqrt s)/s",
        lambda s: np.exp(-np.sqrt(s)) / s,
        lambda t: _erfc(0.5 / np.sqrt(t)).astype(np.float64),
        lambda mp: (lambda s: mp.exp(-mp.sqrt(s)) / s),
    ),
]


# --------------------------------------------------------------------------
# The three methods in plain NumPy, vectorised over the times
# --------------------------------------------------------------------------


def stehfest_weights(N):
    """Gaver-Stehfest weights V_1..V_N, each as the double evaluation of the
    classic sum (products left to right, terms added in increasing j)."""
    h = N // 2
    fact = [float(math.factorial(i)) for i in range(2 * N + 1)]
    weights = []
    for k in range(1, N + 1):
        total = 0.0
        for j in range((k + 1) // 2, min(k, h) + 1):
            numerator = float(j**h) * fact[2 * j]
            denominator = fact[h - j] * fact[j]
            denominator *= fact[j - 1]
            denominator *= fact[k - j]
            denominator *= fact[2 * j - k]
            total += numerator / denominator
        weights.append(total if (k + h) % 2 == 0 else -total)
    return np.array(weights)


class StehfestNumPy:
    """f(t) = (ln2/t) sum_k V_k F(k ln2/t), all times at once."""

    name = "Stehfest"
    dtype = np.float64

    def __init__(self, N=18):
        self.N = N
        self.V = stehfest_weights(N)
        self.k = np.arange(1, N + 1, dtype=np.float64)

    def points(self, t):
        a = LN2 / np.atleast_1d(np.asarray(t, dtype=np.float64))
        return a[:, None] * self.k, a  # (n, N), time-major

    def __call__(self, F, t):
        s, a = self.points(t)
        return a * (F(s) @ self.V)


class TalbotNumPy:
    """Fixed Talbot contour z(theta) = 0.5017 theta cot(0.6407 theta) - 0.6122
    + 0.2645 i theta at the N midpoint angles, scaled by N/t for each time.
    With s_k = SHIFT + (N/t) z_k, exp(t s_k) = exp(SHIFT t) exp(N z_k), so
    f(t) = exp(SHIFT t) (N/t) (h/2pi) Im(sum_k c_k F(s_k)) with the
    time-independent factor c_k = exp(N z_k) z'_k."""

    name = "Talbot"
    dtype = np.complex128

    def __init__(self, N=50, SHIFT=0.0):
        self.N = N
        self.shift = SHIFT
        h = 2.0 * PI / N
        theta = -PI + (np.arange(N) + 0.5) * h
        with np.errstate(divide="ignore", invalid="ignore"):
            sin, cos = np.sin(0.6407 * theta), np.cos(0.6407 * theta)
            cot = cos / sin
            z = (0.5017 * theta * cot - 0.6122) + 1j * (0.2645 * theta)
            dz = (0.5017 * cot - 0.5017 * 0.6407 * theta / (sin * sin)) + 0.2645j
        if N % 2:  # theta = 0 at the middle node: the limits of z and z'
            z[N // 2] = 0.5017 / 0.6407 - 0.6122
            dz[N // 2] = 0.2645j
        self.z = z
        self.c = np.exp(N * z) * dz
        self.h_over_2pi = h / (2.0 * PI)

    def points(self, t):
        r = self.N / np.atleast_1d(np.asarray(t, dtype=np.float64))
        s = r[:, None] * self.z  # (n, N), time-major
        if self.shift != 0.0:
            s += self.shift
        return s, r

    def __call__(self, F, t):
        s, r = self.points(t)
        f = (r * self.h_over_2pi) * (F(s) @ self.c).imag
        if self.shift != 0.0:
            f *= np.exp(self.shift * (self.N / r))
        return f


class DeHoogNumPy:
    """de Hoog, Knight and Stokes: F at gamma + i k pi/T (k = 0..2M) for
    T = T_FACTOR t, the quotient-difference table one column at a time (each
    column a vectorised step over all times), the continued fraction's
    convergents by the three-term recurrence and the closed-form tail.

    Arrays are index-major, shape (2M+1, n): row k holds a_k for every time,
    so each q-d step works on contiguous blocks of rows."""

    name = "DeHoog"
    dtype = np.complex128

    def __init__(self, M=40, T_FACTOR=4.0, TOL=1e-16):
        self.M = M
        self.t_factor = T_FACTOR
        self.log_tol = math.log(TOL)
        self.k_pi = np.arange(2 * M + 1) * PI

    def points(self, t):
        t = np.atleast_1d(np.asarray(t, dtype=np.float64))
        T = t * self.t_factor
        gamma = (self.log_tol * -0.5) / T
        s = np.empty((self.k_pi.size, t.size), dtype=np.complex128)
        s.real = gamma
        s.imag = self.k_pi[:, None] / T
        return s, t, T, gamma

    def __call__(self, F, t):
        M = self.M
        s, t, T, gamma = self.points(t)
        a = F(s)
        a[0] *= 0.5

        # Quotient-difference table, column by column: in column r, q holds
        # q(i, r) for i = 0..2M-2r+1 and e holds e(i, r) for i = 0..2M-2r.
        d = np.empty((2 * M + 1, t.size), dtype=np.complex128)
        d[0] = a[0]
        q = a[1:] / a[:-1]
        e = None
        for r in range(1, M + 1):
            e_new = q[1:] - q[:-1]
            if e is not None:
                e_new += e[1 : q.shape[0]]
            d[2 * r - 1] = -q[0]
            d[2 * r] = -e_new[0]
            if r < M:
                q = q[1:-1] * e_new[1:]
                q /= e_new[:-1]
            e = e_new

        # Convergents A_n/B_n of d_0/(1 + d_1 z/(1 + d_2 z/(1 + ...))).
        z = np.exp(1j * (t * PI / T))
        A2, A1 = np.zeros(t.size, dtype=np.complex128), d[0].copy()
        B2, B1 = np.ones(t.size, dtype=np.complex128), np.ones(t.size, dtype=np.complex128)
        for n in range(1, 2 * M):
            w = z * d[n]
            A2, A1 = A1, A1 + w * A2
            B2, B1 = B1, B1 + w * B2
        # Tail: the last step uses the remainder estimate R instead of z d_2M.
        h = 0.5 * (1.0 + z * (d[2 * M - 1] - d[2 * M]))
        R = -h * (1.0 - np.sqrt(1.0 + z * d[2 * M] / (h * h)))
        A = A1 + R * A2
        B = B1 + R * B2
        return (np.exp(gamma * t) / T) * (A / B).real


METHODS = [
    ("Stehfest", _ivra.Stehfest, StehfestNumPy, "stehfest"),
    ("Talbot", _ivra.Talbot, TalbotNumPy, "talbot"),
    ("DeHoog", _ivra.DeHoog, DeHoogNumPy, "dehoog"),
]


# --------------------------------------------------------------------------
# Measurement
# --------------------------------------------------------------------------


class Mode:
    def __init__(self, name, sizes, scalar_calls, rounds, min_rounds, target_ns, case_budget_ns,
                 mp_times, mp_repeats, size_caps=None):
        self.name = name
        self.sizes = sizes  # array sizes n
        self.size_caps = size_caps or {}  # largest n per method, where smaller
        self.scalar_calls = scalar_calls  # scalar calls per timed loop
        self.rounds = rounds  # rounds per case, at most
        self.min_rounds = min_rounds  # rounds per case, at least
        self.target_ns = target_ns  # aim of one timed measurement
        self.case_budget_ns = case_budget_ns  # fewer rounds for costly cases
        self.mp_times = mp_times  # times given to mpmath
        self.mp_repeats = mp_repeats

    def sizes_for(self, method):
        cap = self.size_caps.get(method)
        if cap is None:
            return list(self.sizes)
        return sorted({min(n, cap) for n in self.sizes})


MODES = {
    "full": Mode("full", [1, 100, 10_000, 100_000], 100, 9, 5, 20_000_000, 4_000_000_000,
                 [0.5, 1.0, 2.0, 5.0], 2),
    # de Hoog's NumPy version costs ~0.1 ms per time: --quick stops it at 1000.
    "quick": Mode("quick", [1, 100, 10_000], 20, 5, 3, 4_000_000, 400_000_000, [1.0], 1,
                  {"DeHoog": 1000}),
    "smoke": Mode("smoke", [1, 10], 2, 1, 1, 0, 0, [], 0),
}


def times_for(n):
    return np.array([1.0]) if n == 1 else np.linspace(0.5, 10.0, n)


def time_once(fn, number):
    start = time.perf_counter_ns()
    for _ in range(number):
        fn()
    return time.perf_counter_ns() - start


def time_both(fn, number):
    """Elapsed (perf_counter) and this thread's CPU time of number calls."""
    cpu = time.thread_time_ns()
    start = time.perf_counter_ns()
    for _ in range(number):
        fn()
    elapsed = time.perf_counter_ns() - start
    return elapsed, time.thread_time_ns() - cpu


def calibrate(fn, target_ns):
    """Warm fn up; return how many calls make one measurement and an
    estimate of one call's time.  A call that alone reaches the target is
    made only once here."""
    once = max(time_once(fn, 1), 1)
    if target_ns > 0 and once < target_ns:
        once = max(time_once(fn, 1), 1)  # the first call was the warm-up
    if target_ns <= 0 or once >= target_ns:
        return 1, once
    number = min(1_000_000, max(1, round(target_ns / once)))
    return number, once * number


def measure_case(fns, units, mode):
    """Time the named functions in interleaved rounds whose order rotates.

    fns: {label: fn}; units: time points per fn() call.  Returns
    {label: [ns per time point, one per round]} by the elapsed-time clock,
    the same by this thread's CPU time, and the number of rounds."""
    labels = list(fns)
    gc.collect()
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        numbers, one_round = {}, 0
        for label in labels:
            numbers[label], cost = calibrate(fns[label], mode.target_ns)
            one_round += cost
        rounds = mode.rounds
        if mode.case_budget_ns and one_round * rounds > mode.case_budget_ns:
            rounds = max(mode.min_rounds, mode.case_budget_ns // one_round)
        samples = {label: [] for label in labels}
        cpu_samples = {label: [] for label in labels}
        for r in range(rounds):
            for i in range(len(labels)):
                label = labels[(i + r) % len(labels)]
                elapsed, cpu = time_both(fns[label], numbers[label])
                samples[label].append(elapsed / (numbers[label] * units))
                cpu_samples[label].append(cpu / (numbers[label] * units))
    finally:
        if was_enabled:
            gc.enable()
    return samples, cpu_samples, rounds


def scalar_loop(call, F, ts):
    def run():
        for t in ts:
            call(F, t)
    return run


def fresh_loop(F, batch, count):
    calls = range(count)

    def run():
        for _ in calls:
            F(batch.copy())
    return run


def repeat_loop(F, batch, count):
    calls = range(count)

    def run():
        for _ in calls:
            F(batch)
    return run


# --- peak memory -----------------------------------------------------------


def _libc_malloc_trim():
    try:
        libc = ctypes.CDLL("libc.so.6")
        trim = libc.malloc_trim
        trim.argtypes = [ctypes.c_size_t]
        return lambda: trim(0)
    except (OSError, AttributeError):
        return None


_malloc_trim = _libc_malloc_trim()


def _status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def rss_peak_available():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        _status_kib("VmHWM")
        return True
    except (OSError, KeyError):
        return False


def tracemalloc_peak(fn):
    """Bytes that tracemalloc sees allocated at the peak of fn(), above what
    was allocated before it."""
    gc.collect()
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        before = tracemalloc.get_traced_memory()[0]
        result = fn()
        peak = tracemalloc.get_traced_memory()[1] - before
        del result
    finally:
        tracemalloc.stop()
    return peak


def rss_peak(fn):
    """Growth of the resident set at the peak of fn(): free heap memory is
    returned to the system first, so every buffer fn touches must come in as
    new pages, the module's C++ heap included."""
    gc.collect()
    if _malloc_trim is not None:
        _malloc_trim()
    before = _status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets VmHWM to the current resident set
    result = fn()
    peak = _status_kib("VmHWM") - before
    del result
    return peak * 1024


# --- mpmath ------------------------------------------------------------------


def measure_mpmath(method, transform, mode, clock="wall"):
    if mode.mp_repeats == 0 or not mode.mp_times:
        return None
    F = transform.mp_F(mpmath)
    mpmath.invertlaplace(F, mode.mp_times[0], method=method)  # warm-up
    per_time, cpu_per_time, errors = [], [], []
    exact = transform.exact(np.array(mode.mp_times))
    for _ in range(mode.mp_repeats):
        for t, ref in zip(mode.mp_times, exact):
            cpu = time.thread_time_ns()
            start = time.perf_counter_ns()
            value = mpmath.invertlaplace(F, t, method=method)
            per_time.append(time.perf_counter_ns() - start)
            cpu_per_time.append(time.thread_time_ns() - cpu)
            errors.append(abs(float(value) - float(ref)))
    samples = cpu_per_time if clock == "cpu" else per_time
    return {
        "times": list(mode.mp_times),
        "samples_ns": per_time,
        "cpu_samples_ns": cpu_per_time,
        "us_per_time": statistics.median(samples) / 1e3,
        "err": max(errors),
    }


# --------------------------------------------------------------------------
# The run
# --------------------------------------------------------------------------


def run_benchmark(mode, methods, use_mpmath, log, clock="wall"):
    results = {"cases": [], "accuracy": [], "memory": [], "mpmath": []}
    has_rss = rss_peak_available()
    for name, make_module, make_baseline, mp_method in methods:
        module = make_module()
        baseline = make_baseline()
        sizes = mode.sizes_for(name)
        largest = max(sizes)
        for tr in TRANSFORMS:
            F = tr.F
            began = time.perf_counter()
            # Correctness first, outside any timing.
            t = times_for(largest)
            exact = tr.exact(t)
            got = module(F, t)
            ref = baseline(F, t)
            results["accuracy"].append({
                "method": name, "transform": tr.label, "n": largest,
                "module_err": float(np.max(np.abs(got - exact))),
                "baseline_err": float(np.max(np.abs(ref - exact))),
                "baseline_vs_module": float(np.max(np.abs(ref - got))),
            })
            del got, ref

            mp = None
            if use_mpmath:
                mp = measure_mpmath(mp_method, tr, mode, clock)
                if mp is not None:
                    results["mpmath"].append({"method": name, "transform": tr.label, **mp})

            for n in sizes + ["scalar"]:
                if n == "scalar":
                    ts = [float(x) for x in np.linspace(0.5, 10.0, mode.scalar_calls)]
                    batch = np.ascontiguousarray(baseline.points(1.0)[0].ravel())
                    fns = {
                        "module": scalar_loop(module, F, ts),
                        "floor": repeat_loop(F, batch, len(ts)),
                        "fresh": fresh_loop(F, batch, len(ts)),
                        "baseline": scalar_loop(baseline, F, ts),
                    }
                    units = len(ts)
                else:
                    t = times_for(n)
                    batch = np.ascontiguousarray(baseline.points(t)[0].ravel())
                    fns = {
                        "module": lambda t=t: module(F, t),
                        "floor": lambda b=batch: F(b),
                        "fresh": lambda b=batch: F(b.copy()),
                        "baseline": lambda t=t: baseline(F, t),
                    }
                    units = n
                wall, cpu, rounds = measure_case(fns, units, mode)
                samples = cpu if clock == "cpu" else wall
                med = {k: statistics.median(v) / 1e3 for k, v in samples.items()}  # µs
                entry = {
                    "method": name, "transform": tr.label,
                    "case": "scalar" if n == "scalar" else f"n={n}",
                    "n": None if n == "scalar" else n,
                    "batch_points": int(batch.size),
                    "rounds": rounds,
                    "module_us": med["module"], "floor_us": med["floor"],
                    "fresh_us": med["fresh"],
                    "call_over_fresh": med["module"] / med["fresh"],
                    "baseline_us": med["baseline"],
                    "own_us": med["module"] - med["floor"],
                    "call_over_floor": med["module"] / med["floor"],
                    "baseline_over_module": med["baseline"] / med["module"],
                    "mpmath_us": mp["us_per_time"] if mp else None,
                    "mpmath_over_module": mp["us_per_time"] / med["module"] if mp else None,
                    "cpu_share": statistics.median(
                        c / w for k in wall for w, c in zip(wall[k], cpu[k]) if w > 0),
                    "samples_ns": wall,
                    "cpu_samples_ns": cpu,
                }
                results["cases"].append(entry)
                del fns, batch

            # Peak memory of the largest array call, in a pass of its own
            # (the timing above has already warmed every path up).
            t = times_for(largest)
            batch = np.ascontiguousarray(baseline.points(t)[0].ravel())
            fns = {
                "module": lambda: module(F, t),
                "floor": lambda: F(batch.copy()),  # the batch F receives, then F
                "baseline": lambda: baseline(F, t),
            }
            memory = {
                "method": name, "transform": tr.label, "n": largest,
                "batch_bytes": int(batch.nbytes),
                "tracemalloc": {k: tracemalloc_peak(fn) for k, fn in fns.items()},
                "rss": {k: rss_peak(fn) for k, fn in fns.items()} if has_rss else None,
            }
            results["memory"].append(memory)
            del fns, batch
            log(f"  {name:<9} {tr.label:<15} {time.perf_counter() - began:6.1f} s")
    return results


# --------------------------------------------------------------------------
# Targets
# --------------------------------------------------------------------------


def evaluate_targets(results):
    targets = []

    def add(what, method, transform, case, value, limit, ok, shown):
        targets.append({
            "target": what, "method": method, "transform": transform, "case": case,
            "value": value, "limit": limit,
            "status": "SKIP" if ok is None else ("PASS" if ok else "MISS"),
            "shown": shown,
        })

    cases = results["cases"]
    for c in cases:
        if c["n"] is not None and c["n"] >= 10_000 and c["method"] in ("Stehfest", "Talbot") \
                and c["transform"] == "1/(s+1)":
            v = c["call_over_floor"]
            add("call <= 1.25 x floor", c["method"], c["transform"], c["case"], v, 1.25,
                v <= 1.25, f"call/floor {v:.2f} (call/fresh {c['call_over_fresh']:.2f})")
    for c in cases:
        if c["method"] == "DeHoog" and c["n"] is not None and c["n"] >= 100:
            v = c["own_us"]
            add("own cost <= 3 us/time", c["method"], c["transform"], c["case"], v, 3.0,
                v <= 3.0, f"own {v:.2f} us/time")
    for c in cases:
        if c["method"] == "DeHoog" and c["n"] is not None and c["n"] >= 100:
            v = c["baseline_over_module"]
            add(">= 5 x faster than NumPy", c["method"], c["transform"], c["case"], v, 5.0,
                v >= 5.0, f"NumPy/module {v:.1f}x")
    for c in cases:
        if c["n"] is None:
            limit = 4.0 if c["method"] == "DeHoog" else 1.0
            v = c["own_us"]
            add(f"scalar own cost <= {limit:g} us", c["method"], c["transform"], c["case"], v,
                limit, v <= limit, f"own {v:.2f} us/call")
    for m in results["memory"]:
        # Below ~1 MiB the figures are page- and allocator-sized noise.
        if m["batch_bytes"] < 2**20:
            add("peak <= floor + 10%", m["method"], m["transform"], f"n={m['n']}", None, 1.10,
                None, "batch too small to measure")
            continue
        tm = m["tracemalloc"]
        v_tm = tm["module"] / tm["floor"]
        ok = v_tm <= 1.10
        shown = f"tracemalloc {v_tm:.2f}x floor"
        v = v_tm
        if m["rss"] is not None:
            v_rss = m["rss"]["module"] / max(m["rss"]["floor"], 1)
            ok = ok and v_rss <= 1.10
            shown += f", resident {v_rss:.2f}x floor"
            v = max(v_tm, v_rss)
        add("peak <= floor + 10%", m["method"], m["transform"], f"n={m['n']}", v, 1.10, ok,
            shown)
    # Against mpmath at n = 100 (or the largest n of a run without it).
    for key in dict.fromkeys((c["method"], c["transform"]) for c in cases):
        arrays = [c for c in cases if (c["method"], c["transform"]) == key and c["n"]]
        if not arrays:
            continue
        c = next((c for c in arrays if c["n"] == 100), max(arrays, key=lambda c: c["n"]))
        v = c["mpmath_over_module"]
        add(">= 1000 x faster than mpmath", c["method"], c["transform"], c["case"], v,
            1000.0, None if v is None else v >= 1000.0,
            "mpmath not measured" if v is None else f"mpmath/module {v:.0f}x")
    return targets


# --------------------------------------------------------------------------
# Report
# --------------------------------------------------------------------------


def _f(x, width=9, digits=4):
    if x is None:
        return f"{'-':>{width}}"
    return f"{x:>{width}.{digits}g}"


def _mb(nbytes):
    return f"{nbytes / 2**20:8.1f}"


def format_report(results, meta):
    out = []
    out.append(f"_ivra benchmark ({meta['mode']}): {meta['module_file']}")
    out.append(f"python {meta['python']}, numpy {meta['numpy']}, mpmath {meta['mpmath']}, "
               f"{meta['cpus']} cpus, load average {meta['load_before']}")
    clock = "elapsed time" if meta["clock"] == "wall" else "thread CPU time"
    out.append(f"µs per time point (scalar: per call) by {clock}, medians of interleaved "
               "rounds; own = module - floor; fresh = F on a new copy of the batch")
    out.append(f"the timed code had a CPU for {100 * meta['cpu_share']:.0f}% of the elapsed time "
               "(median; well below 100% means other load inflated the figures)")
    header = (f"{'case':<10}{'module':>9}{'floor':>9}{'own':>9}{'call/flr':>9}{'fresh':>9}"
              f"{'NumPy':>10}{'NumPy/mod':>10}{'mpmath':>10}{'mp/mod':>9}{'rounds':>7}")
    key = None
    for c in results["cases"]:
        if (c["method"], c["transform"]) != key:
            key = (c["method"], c["transform"])
            out.append("")
            out.append(f"{c['method']}  F(s) = {c['transform']}")
            out.append(header)
        out.append(f"{c['case']:<10}{_f(c['module_us'])}{_f(c['floor_us'])}{_f(c['own_us'])}"
                   f"{_f(c['call_over_floor'], 9, 3)}{_f(c['fresh_us'])}{_f(c['baseline_us'], 10)}"
                   f"{_f(c['baseline_over_module'], 10, 3)}{_f(c['mpmath_us'], 10)}"
                   f"{_f(c['mpmath_over_module'], 9, 3)}{c['rounds']:>7}")

    out.append("")
    out.append("accuracy: max |f - exact| over the largest array call's times in [0.5, 10]")
    out.append(f"{'method':<10}{'F(s)':<16}{'module':>10}{'NumPy':>10}{'NumPy-mod':>11}"
               f"{'mpmath':>10}")
    mp_err = {(m["method"], m["transform"]): m["err"] for m in results["mpmath"]}
    for a in results["accuracy"]:
        out.append(f"{a['method']:<10}{a['transform']:<16}{a['module_err']:>10.2e}"
                   f"{a['baseline_err']:>10.2e}{a['baseline_vs_module']:>11.2e}"
                   f"{_f(mp_err.get((a['method'], a['transform'])), 10, 3)}")

    out.append("")
    out.append("peak memory of the largest array call, MiB above what was live before "
               "(floor = F's argument + F)")
    out.append(f"{'method':<10}{'F(s)':<16}{'n':>7}{'batch':>8}   "
               f"{'tracemalloc: module':>20}{'floor':>8}{'NumPy':>8}   "
               f"{'resident: module':>17}{'floor':>8}{'NumPy':>8}")
    for m in results["memory"]:
        tm, rss = m["tracemalloc"], m["rss"]
        line = (f"{m['method']:<10}{m['transform']:<16}{m['n']:>7}{_mb(m['batch_bytes'])}   "
                f"{_mb(tm['module']):>20}{_mb(tm['floor'])}{_mb(tm['baseline'])}   ")
        if rss is None:
            line += f"{'unavailable':>17}"
        else:
            line += f"{_mb(rss['module']):>17}{_mb(rss['floor'])}{_mb(rss['baseline'])}"
        out.append(line)
    if not results["mpmath"]:
        out.append("")
        out.append(f"mpmath: {meta['mpmath_note']}")

    out.append("")
    out.append("targets")
    if meta["clock"] == "wall" and meta["cpu_share"] < 0.9:
        out.append("note: other load took the CPU during this run, so these verdicts are not "
                   "conclusive; rerun on a quiet machine or with --clock cpu")
    for t in results["targets"]:
        out.append(f"  {t['status']:<5}{t['target']:<30}{t['method']:<10}{t['transform']:<16}"
                   f"{t['case']:<9}{t['shown']}")
    out.append(f"load average after: {meta['load_after']}; wall time {meta['wall_s']:.1f} s")
    return "\n".join(out)


# --------------------------------------------------------------------------
# Entry point
# --------------------------------------------------------------------------


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="smaller sizes and fewer rounds (well under 15 s)")
    parser.add_argument("--methods", default="Stehfest,Talbot,DeHoog",
                        help="comma-separated subset of Stehfest,Talbot,DeHoog")
    parser.add_argument("--json", metavar="PATH", help="write the raw figures to PATH")
    parser.add_argument("--no-mpmath", action="store_true", help="leave mpmath out")
    parser.add_argument("--clock", choices=("wall", "cpu"), default="wall",
                        help="report elapsed time (perf_counter, the default) or this "
                             "thread's CPU time, steadier when other work shares the machine")
    # Tiny sizes, one round, no mpmath: for the test that keeps this script working.
    parser.add_argument("--smoke", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    wanted = [m.strip().lower() for m in args.methods.split(",") if m.strip()]
    known = {m[0].lower(): m for m in METHODS}
    unknown = [m for m in wanted if m not in known]
    if unknown or not wanted:
        parser.error(f"--methods: choose from {', '.join(m[0] for m in METHODS)}")
    args.method_list = [m for m in METHODS if m[0].lower() in wanted]
    return args


def main(argv=None, out=None):
    out = out or sys.stdout
    args = parse_args(argv)
    mode = MODES["smoke" if args.smoke else "quick" if args.quick else "full"]
    use_mpmath = mpmath is not None and not args.no_mpmath and not args.smoke
    if mpmath is None:
        mp_note = "not installed, skipped (pip install mpmath, or the 'bench' extra)"
    elif not use_mpmath:
        mp_note = "left out"
    else:
        mp_note = f"{len(mode.mp_times)} time(s) x {mode.mp_repeats} repeat(s) per method"

    def log(message):
        print(message, file=sys.stderr, flush=True)

    start = time.perf_counter()
    load_before = os.getloadavg()
    results = run_benchmark(mode, args.method_list, use_mpmath, log, args.clock)
    results["targets"] = evaluate_targets(results)
    meta = {
        "mode": mode.name,
        "module_file": getattr(_ivra, "__file__", "?"),
        "python": platform.python_version(),
        "numpy": np.__version__,
        "mpmath": mpmath.__version__ if mpmath is not None else "missing",
        "mpmath_note": mp_note,
        "cpus": os.cpu_count(),
        "clock": args.clock,
        "cpu_share": statistics.median(c["cpu_share"] for c in results["cases"]),
        "load_before": " ".join(f"{x:.2f}" for x in load_before),
        "load_after": " ".join(f"{x:.2f}" for x in os.getloadavg()),
        "sizes": mode.sizes,
        "scalar_calls": mode.scalar_calls,
        "wall_s": time.perf_counter() - start,
    }
    results["meta"] = meta
    print(format_report(results, meta), file=out, flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    return results


if __name__ == "__main__":
    main()
