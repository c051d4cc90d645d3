"""Helpers for the reliability tests (leaks, hostile inputs, threads).

Not a test module: imported by test_leaks.py, test_hostile.py and
test_threads.py.
"""

import contextlib
import math
import resource
import struct

import numpy as np
import pytest


def sanitized():
    """True when this interpreter runs with the AddressSanitizer runtime loaded.

    Under ASan freed memory sits in a quarantine, so the resident size says
    nothing about leaks, and the address space cannot be limited.
    """
    try:
        with open("/proc/self/maps") as maps:
            return any("libasan" in line for line in maps)
    except OSError:
        return False


SANITIZED = sanitized()

needs_plain_memory = pytest.mark.skipif(
    SANITIZED, reason="the resident size says nothing about leaks under AddressSanitizer"
)


def resident_bytes():
    """The process's current resident set size."""
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize()


def _address_space_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[0]) * resource.getpagesize()


@contextlib.contextmanager
def memory_cap(headroom):
    """Makes requests for more than about `headroom` bytes fail at once, as on
    a machine without the memory, instead of being granted and touched.

    The address space is limited to `headroom` more than the process maps
    (only the soft limit, so that it can be put back).  Under ASan, whose
    shadow memory takes terabytes of address space, that is impossible and
    the test is skipped.  (ASan's allocation cap is no substitute: its
    operator new reports running out of memory instead of throwing.)
    """
    if SANITIZED:
        pytest.skip("the address space cannot be limited under AddressSanitizer")
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    limit = _address_space_bytes() + headroom
    if hard != resource.RLIM_INFINITY:
        limit = min(limit, hard)
    resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))


def same_bits(a, b):
    """Equal as IEEE doubles, bit for bit, with every NaN equal to every NaN."""
    a = float(a)
    b = float(b)
    if math.isnan(a) and math.isnan(b):
        return True
    return struct.pack("<d", a) == struct.pack("<d", b)


def same_bits_array(a, b):
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    if a.shape != b.shape:
        return False
    nan = np.isnan(a) & np.isnan(b)
    return bool(np.all(nan | (a.view(np.uint64) == b.view(np.uint64))))


def parameters(obj):
    """The parameter values of an inverter instance, as a dict."""
    names = {"Stehfest": ("N",), "Talbot": ("N", "SHIFT"), "DeHoog": ("M", "T_FACTOR", "TOL")}
    return {name: getattr(obj, name) for name in names[type(obj).__name__]}


def same_parameters(a, b):
    """Parameter dicts equal, NaN equal to NaN."""
    return a.keys() == b.keys() and all(
        a[k] == b[k] or (isinstance(a[k], float) and math.isnan(a[k]) and math.isnan(b[k]))
        for k in a
    )
