#!/usr/bin/env bash
# Builds the extension into .venv and runs the test suite.
IVRA_EXTRAS=test
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$root"
exec "$py" -m pytest "$@"
