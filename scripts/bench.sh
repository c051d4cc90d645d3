#!/usr/bin/env bash
# Builds the extension into .venv and runs the speed benchmark
# (pass --quick for a short run, --json PATH to keep the figures).
IVRA_EXTRAS=bench
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$root"
exec "$py" benchmarks/bench.py "$@"
