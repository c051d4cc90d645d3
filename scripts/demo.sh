#!/usr/bin/env bash
# Builds the extension into .venv and runs the demonstration.
IVRA_EXTRAS=""
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$root"
exec "$py" examples/demo.py "$@"
