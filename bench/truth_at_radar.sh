#!/usr/bin/env bash
# Truth at the radar: how far the position the radar applies lies from the simulated truth at the
# moment it applies it, over a link that is slow in both directions (50 ms each way), with the
# prediction horizon on and off. One 500 kn target flies straight for 20 s through `rtsim run`
# (JSON commands, an update every 0.1 s); the radar is radar-emulator, whose applied log is compared
# with the run's trail by truth_at_radar_compare. One line per case on standard output.
#   bench/truth_at_radar.sh BUILD_DIR
set -euo pipefail

fail() {
    echo "truth_at_radar: $*" >&2
    exit 1
}

[ $# -eq 1 ] || fail "usage: bench/truth_at_radar.sh BUILD_DIR"
build_dir="$(cd "$1" && pwd)" || fail "no build folder '$1'"
emulator="$build_dir/tools/radar_emulator/radar-emulator"
rtsim="$build_dir/src/app/rtsim"
compare="$build_dir/bench/truth_at_radar_compare"
for program in "$emulator" "$rtsim" "$compare"; do
    [ -x "$program" ] || fail "$program is missing: build it first"
done

LINK_DELAY_MS=50
UPDATE_INTERVAL_S=0.1
# 500 kn in feet per second.
SPEED_FPS=843.905
RUN_TIMEOUT_S=120

work="$(mktemp -d)"
emulator_pid=""
rtsim_pid=""
stop_process() {
    if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
        kill "$1" 2>/dev/null || true
        wait "$1" 2>/dev/null || true
    fi
}
cleanup() {
    stop_process "$rtsim_pid"
    stop_process "$emulator_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Prints the port of a radar-emulator that writes its listening line to $1, once it is there.
listening_port() {
    local output="$1" pid="$2" port=""
    for _ in $(seq 200); do
        port="$(sed -n 's/^radar-emulator listening on [0-9.]*:\([0-9][0-9]*\)$/\1/p' "$output")"
        if [ -n "$port" ]; then
            echo "$port"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

# A UDP port that was free a moment ago, for rtsim's local end (its settings cannot ask for any).
free_udp_port() {
    local output="$work/probe.out"
    "$emulator" --bind 127.0.0.1 --port 0 --duration 0.01 --log-level ERROR >"$output" 2>&1 \
        || fail "radar-emulator could not probe for a free port: $(cat "$output")"
    sed -n 's/^radar-emulator listening on [0-9.]*:\([0-9][0-9]*\)$/\1/p' "$output"
}

write_scenario() {
    cat >"$1" <<JSON
{
    "name": "Truth at the radar",
    "targets": [
        {
            "target_id": 1,
            "active": true,
            "traceable": true,
            "use_spline": false,
            "trajectory": [
                {
                    "maneuver_type": "Fly to Point",
                    "duration_s": 0.0,
                    "target_range_nm": 10.0,
                    "target_azimuth_deg": 0.0,
                    "target_altitude_ft": 10000.0,
                    "target_velocity_fps": $SPEED_FPS,
                    "target_heading_deg": 90.0
                },
                {
                    "maneuver_type": "Fly for Duration",
                    "duration_s": 20.0,
                    "target_velocity_fps": $SPEED_FPS,
                    "target_heading_deg": 90.0
                }
            ]
        }
    ]
}
JSON
}

# JSON commands carry the position at full precision; the legacy ones round the range to 0.01 NM
# (about 60 ft), which would swamp the figure. Both send one state per target per update.
write_settings() {
    cat >"$1" <<JSON
{
    "general": {
        "connection": {
            "target": {
                "type": "sfp",
                "sfp": {
                    "ip": "127.0.0.1",
                    "port": $2,
                    "local_port": $3,
                    "use_json_protocol": true,
                    "prediction_offset_ms": 0.0
                }
            }
        }
    }
}
JSON
}

# One case: $1 its name, then the extra options of `rtsim run`.
measure() {
    local name="$1"
    shift
    local dir="$work/${name// /_}"
    mkdir -p "$dir"
    "$emulator" --bind 127.0.0.1 --port 0 --delay-ms "$LINK_DELAY_MS" --command-delay-ms "$LINK_DELAY_MS" \
        --applied-log "$dir/applied.csv" --log-level WARNING >"$dir/emulator.out" 2>"$dir/emulator.err" &
    emulator_pid=$!
    local port local_port
    port="$(listening_port "$dir/emulator.out" "$emulator_pid")" \
        || fail "radar-emulator did not start: $(cat "$dir/emulator.err")"
    local_port="$(free_udp_port)"
    [ -n "$local_port" ] || fail "no free UDP port found for rtsim"
    write_settings "$dir/settings.json" "$port" "$local_port"
    write_scenario "$dir/scenario.json"

    (cd "$dir" && exec "$rtsim" run --scenario-file scenario.json --settings settings.json \
        --update-interval "$UPDATE_INTERVAL_S" --timeout "$RUN_TIMEOUT_S" "$@" >rtsim.out 2>rtsim.err) &
    rtsim_pid=$!
    wait "$rtsim_pid" || fail "rtsim run ($name) failed: $(tail -n 20 "$dir/rtsim.err")"
    rtsim_pid=""
    stop_process "$emulator_pid"
    emulator_pid=""

    local archive
    archive="$(tail -n 1 "$dir/rtsim.out")"
    local trail="$dir/${archive%.json}.trail.csv"
    [ -f "$trail" ] || fail "rtsim run ($name) left no trail file at $trail"
    local figure
    figure="$("$compare" "$dir/applied.csv" "$trail")" || fail "the comparison ($name) failed: $figure"
    echo "truth at radar, $name: $figure"
}

echo "== truth at the radar: a 500 kn target, ${LINK_DELAY_MS} ms each way, JSON commands every ${UPDATE_INTERVAL_S} s"
echo "   (aim: at most 10 ft with the horizon on; uncompensated, ${LINK_DELAY_MS} ms at 500 kn is 42 ft)"
no_prediction=(--no-prediction)
if ! "$rtsim" run --help 2>&1 | grep -q -- '--no-prediction'; then
    echo "truth_at_radar: this rtsim has no --no-prediction; both cases run as it is built" >&2
    no_prediction=()
fi
measure "horizon on"
measure "horizon off" "${no_prediction[@]}"
