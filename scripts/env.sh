# Sourced by the other scripts: makes (or reuses) the project's Python 3.10
# virtual environment in .venv and installs the package into it with the
# extras named in IVRA_EXTRAS.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
venv="$root/.venv"

find_python310() {
    local candidate
    for candidate in python3.10 \
        "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.10*/bin/python3.10 \
        /usr/local/bin/python3.10 /usr/bin/python3.10; do
        if "$candidate" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 10))' \
            >/dev/null 2>&1; then
            command -v "$candidate"
            return 0
        fi
    done
    echo "error: Python 3.10 not found (looked for python3.10 on PATH and under pyenv)" >&2
    return 1
}

if [ ! -x "$venv/bin/python" ]; then
    "$(find_python310)" -m venv "$venv"
    "$venv/bin/python" -m pip install --quiet --upgrade pip
fi
py="$venv/bin/python"
"$py" -m pip install --quiet "$root${IVRA_EXTRAS:+[$IVRA_EXTRAS]}"
