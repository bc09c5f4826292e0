#!/usr/bin/env bash
# Starts the client in network namespaces of its own: without routes it must show the
# connectivity alert and exit 0; with a default route it must go on to the login window, which
# asks before the program ends.
set -euo pipefail

binary="$1"
: "${DISPLAY:?this test needs an X display}"
work=$(mktemp -d)
pid=
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

cp "$binary" "$work/orrindale"
mkdir -p "$work/Orrindale_Log/INFO"

fail() { echo "FAIL: $*" >&2; exit 1; }
common="$(dirname "$0")/program_test_common.sh"
source "$common"

# 0. The Subversion client is opened when the file versions tab first needs it, not at the start:
#    the program itself needs none of its libraries.
needed=$(readelf -d "$binary" | grep NEEDED) || fail "readelf could not read $binary"
if grep -E 'libsvn_|libapr|libserf' <<<"$needed"; then
    fail "the program loads the Subversion libraries at its start"
fi

# 1. No network at all: the alert comes up; pressing Return dismisses it; exit status 0.
unshare -n "$work/orrindale" &
pid=$!
window=$(timeout 30 xdotool search --sync --name '^Velmora$' | head -n 1) || fail "no alert window"
name=$(xdotool getwindowname "$window")
[ "$name" = "Velmora" ] || fail "unexpected window $name"
xdotool windowfocus --sync "$window" key Return
wait_client "$pid" "after the alert without network"
if ls "$work"/Orrindale_Log/*.txt >/dev/null 2>&1; then
    fail "the client wrote a log although it never started"
fi

# 2. A default route (through a veth pair; nothing is sent): the run flow starts and shows the
#    login window (no endpoint listens on loopback, so the account server is refused at once).
#    Closing it asks first:
#    "No" keeps it, "Yes" ends the program with status 0 and no main window.
unshare -n bash -c 'set -e; source "$1"; add_default_route; exec "$0"' "$work/orrindale" "$common" &
pid=$!
login=$(timeout 60 xdotool search --sync --onlyvisible --name '^Velmora\(Ver:1\.019,Date:' | head -n 1) ||
    fail "no login window with a default route"
sleep 0.3
xdotool windowfocus --sync "$login" key Escape
answer_dialog Escape
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the client ended although the exit question was answered No"
xdotool search --onlyvisible --name '^Velmora\(Ver:1\.019,Date:' >/dev/null || fail "login window gone after No"
xdotool windowfocus --sync "$login" key Escape
answer_yes
wait_client "$pid" "after Yes with a default route"
grep -q 'RunApplication::Velmora(Ver:1.019,Date:' "$work"/Orrindale_Log/*.txt ||
    fail "the run flow did not start with a default route"
if grep -q 'OpenMainWindow::' "$work"/Orrindale_Log/*.txt; then
    fail "a main window was opened without a login"
fi

echo "startup program test passed"
