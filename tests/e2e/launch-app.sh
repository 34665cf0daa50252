#!/bin/sh
# Started by WebKitWebDriver in place of the application: runs it with the driver's arguments
# and records its PID and exit status in $QUORIVANE_E2E_RECORD, so tests can signal it and
# learn how it ended.
"$QUORIVANE_E2E_APP" "$@" &
app=$!
echo "$app" >"$QUORIVANE_E2E_RECORD/pid"
# Whoever stops this launcher means the application.
trap 'kill -TERM "$app" 2>/dev/null' TERM INT HUP
# A trapped signal interrupts wait; the shell keeps the status for the final wait.
while kill -0 "$app" 2>/dev/null; do
    wait "$app"
done
wait "$app"
status=$?
echo "$status" >"$QUORIVANE_E2E_RECORD/status.tmp"
mv "$QUORIVANE_E2E_RECORD/status.tmp" "$QUORIVANE_E2E_RECORD/status"
exit "$status"
