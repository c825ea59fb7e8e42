#!/usr/bin/env bash
# Runs each fuzzing harness of build/fuzz (the fuzz preset) for SECONDS, starting from the
# committed seeds in tests/fuzz/corpus/NAME. What a run finds worth keeping goes to
# build/fuzz/corpus/NAME, kept for the next run; an input that crashes, leaks, hangs past 10 s
# or takes more than 2 GB goes to build/fuzz/findings/NAME and fails the run.
#
#   tests/fuzz/run.sh SECONDS [NAME...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:?usage: tests/fuzz/run.sh SECONDS [NAME...]}
shift
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  names=(module_file property_list png_layer pam_layer scene_options project_file midi_tempo_map
         csv_tempo_map)
fi
# The layer harnesses write each input to a file: memory is quicker than the disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
status=0
for name in "${names[@]}"; do
  work=build/fuzz/corpus/$name
  findings=build/fuzz/findings/$name
  log=build/fuzz/$name.log
  mkdir -p "$work" "$findings"
  if build/fuzz/bin/"${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz: $name: $(grep -o 'Done [0-9]* runs' "$log" | head -n 1) in ${seconds} s"
  else
    echo "fuzz: $name found a problem, kept in $findings; the end of $log:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
