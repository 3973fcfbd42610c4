#!/usr/bin/env bash
# The suggestion engine's benchmark: draws 8,000 captchas (6,000 to label, 2,000 held out) with
# lower-cased names, and the same pictures with 5% of the names' letters flipped, then trains
# and measures for each K. Everything goes into the benchmark build folder.
# Usage: scripts/bench-suggestions.sh [STYLE [K...]]   (STYLE: mixed (default), clean, distorted)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/bench"
style=${1:-mixed}
shift || true
ks=("$@")
[[ ${#ks[@]} -eq 0 ]] && ks=(0 100 300 1000)

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF -DSORVANE_BENCH=ON >/dev/null
cmake --build "$build" --target assist_bench make_captchas -j2

data="$build/captchas-$style"
if [[ ! -e "$data/lower.tsv" ]]; then
  "$build/bench/make_captchas" "$data/lower" 8000 --seed 7 --style "$style" --names lower \
    --truth "$data/lower.tsv.part"
  mv "$data/lower.tsv.part" "$data/lower.tsv"
fi
if [[ ! -e "$data/flipped.tsv" ]]; then
  "$build/bench/make_captchas" "$data/flipped" 8000 --seed 7 --style "$style" --names flip=0.05 \
    --truth "$data/flipped.tsv.part"
  mv "$data/flipped.tsv.part" "$data/flipped.tsv"
fi
cd "$build"
exec "$build/bench/assist_bench" "$data/lower.tsv" "$data/lower" 6000 "${ks[@]}" \
  --names-truth "$data/flipped.tsv" "$data/flipped"
