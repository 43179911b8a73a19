# An X server of the script's own for the window tests:
#   xvfb_start LOG   starts Xvfb, which picks a free display number itself (so runs beside
#                    each other never share one), and waits up to 10 s until it takes
#                    connections; sets XVFB_DISPLAY (":N") and XVFB_PID, returns 1 when
#                    it did not come up (its words in LOG)
xvfb_start() {
    local number="$1.display" fd
    : >"$number"
    exec {fd}>"$number"
    Xvfb -displayfd "$fd" -screen 0 1280x900x24 -nolisten tcp >"$1" 2>&1 &
    XVFB_PID=$!
    exec {fd}>&-
    for _ in $(seq 1 200); do
        [ -s "$number" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    [ -s "$number" ] || return 1
    XVFB_DISPLAY=":$(head -n 1 "$number")"
}
