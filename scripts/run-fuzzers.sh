#!/usr/bin/env bash
# Runs each fuzz target of a fuzz build for a few seconds on a scratch copy of its seed corpus.
set -euo pipefail
build_dir=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)

shopt -s nullglob
targets=("$build_dir"/fuzz/*_fuzz)
((${#targets[@]} > 0)) || { echo "no fuzz targets in $build_dir/fuzz" >&2; exit 1; }

for target in "${targets[@]}"; do
  name=$(basename "$target")
  scratch="$build_dir/corpus-run/$name"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  if [[ -d "$root/fuzz/corpus/$name" ]]; then
    cp -r "$root/fuzz/corpus/$name/." "$scratch/"
  fi
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
       -artifact_prefix="$build_dir/" "$scratch" > "$build_dir/$name.log" 2>&1; then
    tail -n 60 "$build_dir/$name.log"
    echo "fuzz target $name failed" >&2
    exit 1
  fi
done
echo "fuzz targets clean: ${#targets[@]}"
