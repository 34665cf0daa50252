#!/bin/sh
# Runs the first paint benchmark on a private X display.
#   bench/run-first-paint-bench.sh [--runs N]
# Uses build/quorivane-dashboard, or the executable named by QUORIVANE_DASHBOARD, and the
# helpers built beside it in bench/.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tests/e2e/run-in-session.sh" node "$here/first_paint_bench.mjs" "$@"
