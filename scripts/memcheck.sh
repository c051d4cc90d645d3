#!/usr/bin/env bash
# Runs scripts/memcheck_driver.py under valgrind's memcheck and fails on any
# invalid read, write or free, or use of uninitialised memory, that involves
# the extension module (a stack frame of _ivra in any stack of the report).
#
#   bash scripts/memcheck.sh [build-dir]
#
# Checks the module installed in .venv (made here if missing), or the one in
# build-dir when given.  Reports that do not touch _ivra (the dynamic loader
# and the interpreter have a few) are counted but do not fail the run.  The
# full valgrind log is kept in build-memcheck.xml.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

py="$root/.venv/bin/python"
if [ $# -gt 0 ]; then
    export PYTHONPATH="$(cd "$1" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
fi
if ! "$py" -c 'import _ivra' >/dev/null 2>&1; then
    IVRA_EXTRAS=""
    source "$root/scripts/env.sh"
fi

if ! command -v valgrind >/dev/null 2>&1; then
    echo "error: valgrind not found" >&2
    exit 1
fi

xml="$root/build-memcheck.xml"
# PYTHONMALLOC=malloc: every Python object is a malloc block valgrind checks.
PYTHONMALLOC=malloc OPENBLAS_NUM_THREADS=1 valgrind --tool=memcheck --error-limit=no \
    --num-callers=40 --xml=yes --xml-file="$xml" \
    "$py" "$root/scripts/memcheck_driver.py"

"$py" - "$xml" <<'EOF'
import sys
import xml.etree.ElementTree as ET

FATAL = {"InvalidRead", "InvalidWrite", "InvalidFree", "MismatchedFree",
         "UninitCondition", "UninitValue", "Overlap", "InvalidJump"}

ours, others = [], 0
for error in ET.parse(sys.argv[1]).getroot().iter("error"):
    kind = error.findtext("kind")
    if kind not in FATAL:
        continue
    frames = [" ".join(filter(None, (f.findtext("fn"), f.findtext("obj"), f.findtext("file"))))
              for f in error.iter("frame")]
    if any("_ivra" in frame for frame in frames):
        what = error.findtext("what") or error.findtext("xwhat/text")
        ours.append(f"{kind}: {what}\n    " + "\n    ".join(frames[:12]))
    else:
        others += 1
print(f"memcheck: {len(ours)} error(s) involving _ivra, {others} elsewhere (not counted)")
for report in ours:
    print(report)
sys.exit(1 if ours else 0)
EOF
