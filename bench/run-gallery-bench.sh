#!/bin/sh
# Runs the big gallery benchmark (the app's item page against geeqie) on a private X display.
#   bench/run-gallery-bench.sh [OPTIONS...]   (options: see bench/gallery_bench.mjs)
# Uses build/quorivane-dashboard, or the executable named by QUORIVANE_DASHBOARD.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tests/e2e/run-in-session.sh" node "$here/gallery_bench.mjs" "$@"
