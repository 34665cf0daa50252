#!/bin/sh
# run-in-session.sh CMD...: runs CMD on a private X display inside its own D-Bus session, so
# that nothing it starts outlives it and nothing installed on the machine answers on its bus.
# Exits with CMD's status.
set -u

if [ "$#" -eq 0 ]; then
    echo "usage: run-in-session.sh CMD..." >&2
    exit 2
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/quorivane-session.XXXXXX") || exit 1
xvfb_pid=

stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=
    fi
    rm -rf "$workdir"
}
trap stop_xvfb EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

: >"$workdir/display"
# Xvfb picks a free display itself and writes its number to the given descriptor once it
# accepts connections.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$workdir/display" \
    >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!

display=
tries=0
while [ -z "$display" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "run-in-session.sh: Xvfb did not start:" >&2
        cat "$workdir/xvfb.log" >&2
        xvfb_pid=
        exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "run-in-session.sh: Xvfb gave no display number within 20 s" >&2
        exit 1
    fi
    # The number is complete once its line ends.
    if [ "$(wc -l <"$workdir/display")" -ge 1 ]; then
        display=$(head -n 1 "$workdir/display")
    else
        sleep 0.1
    fi
done

DISPLAY=":$display"
export DISPLAY
# A display of the caller's must not leak in through these.
unset WAYLAND_DISPLAY XAUTHORITY

# The session bus of a normal desktop session, but one that starts nothing: no service
# folders, so a file manager, portal or other service installed on this machine is never
# activated by a test's call, and a name is answered only by what a test starts itself.
cat >"$workdir/session-bus.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_incoming_unix_fds">250000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_outgoing_unix_fds">250000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="pending_fd_timeout">150000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_incomplete_connections">10000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_pending_service_starts">10000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
EOF

dbus-run-session --config-file="$workdir/session-bus.conf" -- "$@"
status=$?
exit "$status"
