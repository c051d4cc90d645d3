"""Shared fixtures for the _ivra tests."""

import numpy as np
import pytest


class RecordingFs:
    """A transform that records every call.

    ``calls`` keeps the argument arrays exactly as received (the objects
    themselves), ``snapshots`` a copy of each taken inside the call, so a test
    can tell what Fs was given from what happened to the array afterwards.
    ``values`` maps the argument to what Fs returns.
    """

    def __init__(self, values=np.reciprocal):
        self.values = values
        self.calls = []
        self.snapshots = []

    def __call__(self, s):
        self.calls.append(s)
        self.snapshots.append(np.array(s, copy=True))
        return self.values(s)

    @property
    def count(self):
        return len(self.calls)

    @property
    def argument(self):
        """The argument of the only call so far."""
        assert self.count == 1, f"Fs was called {self.count} times, expected once"
        return self.calls[0]


@pytest.fixture
def recording_fs():
    """Factory: ``recording_fs(values)`` gives a new RecordingFs (1/s by default)."""
    return RecordingFs


@pytest.fixture
def fs_1_over_s(recording_fs):
    """A recording F(s) = 1/s, the transform of f(t) = 1."""
    return recording_fs()
