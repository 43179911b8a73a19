#!/usr/bin/env bash
# apsim's command line as an administrator meets it: bad device files and options give a
# message and exit status 2, a busy port gives status 1, --check summarises a file,
# --exit-after and SIGINT end the run with a final log line. Runs in a namespace of its own.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/apsim/apsimlan.sh"
netlan_init
APSIM="$NETLAN_APSIM"
[ -x "$APSIM" ] || abort "$APSIM is not built"
WORK=$(mktemp -d)
trap 'netlan_cleanup; rm -rf "$WORK"' EXIT
netlan_device cli
NS="$NETLAN_PREFIX-cli"

# expect STATUS TEXT ARGS...: apsim ARGS exits with STATUS and prints TEXT on stderr or stdout.
expect() {
    local status=$1 text=$2
    shift 2
    netlan_in "$NS" timeout 10 "$APSIM" "$@" >"$WORK/out" 2>&1
    local got=$?
    [ "$got" -eq "$status" ] || abort "apsim $* exited with $got, expected $status: $(cat "$WORK/out")"
    [ -z "$text" ] || grep -qF -- "$text" "$WORK/out" || abort "apsim $* did not say \"$text\": $(cat "$WORK/out")"
}

cat >"$WORK/good.json" <<'JSON'
{"devices": [{"ip": "10.99.0.1", "mac": "00-0A-FF-3C-41-01"},
             {"ip": "10.99.0.2", "mac": "00-0A-FF-3C-41-02", "mode": "download"}],
 "generate": {"count": 10, "firstIp": "10.99.1.1"}}
JSON
printf '{"devices": [\n  {"ip": "10.99.0.1", "mac": "00-0A-FF-3C-41-01"},\n  {"ip": "10.99.0.2" "mac": "x"}\n]}\n' \
    >"$WORK/broken.json"
cat >"$WORK/badmac.json" <<'JSON'
{"devices": [{"ip": "10.99.0.1", "mac": "00-0A-FF-3C-41-01"}, {"ip": "10.99.0.2", "mac": "00-0A-FF-3C-41"}]}
JSON

expect 2 "--devices FILE is required"
expect 2 "Unknown option" --devices "$WORK/good.json" --colour
expect 2 "cannot read the device file" --devices "$WORK/missing.json"
expect 2 "cannot read the device file" --devices "$WORK"
# A device or FIFO has no size to check first: the read itself stops at 64 MiB.
expect 2 "the device file is larger than 64 MiB" --devices /dev/zero --check
expect 0 "12 devices, 1 in download mode" --devices <(cat "$WORK/good.json") --check
printf '{"devices": [{"ip": "10.99.0.1", "mac": "00-0A-FF-3C-41-01", "ip": "10.99.0.2"}]}\n' >"$WORK/twice.json"
expect 2 'devices[0]: key "ip" is given twice' --devices "$WORK/twice.json"
expect 2 "broken.json: not valid JSON at line 3" --devices "$WORK/broken.json"
expect 2 'devices[1].mac: "00-0A-FF-3C-41" is not a MAC address' --devices "$WORK/badmac.json"
expect 2 "--exit-after must be" --devices "$WORK/good.json" --exit-after -1
expect 2 "--tftp FOLDER and --tftp-digest exclude each other" --devices "$WORK/good.json" --tftp "$WORK/t" \
    --tftp-digest
expect 0 "12 devices, 1 in download mode" --devices "$WORK/good.json" --check
expect 0 "55 devices, 1 in download mode" --devices "$CORVANE_SOURCE_DIR/tools/apsim/examples/office.json" --check
expect 2 "--to needs a dotted IPv4 address" diag --to nowhere
expect 2 "unknown escape" diag --to 10.77.0.1 --text 'RAM OK\q'

# --exit-after ends the run by itself, with a last log line saying so.
expect 0 "" --devices "$WORK/good.json" --exit-after 0.3 --log "$WORK/run.log"
tail -n 1 "$WORK/run.log" | grep -q '"event":"stop","reason":"exit-after"' || abort "no exit-after stop line"
head -n 1 "$WORK/run.log" | grep -q '"event":"ready","devices":12' || abort "no ready line"

# Port 4000 held by someone else: status 1 and the reason.
netlan_spawn "$NS" "$WORK/holder.out" python3 -c \
    'import socket,time; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(("0.0.0.0",4000)); time.sleep(30)'
netlan_wait_port "$NS" 4000 5 || abort "the port holder did not start"
expect 1 "cannot bind UDP port 4000: Address already in use" --devices "$WORK/good.json"
kill "${NETLAN_PIDS[-1]}"

# SIGINT ends a running simulator promptly; the log says why.
for _ in $(seq 1 40); do
    netlan_in "$NS" ss -Hlun "sport = :4000" | grep -q . || break
    sleep 0.05
done
netlan_spawn "$NS" "$WORK/int.out" "$APSIM" --devices "$WORK/good.json" --log "$WORK/int.log" --exit-after 60
pid=${NETLAN_PIDS[-1]}
netlan_wait_port "$NS" 4000 5 || abort "apsim did not start: $(cat "$WORK/int.out")"
kill -INT "$pid"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$pid" 2>/dev/null && abort "apsim still runs 5 s after SIGINT"
wait "$pid" || abort "apsim exited with status $? after SIGINT"
tail -n 1 "$WORK/int.log" | grep -q '"reason":"SIGINT"' || abort "no SIGINT stop line: $(tail -n 1 "$WORK/int.log")"
echo "PASS"
