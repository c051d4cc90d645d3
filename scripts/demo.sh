#!/usr/bin/env bash
# Builds the extension into .venv (with matplotlib, for the figure) and runs
# the demonstration, which writes ivra_demo.png.
IVRA_EXTRAS="plot"
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$root"
exec "$py" examples/demo.py "$@"
