"""The random stress script (benchmarks/invert_random.py) keeps working, and
its closed forms are the inverses of its transforms: a wrong sign or
factor there would count every case as a miss of ivra."""

import importlib.util
import io
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest

import ivra

SCRIPT = Path(__file__).resolve().parents[1] / "benchmarks" / "invert_random.py"


@pytest.fixture(scope="module")
def script():
    spec = importlib.util.spec_from_file_location("invert_random", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    sys.modules[spec.name] = module
    spec.loader.exec_module(module)
    return module


def test_closed_forms_invert_the_transforms(script) -> None:
    """Most drawn pairs agree with de Hoog's range to 1e-6 max|f|: de Hoog
    serves such F (poles and a power of s) unless a pole lies near the
    imaginary axis beyond its band."""
    rng = np.random.default_rng(7)
    errors = []
    while len(errors) < 12:
        case = script.draw(rng)
        if case is None:
            continue
        F, f = script.transform(case)
        t = np.geomspace(case["lo"], min(case["hi"], 10 * case["lo"]), 9)
        with np.errstate(all="ignore"), warnings.catch_warnings():
            warnings.simplefilter("ignore", ivra.AccuracyWarning)
            res = ivra.invert(F, t, rtol=1e-9, sigma=case["sigma"], method="dehoog")
        exact = f(t)
        errors.append(float(np.max(np.abs(res.f - exact)) / np.max(np.abs(exact))))
    assert np.median(errors) <= 1e-6


def test_a_small_run_reports_its_cases(script) -> None:
    printed = io.StringIO()
    summary = script.main(["--seed", "3", "--cases", "6"], out=printed)
    assert summary["cases"] > 0 and summary["samples"] > 0
    assert f"{summary['cases']} (transform, rtol) cases" in printed.getvalue()
