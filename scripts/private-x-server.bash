# Sourced by scripts that need an X server of their own. start_private_x_server starts
# Xvfb on a display number the server picks itself (-displayfd: it takes the first
# number it can bind), so servers started at the same moment (a plain `ctest -j`
# without DISPLAY) never share one, unlike choosing a number by looking for lock
# files. It exports DISPLAY and sets x_server_pid once the server accepts clients;
# false when no server came up within 20 s. stop_private_x_server ends exactly it.

start_private_x_server() {
    local number_file number=
    number_file=$(mktemp "${TMPDIR:-/tmp}/orvalen-display.XXXXXX")
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    x_server_pid=$!
    local _
    for _ in $(seq 200); do
        # The number is written once the server is ready.
        number=$(tr -dc 0-9 <"$number_file")
        [[ -n $number ]] && break
        kill -0 "$x_server_pid" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$number_file"
    if [[ -z $number ]]; then
        stop_private_x_server
        return 1
    fi
    export DISPLAY=:$number
}

stop_private_x_server() {
    if [[ -n ${x_server_pid:-} ]]; then
        kill "$x_server_pid" 2>/dev/null || true
        wait "$x_server_pid" 2>/dev/null || true
        x_server_pid=
    fi
}
