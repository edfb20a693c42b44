#!/usr/bin/env bash
# Build Korvane (Release, no tests) in build/example/ and run it once on
# examples/KorvaneIn.txt in a scratch folder, answering y to both questions;
# then show the results file.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

need_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build/example -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF
cmake --build build/example -j2 --target korvane

program="$PWD/build/example/driver/korvane"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp examples/KorvaneIn.txt "$scratch/"

# y: ready; y: eigenvectors wanted. The end of input then ends the closing
# pause.
(cd "$scratch" && printf 'y\ny\n' | "$program")

echo
echo "----- KorvaneRes.txt -----"
cat "$scratch/KorvaneRes.txt"
