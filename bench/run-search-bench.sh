#!/bin/sh
# Runs the search benchmark in the real window on a private X display.
#   bench/run-search-bench.sh [OPTIONS...]   (options: see bench/search_bench.mjs)
# Uses build/quorivane-dashboard, or the executable named by QUORIVANE_DASHBOARD.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tests/e2e/run-in-session.sh" node "$here/search_bench.mjs" "$@"
