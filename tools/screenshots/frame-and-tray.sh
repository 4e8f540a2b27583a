#!/bin/sh
# Takes screenshots of the main frame (start page, information page with
# messages, error page with the server gone), of a reading window opened from
# a message link, and of the tray icon's three looks in the tray host
# (trayer), under a virtual X server against the demo OA server.
#
#   tools/screenshots/frame-and-tray.sh [output folder]
#
# BUILD_DIR names the build folder (default: build beside the sources); the
# pictures go to the output folder (default: ./shots):
#   frame-start.png, frame-information.png, frame-error.png  (240x480 frame)
#   reader.png                                                (reading window)
#   tray-156-online.png, tray-147-blink.png, tray-157-offline.png
#     (the tray panel, scaled up four times; KEEP_SCREENS=1 also keeps the
#     whole screens they are cut from, screen-tray-*.png)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=${BUILD_DIR:-$source_dir/build}
out_dir=${1:-$PWD/shots}

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja
fi
cmake --build "$build_dir" --target pinewick-shot-frame pinewick-demo-server

mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
runtime_dir=$(mktemp -d)
chmod 700 "$runtime_dir"
trap 'rm -rf "$runtime_dir"' EXIT
# The web engine refuses to run as root with its sandbox on.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# The web engine's graphics set-up dump, kept out of the terminal.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"

# On the virtual screen: trayer at the bottom-right corner, a fixed width so
# that its place does not move as icons come and go; then the pictures; then
# the panel's place, read while it still stands, for the crop.
XDG_RUNTIME_DIR=$runtime_dir xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    trayer --edge bottom --align right --widthtype pixel --width 48 --height 24 >/dev/null 2>&1 &
    tray=$!
    for _ in $(seq 50); do xdotool search --classname "^panel\$" >/dev/null 2>&1 && break; sleep 0.1; done
    status=0
    "$1/bin/pinewick-shot-frame" "$2" || status=$?
    panel=$(xdotool search --classname "^panel\$" | head -1)
    xwininfo -id "$panel" | awk "/Absolute upper-left X/ {x=\$NF} /Absolute upper-left Y/ {y=\$NF}
        /^ *Width/ {w=\$NF} /^ *Height/ {h=\$NF} END {print w \"x\" h \"+\" x \"+\" y}" \
        > "$2/.tray-geometry"
    kill $tray
    exit $status
' frame-and-tray "$build_dir" "$out_dir"

geometry=$(cat "$out_dir/.tray-geometry")
rm -f "$out_dir/.tray-geometry"
for look in 156-online 147-blink 157-offline; do
    id=${look%%-*}
    convert "$out_dir/screen-tray-$id.png" -crop "$geometry" +repage \
        -filter point -resize 400% "$out_dir/tray-$look.png"
    [ -n "${KEEP_SCREENS:-}" ] || rm -f "$out_dir/screen-tray-$id.png"
    echo "saved $out_dir/tray-$look.png (panel $geometry, scaled 4x)"
done
