#!/usr/bin/env bash
# The whole program against a real endpoint, both inside a network namespace of their own (loopback
# up, a default route so that the connectivity check passes, the endpoint on the client's default
# address 127.0.0.1:8088): the first start registers an account, which logs in and opens the main
# window; the second start logs in to that account, opens the main window for it and ends through the
# main window's exit button.
set -euo pipefail

if [ -z "${ORRINDALE_IN_NETNS:-}" ]; then
    exec unshare -n env ORRINDALE_IN_NETNS=1 "$0" "$@"
fi

client="$1"
server="$2"
source="$3"
: "${DISPLAY:?this test needs an X display}"

source "$(dirname "$0")/program_test_common.sh"
add_default_route

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/client/AppConfig.ini" ] && cat "$work/client/AppConfig.ini" >&2; exit 1; }

mkdir -p "$work/client/Orrindale_Log/INFO"
cp "$client" "$work/client/orrindale"
cp -r "$source/images" "$source/Window_apps_database" "$work/client/"

"$server" serve --db "sqlite:$work/db.sqlite" --listen 127.0.0.1:8088 --data-root "$source/server-data" \
    --quiet >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    (echo >/dev/tcp/127.0.0.1/8088) 2>/dev/null && break
    sleep 0.1
done

# Replaces the text of the input of the window at (x, y).
type_at() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    xdotool key ctrl+a
    xdotool type --delay 20 "$4"
}

# Starts the client and waits for its login window (sets client_pid and login).
start_client() {
    "$work/client/orrindale" &
    client_pid=$!
    pids+=($client_pid)
    login=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velmora\(Ver:1\.019,Date:' | head -n 1) ||
        fail "no login window ($1)"
    sleep 0.3
}

main_title='^Velmora\(http://127\.0\.0\.1:8088\)\(Ver:1\.019,Build On:.*,UserID\([0-9]+\)\)$'

# 1. First start: registration mode. A confirmation that differs is refused with a message; with
#    the same password twice the account is created and logged in, and the main window opens.
start_client "first start"
type_at "$login" 200 168 "tester"
type_at "$login" 200 218 "Tester-pass"
type_at "$login" 200 265 "Tester-pas"
type_at "$login" 200 315 "tester@example.org"
xdotool mousemove --window "$login" 197 445 click 1
answer_dialog Return
type_at "$login" 200 265 "Tester-pass"
xdotool mousemove --window "$login" 197 445 click 1
main=$(timeout 60 xdotool search --sync --onlyvisible --name "$main_title" | head -n 1) ||
    fail "no main window after registering"
grep -q '^AccountCLSID=[0-9a-f-]\{36\}$' "$work/client/AppConfig.ini" || fail "no account CLSID stored"
sleep 0.5
xdotool mousemove --window "$main" 884 634 click 1
answer_yes
wait_client "$client_pid" "after registering"

# 2. Second start: login mode; a wrong password is refused, the right one opens the main window.
start_client "second start"
type_at "$login" 200 218 "tester-pass"
xdotool mousemove --window "$login" 197 445 click 1
answer_dialog Return
type_at "$login" 200 218 "Tester-pass"
xdotool mousemove --window "$login" 197 445 click 1
main=$(timeout 60 xdotool search --sync --onlyvisible --name "$main_title" | head -n 1) || fail "no main window"
sleep 0.5

# 3. The main window's exit button (lower right): "No" keeps it, "Yes" ends the program.
xdotool mousemove --window "$main" 884 634 click 1
answer_dialog Escape
sleep 0.3
xdotool search --onlyvisible --name '^Velmora\(http' >/dev/null || fail "main window gone after No"
xdotool mousemove --window "$main" 884 634 click 1
answer_yes
wait_client "$client_pid" "after the exit button"

log=$(cat "$work"/client/Orrindale_Log/*.txt)
[ "$(grep -c 'CUserInfoFLTK::OnLogin::user [0-9]* logged in' <<<"$log")" -eq 2 ] || fail "not two logins in the log"
grep -q 'OpenMainWindow::Velmora(http://127.0.0.1:8088)' <<<"$log" || fail "main window not opened"
echo "program run test passed"
