#!/usr/bin/env bash
# Runs each fuzzing harness of build/fuzz (the fuzz preset) for SECONDS, starting from the
# committed seeds in tests/fuzz/corpus/NAME. What a run finds worth keeping goes to
# build/fuzz/corpus/NAME, kept for the next run; an input that crashes, leaks, hangs past 10 s
# or takes more than 2 GB goes to build/fuzz/findings/NAME and fails the run.
#
#   tests/fuzz/run.sh SECONDS [NAME...]
#
# A harness is one process on one processor, so as many run side by side as there are
# processors: each still has a processor to itself for its SECONDS.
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
processors=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)

# Runs one harness; its exit status goes to build/fuzz/NAME.status.
fuzz() {
  local name=$1 status=0
  local work=build/fuzz/corpus/$name findings=build/fuzz/findings/$name
  mkdir -p "$work" "$findings"
  build/fuzz/bin/"${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$name" \
      >"build/fuzz/$name.log" 2>&1 || status=$?
  echo "$status" >"build/fuzz/$name.status"
}

for name in "${names[@]}"; do
  rm -f "build/fuzz/$name.status"
  while [ "$(jobs -rp | wc -l)" -ge "$processors" ]; do
    wait -n || true
  done
  fuzz "$name" &
done
wait

# The results in the order of the names, whatever order the runs ended in.
status=0
for name in "${names[@]}"; do
  log=build/fuzz/$name.log
  if [ "$(cat "build/fuzz/$name.status" 2>/dev/null)" = 0 ]; then
    echo "fuzz: $name: $(grep -o 'Done [0-9]* runs' "$log" | head -n 1) in ${seconds} s"
  else
    echo "fuzz: $name found a problem, kept in build/fuzz/findings/$name; the end of $log:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
