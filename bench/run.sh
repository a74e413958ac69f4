#!/usr/bin/env bash
# Runs every benchmark program of a build: bench/run.sh <build folder> [benchmark options]
# (build them first with: cmake --build <build folder> --target benchmarks), then the Node
# benchmarks.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 <build folder> [benchmark options]" >&2
  exit 2
fi
build=$1
shift

shopt -s nullglob
programs=("$build"/bench/bench_*)
if [[ ${#programs[@]} -eq 0 ]]; then
  echo "no benchmark programs in $build/bench; build the 'benchmarks' target first" >&2
  exit 1
fi

status=0
for program in "${programs[@]}"; do
  [[ -x $program ]] || continue
  echo "== $(basename "$program")"
  "$program" "$@" || status=1
done

# The front-end protocol engine and the device data path run in Node against this build's
# application and simulator (the data path against socat on the same stream, and what a slow page
# costs the rest of the program), the configuration page in Chromium.
if [[ -x $build/zelvoft && -x $build/zelvoft-devsim ]] && command -v node >/dev/null; then
  echo "== config_protocol_bench.mjs"
  ZELVOFT_BIN=$build/zelvoft node --experimental-websocket "$(dirname "$0")/config_protocol_bench.mjs" || status=1
  echo "== stream_vs_socat.mjs"
  node --experimental-websocket "$(dirname "$0")/stream_vs_socat.mjs" "$build/zelvoft" || status=1
  echo "== slow_page_reliability.mjs"
  node --experimental-websocket "$(dirname "$0")/slow_page_reliability.mjs" "$build/zelvoft" || status=1
  echo "== serial_config_page_bench.mjs"
  ZELVOFT_BIN=$build/zelvoft node --experimental-websocket "$(dirname "$0")/serial_config_page_bench.mjs" || status=1
  echo "== assistant_stream.mjs"
  node --experimental-websocket "$(dirname "$0")/assistant_stream.mjs" "$build/zelvoft" || status=1
fi
# The protocol engine against devices of its own in the same process, needing neither the
# application nor the simulator: saves to a slow device next to the same device answering at
# once, and the seeded fault run (many seeds of operations under reply faults, on its own clock).
if command -v node >/dev/null; then
  echo "== slow_device_save_bench.mjs"
  node "$(dirname "$0")/slow_device_save_bench.mjs" || status=1
  echo "== fault_run.mjs"
  node "$(dirname "$0")/fault_run.mjs" || status=1
fi
exit $status
