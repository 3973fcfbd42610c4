#!/usr/bin/env bash
# Takes the README's screenshots of the tool as a person sees it: a real X server (Xvfb) with a
# window manager drawing the frame, the demo samples loaded and the first one on display,
# magnified. Two pictures: the window at its first-start size, and a larger window on a screen
# of device pixel ratio 2 (QT_SCALE_FACTOR=2), where the picture area takes the extra room.
# Usage: scripts/screenshot.sh [output folder]   (default: docs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
folder=$(realpath -m "${1:-$root/docs}")

"$root/scripts/install-deps.sh"
need=()
for tool in openbox xdotool import; do
  command -v "$tool" >/dev/null || need+=("$tool")
done
if [[ ${#need[@]} -gt 0 ]]; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    openbox xdotool imagemagick
fi

build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target sorvane -j"$(nproc)"

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$folder"

# shoot OUTPUT SCALE SCREEN [CLIENT_SIZE]: one X server and window manager, one tool in a run
# directory of its own (so no real resume point or setting is touched), one picture of its
# window with the frame.
shoot() {
  local output=$1 scale=$2 screen=$3 size=${4:-}
  local run="$work/run-$scale" display=:97
  mkdir -p "$run"
  cp "$build/bin/sorvane" "$run/"
  cp -r "$root/demo/samples" "$run/samples"

  Xvfb "$display" -screen 0 "${screen}x24" -nolisten tcp &
  local server=$!
  sleep 1
  DISPLAY=$display openbox &
  local manager=$!
  sleep 1
  # The settings (view, size) go to the run directory too, not to the user's own configuration.
  DISPLAY=$display QT_SCALE_FACTOR=$scale LANG=C.UTF-8 XDG_CONFIG_HOME="$run/config" \
    "$run/sorvane" 2>/dev/null &
  local tool=$!
  local window=""
  for _ in $(seq 50); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Sorvane$' 2>/dev/null |
      head -n 1) && [[ -n "$window" ]] && break
    sleep 0.2
  done
  [[ -n "$window" ]] || { echo "the window did not appear" >&2; exit 1; }
  export DISPLAY=$display
  xdotool windowactivate --sync "$window"
  if [[ -n "$size" ]]; then
    xdotool windowsize --sync "$window" ${size/x/ }
    xdotool windowmove --sync "$window" 40 40
  fi
  sleep 0.5
  xdotool key Return   # the path box has the focus: an empty box loads the samples beside the tool
  sleep 0.5
  xdotool key Tab       # leave the path box, then step to the first sample
  xdotool key Right
  sleep 0.5
  xdotool key 2         # the picture says aB3x: correct the second character
  sleep 0.3
  xdotool key z         # the magnified view
  sleep 0.8
  import -frame -window "$window" +repage "$output"
  echo "wrote $output"
  kill "$tool" "$manager" "$server" 2>/dev/null || true
  wait "$tool" "$manager" "$server" 2>/dev/null || true
  unset DISPLAY
}

shoot "$folder/screenshot.png" 1 800x600
# 1200 x 900 device pixels: a window of 600 x 450 at twice the density.
shoot "$folder/screenshot-large-2x.png" 2 1600x1200 1200x900
