"""The extension refuses to initialise under any Python but 3.10."""

import json
import shutil
import subprocess
import sys

import pytest

import _ivra

# Imports the copied extension and reports the outcome as JSON.
IMPORT = """
import json, sys
sys.path.insert(0, sys.argv[1])
outcome = {"version": sys.version}
try:
    import _ivra
except BaseException as error:
    outcome["error"] = type(error).__name__
    outcome["message"] = str(error)
else:
    outcome["file"] = _ivra.__file__
    outcome["pi"] = _ivra.pi
print(json.dumps(outcome))
"""


@pytest.fixture
def extension_copy(tmp_path):
    """The built extension, copied alone into a fresh folder as _ivra.so."""
    target = tmp_path / "_ivra.so"
    shutil.copyfile(_ivra.__file__, target)
    return tmp_path


def import_with(python, folder):
    run = subprocess.run(
        [python, "-I", "-c", IMPORT, str(folder)], capture_output=True, text=True, timeout=120
    )
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def test_copy_imports_under_this_interpreter(extension_copy):
    # The control for the test below: the copy itself is a working module.
    outcome = import_with(sys.executable, extension_copy)
    assert "error" not in outcome, outcome
    assert outcome["file"] == str(extension_copy / "_ivra.so")
    assert outcome["pi"] == 3.141592653589793


def python_3_11():
    """python3.11 from PATH, if there is one that runs (a version-manager
    shim may stand in for an interpreter that is not installed)."""
    python = shutil.which("python3.11")
    if python is None:
        return None
    probe = subprocess.run(
        [python, "-c", "import sys; print(sys.version_info[:2] == (3, 11))"],
        capture_output=True,
        text=True,
        timeout=60,
    )
    return python if probe.stdout.strip() == "True" else None


def test_import_under_python_3_11_is_refused(extension_copy):
    python = python_3_11()
    if python is None:
        pytest.skip("no working python3.11 on PATH")
    outcome = import_with(python, extension_copy)
    assert outcome["version"].startswith("3.11")
    assert outcome.get("error") == "ImportError", outcome
    assert outcome["message"] == (
        "Python version mismatch: module was compiled for Python 3.10, but the "
        f"interpreter version is incompatible: {outcome['version']}."
    )
