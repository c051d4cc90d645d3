"""pytest plugin loaded by scripts/sanitize.sh (-p asan_pytest).

Under AddressSanitizer a process cannot limit its address space: ASan's
shadow memory takes terabytes of it, and every later mapping would fail.
Tests that lower RLIMIT_AS, in the test process or in a child interpreter
they start, are skipped here.  So are the tests that run mypy in a child
interpreter: mypy reads the package's Python and stubs and never loads the
sanitized extension, so it checks nothing of it here, and under the
preloaded ASan runtime and PYTHONMALLOC=malloc it runs some five times
slower (with NumPy 2.6's stubs, 25 minutes of the run); the ordinary suite
runs them.  Everything else runs unchanged.
"""

import resource
import subprocess

import pytest

REASON = "limits the address space, which AddressSanitizer cannot run under"
MYPY = "runs mypy, which never loads the sanitized extension"

_setrlimit = resource.setrlimit
_popen_init = subprocess.Popen.__init__


def _guarded_setrlimit(which, limits):
    if which == resource.RLIMIT_AS and limits[0] != resource.RLIM_INFINITY:
        pytest.skip(REASON)
    return _setrlimit(which, limits)


def _guarded_popen_init(self, args, *rest, **kwargs):
    text = " ".join(map(str, args)) if isinstance(args, (list, tuple)) else str(args)
    if "RLIMIT_AS" in text:
        pytest.skip(REASON + " (in a child interpreter)")
    if isinstance(args, (list, tuple)) and any(
        str(a) == "-m" and str(b) == "mypy" for a, b in zip(args, args[1:])
    ):
        pytest.skip(MYPY)
    _popen_init(self, args, *rest, **kwargs)


resource.setrlimit = _guarded_setrlimit
subprocess.Popen.__init__ = _guarded_popen_init
