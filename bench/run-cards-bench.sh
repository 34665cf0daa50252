#!/bin/sh
# Runs the card grid benchmark in the real window on a private X display.
#   bench/run-cards-bench.sh [OPTIONS...]   (options: see bench/cards_bench.mjs)
# Uses build/quorivane-dashboard, or the executable named by QUORIVANE_DASHBOARD.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tests/e2e/run-in-session.sh" node "$here/cards_bench.mjs" "$@"
