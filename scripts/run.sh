#!/usr/bin/env bash
# Installs what is missing, builds the tool with its suggestion engine and starts it. The first
# start puts the demo samples into the default sample folder beside the executable.
# Usage: scripts/run.sh [--no-engine] [sorvane's own arguments]
#   --no-engine  builds and starts the tool without the suggestion engine (no Torch is built or
#                loaded; S and the proposals then say how to add it)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

engine=ON
if [[ ${1:-} == --no-engine ]]; then
  engine=OFF
  shift
fi

"$root/scripts/install-deps.sh"
# Said every time: the build directory remembers the last choice otherwise.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF \
  -DSORVANE_ASSIST="$engine" >/dev/null
targets=(sorvane)
# The engine is a library of its own that the tool loads from beside it at start (lib/sorvane).
[[ $engine == ON ]] && targets+=(sorvane_assist)
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

samples="$build/bin/samples"
if [[ ! -e "$samples" ]]; then
  cp -r "$root/demo/samples" "$samples"
fi
if [[ $engine == OFF ]]; then
  # An engine left from an earlier build is not loaded: an empty name turns it off.
  export SORVANE_ASSIST_LIBRARY=
fi
exec "$build/bin/sorvane" "$@"
