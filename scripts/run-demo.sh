#!/usr/bin/env bash
# A radar on this machine and the application connected to it: radar-emulator listens on
# 127.0.0.1:60003, the application sends from 60002 with the demo's settings and scenario.
# Press Connect, then "Start Live" in the Simulation tab.
#   scripts/run-demo.sh BUILD_DIR
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-build}" && pwd)"
demo_dir="$build_dir/demo"
emulator="$build_dir/tools/radar_emulator/radar-emulator"
application="$build_dir/src/app/radar-target-simulator"

mkdir -p "$demo_dir"
# The settings are the demo's own every time; a scenario the operator edited is kept.
cp "$source_dir/demo/settings.json" "$demo_dir/settings.json"
if [ ! -f "$demo_dir/scenarios.json" ]; then
    cp "$source_dir/demo/scenarios.json" "$demo_dir/scenarios.json"
fi

"$emulator" --bind 127.0.0.1 --port 60003 --log-level WARNING --noise-m 15 --command-log "$demo_dir/radar-commands.jsonl" &
emulator_pid=$!
trap 'kill "$emulator_pid" 2>/dev/null || true; wait "$emulator_pid" 2>/dev/null || true' EXIT
sleep 0.5
if ! kill -0 "$emulator_pid" 2>/dev/null; then
    echo "radar-emulator did not start (is UDP port 60003 taken?)" >&2
    exit 1
fi

echo "Demo folder: $demo_dir (settings, scenarios, archives of the runs)"
cd "$demo_dir"
"$application" --settings-dir "$demo_dir"
