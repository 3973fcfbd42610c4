#!/usr/bin/env bash
# Checks the package that scripts/package.sh built: it ships exactly the tool and its desktop
# files, its dependencies were computed, and the installed desktop file, AppStream metadata and
# man pages (English and Chinese) pass their validators without a single warning.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
app_id=io.github.sorvane.Sorvane

"$root/scripts/install-deps.sh" --package
shopt -s nullglob
debs=("$root"/build/package/sorvane_*.deb)
if [[ ${#debs[@]} -ne 1 ]]; then
  echo "check-package: expected one package in build/package, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

failures=0
fail() {
  printf 'check-package: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Exactly these files: no demo samples, tests, benchmarks or static libraries.
expected="./usr/bin/sorvane
./usr/share/applications/$app_id.desktop
./usr/share/icons/hicolor/256x256/apps/$app_id.png
./usr/share/icons/hicolor/48x48/apps/$app_id.png
./usr/share/icons/hicolor/scalable/apps/$app_id.svg
./usr/share/man/man1/sorvane.1.gz
./usr/share/man/zh_CN/man1/sorvane.1.gz
./usr/share/metainfo/$app_id.metainfo.xml"
shipped=$(cd "$tree" && find . -type f -o -type l | LC_ALL=C sort)
if [[ "$shipped" != "$expected" ]]; then
  fail "the package ships other files than expected:"
  diff <(echo "$expected") <(echo "$shipped") >&2 || true
fi

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libpng16-16 libc6 qt6-qpa-plugins; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

output=$(desktop-file-validate "$tree/usr/share/applications/$app_id.desktop" 2>&1) ||
  fail "desktop-file-validate failed"
[[ -z "$output" ]] || fail "desktop-file-validate: $output"

# Errors, warnings and even info notes fail the check, also when the status is 0.
output=$(appstreamcli validate --no-net --no-color "$tree/usr/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate failed: $output"
if grep -qE '^[EWI]:' <<<"$output"; then
  fail "appstreamcli validate: $output"
fi
output=$(appstreamcli validate-tree --no-net --no-color "$tree" 2>&1) ||
  fail "appstreamcli validate-tree failed: $output"
if grep -qE '^[EWI]:' <<<"$output"; then
  fail "appstreamcli validate-tree: $output"
fi

for page in man/man1 man/zh_CN/man1; do
  output=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$tree/usr/share/$page/sorvane.1.gz" 2>&1 >/dev/null) ||
    fail "man failed on $page"
  [[ -z "$output" ]] || fail "man page $page: $output"
done

# The suggestion engine's package: its library and the base network beside it, depending on the
# tool and on Torch.
engines=("$root"/build/package/sorvane-assist_*.deb)
if [[ ${#engines[@]} -eq 1 ]]; then
  engine=${engines[0]}
  shipped=$(dpkg-deb -c "$engine" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort | tr '\n' ' ')
  [[ "$shipped" == "./usr/lib/"*"/sorvane/case-base.pt ./usr/lib/"*"/sorvane/libsorvane_assist.so " ]] ||
    fail "sorvane-assist ships other files than its library and base network: $shipped"
  engine_tree=$(mktemp -d)
  dpkg-deb -x "$engine" "$engine_tree"
  base=$(echo "$engine_tree"/usr/lib/*/sorvane/case-base.pt)
  cmp -s "$base" "$root/assist/base/case-base.pt" ||
    fail "sorvane-assist's base network is not assist/base/case-base.pt"
  base_bytes=$(stat -c %s "$base")
  [[ $base_bytes -le $((8 * 1024 * 1024)) ]] || fail "the base network has $base_bytes bytes"
  [[ "$(head -c 2 "$base")" == "PK" ]] || fail "the base network is not a model file"
  rm -rf "$engine_tree"
  depends=$(dpkg-deb -f "$engine" Depends)
  for needed in "sorvane (= " libtorch; do
    [[ "$depends" == *"$needed"* ]] || fail "sorvane-assist's Depends lacks $needed: $depends"
  done
  [[ "$(dpkg-deb -f "$deb" Depends)" != *libtorch* ]] || fail "sorvane itself depends on Torch"
fi

if [[ $failures -gt 0 ]]; then
  echo "check-package: $failures problem(s) in $deb" >&2
  exit 1
fi
echo "check-package: $deb is fine"
