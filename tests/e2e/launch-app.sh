#!/bin/sh
# Started by WebKitWebDriver in place of the application: runs it with the driver's arguments
# and records its PID and exit status in $QUORIVANE_E2E_RECORD, so tests can signal it and
# learn how it ended.
"$QUORIVANE_E2E_APP" "$@" &
app=$!
echo "$app" >"$QUORIVANE_E2E_RECORD/pid"
# The driver stops the application by signalling this launcher: pass that on.
trap 'kill -TERM "$app" 2>/dev/null' TERM INT HUP
while :; do
    wait "$app"
    status=$?
    # A trapped signal interrupts wait; wait again until the application has really ended.
    kill -0 "$app" 2>/dev/null || break
done
echo "$status" >"$QUORIVANE_E2E_RECORD/status.tmp"
mv "$QUORIVANE_E2E_RECORD/status.tmp" "$QUORIVANE_E2E_RECORD/status"
exit "$status"
