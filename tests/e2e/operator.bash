# Drives the running console like an operator: real mouse clicks (xdotool) at the
# controls' screen positions, which e2e_probe reads from the window; what the window
# shows is read back with e2e_probe and from screenshots. Sourced by run-e2e and by
# scripts/demo.
#
# The caller sets OP_ROOT (the repository), OP_PROBE (e2e_probe.exe), OP_WORK (a
# scratch folder), exports
# ORVALEN_WINE_DIR and DISPLAY, and calls op_layout once the window is open. Every
# wait has a deadline; failures go through op_fail, which the caller may redefine.

op_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

op_probe() {
    "$OP_ROOT/scripts/wine-run" "$OP_PROBE" "$@"
}

# op_wait SECONDS DESCRIPTION COMMAND...: polls COMMAND until it succeeds.
op_wait() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || op_fail "timed out after ${seconds}s waiting for $what"
        sleep 0.3
    done
}

# Control rectangles by name ("scan", "port", "connect", "startall", "buttonN",
# "indicatorN", "window"), as "left top right bottom" in screen pixels.
declare -gA OP_RECT=()
op_layout() {
    local kind name id l t r b
    OP_RECT=()
    while read -r kind name id l t r b; do
        [[ $kind == rect ]] && OP_RECT[$name]="$l $t $r $b"
    done < <(op_probe layout)
    [[ -n ${OP_RECT[startall]:-} && -n ${OP_RECT[indicator24]:-} ]] ||
        op_fail "e2e_probe could not read the window's layout"
}

op_click_at() {  # X Y
    xdotool mousemove --sync "$1" "$2" click 1
}

op_click() {  # NAME: a click in the middle of the control
    local l t r b
    read -r l t r b <<<"${OP_RECT[$1]:?no control named $1}"
    op_click_at $(((l + r) / 2)) $(((t + b) / 2))
}

# The window's state (captions, port list, enabled buttons, log lines) into OP_STATE.
OP_STATE=
op_read_state() {
    OP_STATE=$(op_probe state) || op_fail "e2e_probe could not read the window"
}

# The log pane's lines, without their time stamps.
op_log_lines() {
    sed -n 's/^log [0-9:]* //p' <<<"$OP_STATE"
}

op_connect_caption() {
    sed -n 's/^connect //p' <<<"$OP_STATE"
}

op_button_enabled() {  # CHANNEL (1-24) -> 0 or 1
    sed -n 's/^enabled //p' <<<"$OP_STATE" | cut -d' ' -f"$1"
}

# Lines that end a channel job, whatever its verdict.
OP_FINAL_LINE='烧录成功$|烧录失败$|烧录中断$|^\(短线\)通道 [0-9]+ 失败|^串口没有链接|^启动通道 [0-9]+ 失败'

_op_scan_done() {
    op_read_state
    grep -q '^log .*扫描端口完成' <<<"$OP_STATE" && grep -q '^enabled_panel 1' <<<"$OP_STATE"
}

op_scan() {
    op_click scan
    op_wait 20 "the port scan to finish" _op_scan_done
}

OP_AT=
_op_dropdown_item() {  # PORT: OP_AT = "x y" of its item in the open list
    local kind index x y name
    while read -r kind index x y name; do
        [[ $kind == item && $name == "$1" ]] && { OP_AT="$x $y"; return 0; }
    done < <(op_probe dropdown)
    return 1
}

_op_port_selected() {
    op_read_state
    grep -qx "port_selected [0-9]* $1" <<<"$OP_STATE"
}

# Opens the port box and clicks the port's name in the list.
op_pick_port() {  # PORT (e.g. COM22)
    grep -qx "port_item [0-9]* $1" <<<"$OP_STATE" ||
        op_fail "the scan did not list $1; listed: $(sed -n 's/^port_item [0-9]* //p' <<<"$OP_STATE" | tr '\n' ' ')"
    op_click port
    op_wait 10 "the port list to drop down" _op_dropdown_item "$1"
    op_click_at $OP_AT
    op_wait 10 "$1 to be selected" _op_port_selected "$1"
}

_op_caption_is() {
    op_read_state
    [[ $(op_connect_caption) == "$1" ]] && grep -q '^enabled_panel .1' <<<"$OP_STATE"
}

op_connect() {
    op_click connect
    op_wait 20 "the connect button to read 断开" _op_caption_is 断开
}

op_disconnect() {
    op_click connect
    op_wait 20 "the connect button to read 连接" _op_caption_is 连接
}

_op_final_lines_at_least() {
    op_read_state
    local count
    count=$(op_log_lines | grep -cE "$OP_FINAL_LINE" || true)
    ((count >= $1))
}

# Waits until N jobs in all have logged their last line.
op_wait_final_lines() {  # N SECONDS
    op_wait "$2" "$1 channel jobs to end" _op_final_lines_at_least "$1"
}

# A screenshot of the whole X screen, as an operator sees it.
# A raw copy in $OP_WORK serves the colour checks.
op_screenshot() {  # FILE.png
    import -window root "$1" || op_fail "could not take a screenshot ($1)"
    convert "$1" -depth 8 "rgb:$(_op_raw "$1")" || op_fail "could not convert $1"
}

_op_raw() {  # SCREENSHOT -> its raw copy
    echo "$OP_WORK/$(basename "$1").rgb"
}

# Indicator background colours (ChannelState order) and their names.
OP_COLOUR_NAMES=(unknown connected disconnected busy succeeded failed)
OP_COLOURS=("124 124 124" "34 194 76" "202 45 45" "241 204 0" "5 211 58" "255 3 3")

# The colour at an indicator's left, between its two caption lines (no white text
# there): "r g b", read from the screenshot's raw copy (see op_screenshot).
op_indicator_rgb() {  # SCREENSHOT CHANNEL
    local l t r b width
    read -r l t r b <<<"${OP_RECT[indicator$2]}"
    width=$(identify -format '%w' "$1")
    od -An -tu1 -v -j $((((t + 29) * width + l + 5) * 3)) -N3 "$(_op_raw "$1")" | xargs
}

# The ChannelState name whose colour is within 12 per component, or "other(r,g,b)".
op_indicator_state() {  # SCREENSHOT CHANNEL
    local rgb r g b i er eg eb
    rgb=$(op_indicator_rgb "$1" "$2")
    read -r r g b <<<"$rgb"
    for i in "${!OP_COLOURS[@]}"; do
        read -r er eg eb <<<"${OP_COLOURS[$i]}"
        if (((r - er) ** 2 <= 144 && (g - eg) ** 2 <= 144 && (b - eb) ** 2 <= 144)); then
            echo "${OP_COLOUR_NAMES[$i]}"
            return
        fi
    done
    echo "other(${rgb// /,})"
}

# Clicks the close box of Wine's own (unmanaged) frame and waits for the process.
op_close_window() {  # PID
    local l t r b
    read -r l t r b <<<"${OP_RECT[window]}"
    op_click_at $((r - 13)) $((t + 9))
    op_wait 30 "the console to end after its window was closed" _op_gone "$1"
}

_op_gone() {  # PID; a child that has ended but is not yet reaped counts as gone
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null || true)
    [[ -z $state || $state == Z* ]]
}
