"""The speed benchmark (benchmarks/bench.py) keeps working: a tiny run
completes and reports every method, and the NumPy versions of the methods
that it times against the module compute the same inverses."""

import ctypes
import importlib.util
import io
import json
from pathlib import Path

import numpy as np
import pytest

import _ivra

BENCH_PATH = Path(__file__).resolve().parents[1] / "benchmarks" / "bench.py"
METHODS = {"Stehfest", "Talbot", "DeHoog"}


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("ivra_bench", BENCH_PATH)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def smoke(bench, tmp_path_factory):
    """One tiny run (n = 1 and 10, one round, no mpmath): its printed report
    and the figures it wrote with --json."""
    path = tmp_path_factory.mktemp("bench") / "figures.json"
    printed = io.StringIO()
    bench.main(["--smoke", "--json", str(path)], out=printed)
    return printed.getvalue(), json.loads(path.read_text())


def test_smoke_run_times_every_method_transform_and_case(bench, smoke):
    _, figures = smoke
    transforms = {tr.label for tr in bench.TRANSFORMS}
    seen = {(c["method"], c["transform"], c["case"]) for c in figures["cases"]}
    expected = {(m, tr, case) for m in METHODS for tr in transforms
                for case in ("n=1", "n=10", "scalar")}
    assert seen == expected
    for c in figures["cases"]:
        for key in ("module_us", "floor_us", "fresh_us", "baseline_us"):
            assert np.isfinite(c[key]) and c[key] > 0, (c["method"], c["case"], key)
        assert c["own_us"] == pytest.approx(c["module_us"] - c["floor_us"])


def test_smoke_report_prints_every_method_and_a_verdict_per_target(smoke):
    printed, figures = smoke
    for method in METHODS:
        assert f"{method}  F(s) = 1/(s+1)" in printed
        assert f"{method}  F(s) = exp(-sqrt s)/s" in printed
    assert "\ntargets\n" in printed
    section = printed.split("\ntargets\n")[1].splitlines()
    verdicts = [line.split()[0] for line in section if line.startswith("  ")]
    assert len(verdicts) == len(figures["targets"]) > 0
    assert verdicts == [t["status"] for t in figures["targets"]]
    assert set(verdicts) <= {"PASS", "MISS", "SKIP"}
    assert {t["method"] for t in figures["targets"]} == METHODS


def test_smoke_run_leaves_mpmath_out_and_skips_its_target(smoke):
    _, figures = smoke
    assert figures["mpmath"] == []
    mp_targets = [t for t in figures["targets"] if "mpmath" in t["target"]]
    assert mp_targets and all(t["status"] == "SKIP" for t in mp_targets)


def test_numpy_versions_in_the_run_agree_with_the_module_and_the_exact_inverse(smoke):
    _, figures = smoke
    assert {a["method"] for a in figures["accuracy"]} == METHODS
    for a in figures["accuracy"]:
        if a["method"] == "Stehfest":
            # N = 18 weights reach 8e10: the weighted sum's rounding (~1e-6)
            # depends on the order of summation, and the method's own error
            # for these transforms is of the same size.
            assert a["baseline_vs_module"] < 1e-4
            assert a["baseline_err"] < 1e-4
        else:
            assert a["baseline_vs_module"] < 1e-8
            assert a["baseline_err"] < 1e-8


def test_peak_memory_figures_cover_every_method_and_include_the_argument_batch(smoke):
    _, figures = smoke
    assert {m["method"] for m in figures["memory"]} == METHODS
    for m in figures["memory"]:
        # The floor pass allocates the batch F receives, then runs F on it.
        assert m["tracemalloc"]["floor"] >= m["batch_bytes"] > 0


def test_methods_option_runs_only_the_named_methods(bench):
    figures = bench.main(["--smoke", "--methods", "talbot"], out=io.StringIO())
    assert {c["method"] for c in figures["cases"]} == {"Talbot"}
    assert {a["method"] for a in figures["accuracy"]} == {"Talbot"}


def test_methods_option_refuses_an_unknown_method(bench):
    with pytest.raises(SystemExit):
        bench.parse_args(["--methods", "Talbot,Euler"])


def test_stehfest_weights_reproduce_the_n18_row(bench):
    V = bench.stehfest_weights(18)
    assert V[0] == 4.96031746031746e-05
    assert V[1] == -0.6095734126984128
    assert V[12] == 78730068328.22083
    assert V[17] == -467172226.56696427
    assert list(bench.stehfest_weights(4)) == [-2.0, 26.0, -48.0, 24.0]


@pytest.mark.parametrize(
    "module, numpy_version, tolerance",
    [
        (_ivra.Stehfest(N=10), ("StehfestNumPy", {"N": 10}), 1e-9),
        (_ivra.Talbot(N=9, SHIFT=0.5), ("TalbotNumPy", {"N": 9, "SHIFT": 0.5}), 1e-10),
        (_ivra.DeHoog(M=10, T_FACTOR=2.0, TOL=1e-12),
         ("DeHoogNumPy", {"M": 10, "T_FACTOR": 2.0, "TOL": 1e-12}), 1e-10),
    ],
    ids=["Stehfest-N10", "Talbot-odd-N-shifted", "DeHoog-M10"],
)
def test_numpy_versions_follow_the_module_at_other_parameters(bench, module, numpy_version,
                                                              tolerance):
    cls, params = numpy_version
    baseline = getattr(bench, cls)(**params)
    t = np.linspace(0.5, 10.0, 25)
    for tr in bench.TRANSFORMS:
        np.testing.assert_allclose(baseline(tr.F, t), module(tr.F, t), rtol=0, atol=tolerance)


def test_resident_peak_sees_memory_that_tracemalloc_cannot(bench):
    if not bench.rss_peak_available():
        pytest.skip("no /proc/self/clear_refs here")
    try:
        libc = ctypes.CDLL("libc.so.6")
    except OSError:
        pytest.skip("not glibc")
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    libc.free.argtypes = [ctypes.c_void_p]
    size = 16 * 2**20

    def c_heap_buffer():
        p = libc.malloc(size)
        ctypes.memset(p, 1, size)
        libc.free(p)

    assert bench.rss_peak(c_heap_buffer) >= 0.9 * size
    assert bench.tracemalloc_peak(c_heap_buffer) < 2**20
    assert bench.tracemalloc_peak(lambda: np.ones(size // 8)) >= size
