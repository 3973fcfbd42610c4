#!/usr/bin/env bash
# Makes the base network every set starts from, assist/base/case-base.pt: draws pictures of every
# style family that is not held out, with their true case, and pretrains the engine's network on
# them with a fixed seed. The held-out families are drawn too, but only to report how the base
# reads them at the end; nothing is decided from them. About an hour of CPU on one core (the
# training is single-threaded, so the same seed makes the same file): run it under nice.
# Usage: scripts/make-base-network.sh [PICTURES [STEPS [CHANNELS]]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/bench"
pictures=${1:-48000}
steps=${2:-9000}
channels=${3:-24}
name=zoo-2

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF -DSORVANE_BENCH=ON >/dev/null
cmake --build "$build" --target pretrain_base make_captchas -j2

data="$build/base-network"
draw() {  # FOLDER ZOO COUNT SEED
  if [[ ! -e "$data/$1.tsv" ]]; then
    QT_QPA_PLATFORM=offscreen "$build/bench/make_captchas" "$data/$1" "$3" --zoo "$2" \
      --seed "$4" --names lower --truth "$data/$1.tsv.part"
    mv "$data/$1.tsv.part" "$data/$1.tsv"
  fi
}
seen="seen-$pictures"  # a draw of another size is drawn anew, never a smaller one reused
draw "$seen" seen "$pictures" 101
draw seen-check seen 1100 202
draw held-out-check held-out 1000 303

"$build/bench/pretrain_base" "$data/$seen.tsv" "$data/$seen" "$data/case-base.pt" \
  --name "$name" --steps "$steps" --seed 1 --channels "$channels" \
  --check "$data/seen-check.tsv" "$data/seen-check" \
  --check "$data/held-out-check.tsv" "$data/held-out-check"
mkdir -p "$root/assist/base"
cp "$data/case-base.pt" "$root/assist/base/case-base.pt"
