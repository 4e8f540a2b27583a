#!/usr/bin/env bash
# Builds Pinewick with its tests and runs every test on a virtual X server;
# then runs them once more in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), the client they start included (the few
# left out are listed with their reasons in tests/CMakeLists.txt), and runs
# each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
. scripts/env.sh
xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON > /dev/null
cmake --build build-test
(cd build-test && xvfb ctest --output-on-failure -j2 "$@")

echo "== the same tests under the sanitizers (the ones left out are listed as disabled)"
# Two at a time as above: the tests that start the client run alone.
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=ON -DPINEWICK_SANITIZE=ON > /dev/null
cmake --build build-asan
# The leak checker's own tracer now and then crashes at the end of a client
# with many threads ("Tracer caught signal 11", "LeakSanitizer has
# encountered a fatal error"), which ends that client with 1: a test that
# fails once is run a second time. A finding of the sanitizers repeats.
(cd build-asan && xvfb ctest --output-on-failure -j2 --repeat until-pass:2 "$@")

echo "== the fuzz targets, a few seconds each"
bash fuzz/run.sh --seconds 5
