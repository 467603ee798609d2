#!/usr/bin/env bash
# What the whole application costs in CPU during a live run: radar-emulator on a free loopback port,
# the application (offscreen, default refresh) connected to it and running a scenario of 33 targets,
# and the process's CPU time (utime + stime from /proc) over SECONDS of the run, as a share of one
# core. The split per thread follows.
#
# With "by-event" the application also times every event its GUI thread delivers and prints where
# that thread's CPU went. The timing costs two clock reads in the kernel and a map update per event,
# about 8 % of what the GUI thread spends, so the headline figure of such a run is that much too high:
# it is off unless asked for.
#   bench/app_cpu_during_run.sh BUILD_DIR [SECONDS] [by-event]
set -euo pipefail

build_dir="$(cd "${1:-build}" && pwd)"
seconds="${2:-60}"
by_event="${3:-}"
if [ -n "$by_event" ] && [ "$by_event" != "by-event" ]; then
    echo "usage: bench/app_cpu_during_run.sh BUILD_DIR [SECONDS] [by-event]" >&2
    exit 2
fi
emulator="$build_dir/tools/radar_emulator/radar-emulator"
application="$build_dir/bench/app_live_run"
targets=33

for program in "$emulator" "$application"; do
    if [ ! -x "$program" ]; then
        echo "missing $program (build it first)" >&2
        exit 1
    fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/rts_app_cpu_XXXXXX")"
emulator_pid=""
application_pid=""
cleanup() {
    for pid in "$application_pid" "$emulator_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $2 seconds for a line matching $3 in file $1 and prints it.
wait_for_line() {
    local file="$1" limit="$2" pattern="$3" waited=0 line
    while [ "$waited" -lt "$((limit * 10))" ]; do
        if line="$(grep -m1 -E "$pattern" "$file" 2>/dev/null)"; then
            echo "$line"
            return 0
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    return 1
}

# A UDP port that no socket is bound to (the kernel's socket tables, ports in hex), for the
# application's end of the link.
free_udp_port() {
    local port
    for _ in $(seq 1 100); do
        port=$((20000 + RANDOM % 40000))
        if ! grep -qi ":$(printf '%04X' "$port") " /proc/net/udp /proc/net/udp6 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

"$emulator" --bind 127.0.0.1 --port 0 --log-level WARNING > "$work/emulator.out" 2> "$work/emulator.err" &
emulator_pid=$!
if ! listening="$(wait_for_line "$work/emulator.out" 10 'listening on')"; then
    echo "radar-emulator did not start:" >&2
    cat "$work/emulator.err" >&2
    exit 1
fi
emulator_port="${listening##*:}"
local_port="$(free_udp_port)"

cat > "$work/settings.json" <<EOF
{
    "general": {
        "last_selected_scenario": "Busy",
        "connection": {
            "target": {
                "type": "sfp",
                "sfp": {
                    "ip": "127.0.0.1",
                    "port": $emulator_port,
                    "local_port": $local_port,
                    "use_json_protocol": true
                }
            }
        }
    }
}
EOF

# Targets spread over the plot, each flying straight for longer than the measurement lasts.
{
    echo '{"Busy": {"name": "Busy", "targets": ['
    for id in $(seq 0 $((targets - 1))); do
        [ "$id" -gt 0 ] && echo ','
        cat <<EOF
{"target_id": $id, "active": true, "traceable": true, "use_spline": false, "trajectory": [
  {"maneuver_type": "Fly to Point", "duration_s": 0.0, "target_range_nm": $((10 + 2 * id)),
   "target_azimuth_deg": $((-160 + 10 * id)), "target_altitude_ft": 10000},
  {"maneuver_type": "Fly for Duration", "duration_s": $((seconds * 10 + 600)), "target_velocity_fps": 500,
   "target_heading_deg": $((id * 37 % 360))}]}
EOF
    done
    echo ']}}'
} > "$work/scenarios.json"

measure_arguments=()
[ -n "$by_event" ] && measure_arguments=(--measure-seconds "$seconds")
# The run's archive and traces land in the working folder.
(cd "$work" && exec "$application" --settings-dir "$work" --seconds $((seconds + 30)) "${measure_arguments[@]}" \
    > "$work/application.out" 2> "$work/application.err") &
application_pid=$!
if ! wait_for_line "$work/application.out" 60 'live run started' > /dev/null; then
    echo "the live run did not start:" >&2
    tail -n 20 "$work/application.err" >&2
    exit 1
fi

ticks_per_second="$(getconf CLK_TCK)"
# utime + stime of a /proc stat line; the name field may hold blanks, so count after its ')'.
cpu_ticks() {
    sed -e 's/.*) //' "$1" | awk '{ print $12 + $13 }'
}
# How many times the thread went to sleep and was woken again (voluntary context switches).
wake_ups() {
    awk '/^voluntary_ctxt_switches/ { print $2 }' "$1" 2>/dev/null || echo 0
}
# One line per thread alive now: "<tid> <ticks> <wake-ups> <name>"; the first thread is the GUI
# thread.
thread_ticks() {
    local task name
    for task in /proc/"$application_pid"/task/*; do
        name="$(cat "$task/comm" 2>/dev/null || echo '?')"
        [ "${task##*/}" = "$application_pid" ] && name="GUI thread"
        echo "${task##*/} $(cpu_ticks "$task/stat" 2>/dev/null || echo 0) $(wake_ups "$task/status") $name"
    done
}

start_ticks="$(cpu_ticks /proc/"$application_pid"/stat)"
thread_ticks > "$work/threads.start"
sleep "$seconds"
end_ticks="$(cpu_ticks /proc/"$application_pid"/stat)"
thread_ticks > "$work/threads.end"

note=""
[ -n "$by_event" ] && note=" (timing its GUI events as well)"
awk -v ticks="$((end_ticks - start_ticks))" -v hz="$ticks_per_second" -v s="$seconds" -v n="$targets" -v note="$note" \
    'BEGIN { printf "application CPU during a %d-target live run: %.1f %% of one core%s\n", n, 100 * ticks / hz / s, note }'
# Per thread name, over the threads alive at both ends of the measurement (unnamed threads carry the
# program's name), with how often the threads woke up: on a virtual machine a sleep and a wake-up
# can cost tens of microseconds in the kernel, so a thread that wakes often is dear even when it
# does little.
awk -v hz="$ticks_per_second" -v s="$seconds" '
    NR == FNR { start[$1] = $2; woken[$1] = $3; next }
    ($1 in start) {
        name = $4; for (i = 5; i <= NF; ++i) name = name " " $i
        share[name] += $2 - start[$1]; wakes[name] += $3 - woken[$1]
    }
    END { for (name in share) printf "%5.1f %6.1f %s\n", 100 * share[name] / hz / s, wakes[name] / s, name }
' "$work/threads.start" "$work/threads.end" | sort -rn |
    awk '{ share = $1; wakes = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); printf "  thread %-20s %5.1f %%  %6.1f wake-ups/s\n", $0 ":", share, wakes }'
# The application's own account of its GUI thread, printed once its measurement is over.
if [ -n "$by_event" ] && wait_for_line "$work/application.out" 15 'gui thread over' > /dev/null; then
    sed -n '/gui thread over/,$p' "$work/application.out"
fi
