"""Generate the type stub of the importable `_ivra` module.

    python scripts/make_stubs.py             # rewrite stubs/_ivra.pyi
    python scripts/make_stubs.py --check     # exit 1 if stubs/_ivra.pyi is stale
    python scripts/make_stubs.py -o FILE     # write elsewhere

pybind11-stubgen renders the module as pybind11 describes it. Three of those
descriptions are wider than what the module accepts, so that a type checker
would let real mistakes through; this script narrows them, taking every
fact it needs from the module itself rather than from a list kept by hand:

* the array form of `t` is NumPy's `ArrayLike`, which admits strings; it
  becomes real arrays or sequences of numbers, so that a string for `t`
  is flagged;
* `Fs` is a bare `Callable`; it becomes a callable taking the array that
  each class really passes (found by calling each class once with a probe
  transform) and returning anything NumPy can turn into an array;
* the keyword constructor is `**kwargs`; it becomes keyword-only parameters
  named after the class's properties, with their current defaults, so that
  a misspelt option is flagged.

It also lists the array form of `__call__` before the scalar form. The
module tries the scalar form first, but NumPy's own stubs give every ndarray
a `__float__`, so in that order a type checker would match each array to the
scalar form and type its result as a float. Swapped, arrays and sequences
meet the array form first and numbers fall through to the scalar form. This
is the module's own choice except for two corners that types cannot express:
a 0-d array, and a one-element array of a dtype other than float64, which the
module hands to the scalar form. Since the two forms then overlap (an
ndarray fits both), the array form carries an ignore comment for mypy's
overload-overlap check, which matters when the stub is read as a source file
(from MYPYPATH) rather than as an installed package.

Every substitution must match exactly where it is expected, so that a change
in pybind11's rendering stops this script instead of passing silently.
"""

from __future__ import annotations

import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

import _ivra

ROOT = Path(__file__).resolve().parent.parent
SHIPPED = ROOT / "stubs" / "_ivra.pyi"
CLASSES = ("Stehfest", "Talbot", "DeHoog")

HEADER = "# Generated from the built module by scripts/make_stubs.py; do not edit.\n"
ARRAY_T = "t: typing.Annotated[numpy.typing.ArrayLike, numpy.float64]"
TIMES_ALIAS = (
    "_Times: typing.TypeAlias = numpy.ndarray[typing.Any, numpy.dtype["
    "numpy.bool_ | numpy.integer[typing.Any] | numpy.floating[typing.Any]]]"
    " | collections.abc.Sequence[typing.SupportsFloat | typing.SupportsIndex]\n"
)
KWARGS_INIT = "    def __init__(self, **kwargs) -> None:\n"
BARE_FS = "Fs: collections.abc.Callable,"
CALL_OVERLOADS = re.compile(
    r'(    @typing\.overload\n    def __call__\([^\n]*\) -> float:\n        """\n[^"]*"""\n)'
    r'(    @typing\.overload\n    def __call__\([^\n]*\) -> numpy\.typing\.NDArray\[numpy\.float64\]:\n'
    r'        """\n[^"]*"""\n)'
)


def run_stubgen() -> str:
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(
            [sys.executable, "-m", "pybind11_stubgen", "--exit-code", "-o", out, "_ivra"],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        return (Path(out) / "_ivra.pyi").read_text()


def replace_exactly(text: str, old: str, new: str, count: int) -> str:
    found = text.count(old)
    if found != count:
        raise SystemExit(f"make_stubs: expected {count} x {old!r} in the stubgen output, found {found}")
    return text.replace(old, new)


def point_dtype(cls: type) -> str:
    """The dtype of the array that `cls` passes to Fs, seen by a probe."""
    seen = []

    def probe(s: np.ndarray) -> np.ndarray:
        seen.append(s.dtype)
        return np.ones_like(s)

    cls()(probe, 1.0)
    (dtype,) = seen
    return f"numpy.{dtype.name}"


def properties(cls: type) -> list[str]:
    """The parameter properties of `cls`, in registration order."""
    return [name for name, value in vars(cls).items() if isinstance(value, property)]


def narrow_class(block: str, cls: type) -> str:
    fs = (
        "Fs: collections.abc.Callable[[numpy.typing.NDArray["
        f"{point_dtype(cls)}]], numpy.typing.ArrayLike],"
    )
    block = replace_exactly(block, BARE_FS, fs, 2)
    block, swapped = CALL_OVERLOADS.subn(r"\2\1", block)
    block = replace_exactly(
        block,
        "-> numpy.typing.NDArray[numpy.float64]:\n",
        "-> numpy.typing.NDArray[numpy.float64]:  # type: ignore[overload-overlap]\n",
        1,
    )
    if swapped != 1:
        raise SystemExit(f"make_stubs: the two __call__ overloads of {cls.__name__} were not found in order")
    defaults = cls()
    options = []
    for name in properties(cls):
        setter = re.search(rf"    @{name}\.setter\n    def {name}\(self, arg0: ([^)]*)\) -> None:", block)
        if setter is None:
            raise SystemExit(f"make_stubs: no setter for {cls.__name__}.{name} in the stubgen output")
        options.append(f"{name}: {setter.group(1)} = {getattr(defaults, name)!r}")
    init = f"    def __init__(self, *, {', '.join(options)}) -> None:\n"
    return replace_exactly(block, KWARGS_INIT, init, 1)


def narrow(text: str) -> str:
    text = replace_exactly(text, ARRAY_T, "t: _Times", len(CLASSES))
    # Split at the top-level class statements and narrow each class on its own.
    parts = re.split(r"(?m)^(?=class )", text)
    head, blocks = parts[0], parts[1:]
    head = replace_exactly(head, "__all__: list[str]", TIMES_ALIAS + "__all__: list[str]", 1)
    narrowed = []
    for block in blocks:
        name = re.match(r"class (\w+)", block).group(1)
        narrowed.append(narrow_class(block, getattr(_ivra, name)))
    if sorted(re.match(r"class (\w+)", b).group(1) for b in blocks) != sorted(CLASSES):
        raise SystemExit("make_stubs: the stubgen output does not hold exactly the three inverter classes")
    return HEADER + head + "".join(narrowed)


def generate() -> str:
    return narrow(run_stubgen())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", "--output", type=Path, default=SHIPPED)
    parser.add_argument("--check", action="store_true", help="compare with the file instead of writing it")
    args = parser.parse_args()
    text = generate()
    if args.check:
        if args.output.read_text() != text:
            print(f"{args.output} differs from a fresh generation; run scripts/make_stubs.py", file=sys.stderr)
            return 1
        return 0
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
