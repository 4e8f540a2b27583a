#!/bin/sh
# Takes screenshots of the login dialog, collapsed and expanded (and of the
# other dialogs and the local pages), with the real widgets under a virtual X
# server, once for each language.
#
#   tools/screenshots/login-dialog.sh [output folder]
#
# BUILD_DIR names the build folder (default: build beside the sources); the
# pictures go to the output folder (default: ./shots). LANGUAGES lists the
# locales to shoot (default: zh_CN en_US zh_TW); the built-in Simplified
# Chinese pictures have plain names, the others end in the locale
# (about-en_US.png).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=${BUILD_DIR:-$source_dir/build}
out_dir=${1:-$PWD/shots}

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja
fi
cmake --build "$build_dir" --target pinewick-shot-dialogs pinewick_languages

mkdir -p "$out_dir"
runtime_dir=$(mktemp -d)
chmod 700 "$runtime_dir"
trap 'rm -rf "$runtime_dir"' EXIT
for locale in ${LANGUAGES:-zh_CN en_US zh_TW}; do
    suffix=-$locale
    [ "$locale" = zh_CN ] && suffix=
    env -u LC_ALL -u LC_MESSAGES LANG="$locale.UTF-8" XDG_RUNTIME_DIR=$runtime_dir \
        xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$build_dir/bin/pinewick-shot-dialogs" "$out_dir" "$suffix"
done
