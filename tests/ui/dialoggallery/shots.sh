#!/usr/bin/env bash
# Screenshots of dialogs on a private Xvfb of the given size:
#   shots.sh <build-dir> <out-dir> <width>x<height> <language> <dialog>...
# Writes <out-dir>/<dialog>-<language>-<size>.png.
set -euo pipefail
build=$1 out=$2 size=$3 lang=$4; shift 4
mkdir -p "$out"
exec 3< <(Xvfb -displayfd 1 -screen 0 "${size}x24" -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r display <&3
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
for d in "$@"; do
    "$build/tests/ui/dialoggallery/dialog-gallery" "$d" "$lang" 6000 >"$out/.gallery.out" 2>&1 &
    pid=$!
    for _ in $(seq 100); do grep -q shown "$out/.gallery.out" 2>/dev/null && break; sleep 0.1; done
    sleep 0.5
    import -window root "$out/$d-$lang-$size.png"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
done
