# Shell functions of the program tests; sourced. Each test defines fail() first.

# Gives the current network namespace loopback and a default route through a veth pair (nothing
# is sent), so that the client's connectivity check passes.
add_default_route() {
    ip link set lo up
    ip link add v0 type veth peer name v1
    ip link set v0 up && ip link set v1 up
    ip addr add 10.213.0.2/24 dev v0
    ip route add default via 10.213.0.1
}

# Presses a key in the next message or question box (title "Velmora").
answer_dialog() {
    local dialog
    dialog=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velmora$' | head -n 1) || fail "no dialog for $1"
    xdotool windowfocus --sync "$dialog" key "$1"
}

# Answers the next yes/no question (title "Velmora") with Yes: No has the focus and is what Enter
# gives, so the focus moves on to Yes first.
answer_yes() {
    local dialog
    dialog=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velmora$' | head -n 1) || fail "no question for Yes"
    xdotool windowfocus --sync "$dialog" key Tab space
}

# Waits for the client to end and checks that its exit status is 0.
wait_client() {
    local pid=$1 status=0
    timeout 60 tail --pid="$pid" -f /dev/null || fail "client did not end ($2)"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status ($2)"
}
