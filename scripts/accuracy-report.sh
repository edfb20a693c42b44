#!/usr/bin/env bash
# Korvane against LAPACK's dgeev on the matrices of the accuracy table (and a
# few types at n = 300), its condition numbers against dgeevx's, and the three
# balancings side by side: builds tools/accuracy/accuracy_report.cpp in
# build/acc/ and runs it; arguments select cases by name (substrings). The
# tables go to standard output and to build/acc/accuracy-report.txt; exits
# non-zero when a case is not OK (see the tool's header for what OK means).
#
# Installs liblapack-dev when missing (as root). Only the report tool links
# LAPACK: the script checks that the program does not.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

need_packages "${BUILD_PACKAGES[@]}" "liblapack-dev:dpkg -s liblapack-dev"

cmake -S . -B build/acc -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/acc -j2 --target korvane_accuracy_report korvane korvane_dump >/dev/null

for program in build/acc/driver/korvane build/acc/tools/korvane_dump; do
    if ldd "$program" | grep -qi -e lapack -e blas; then
        echo "$program links LAPACK or BLAS; it must not" >&2
        exit 1
    fi
done

build/acc/tools/accuracy/korvane_accuracy_report "$@" | tee build/acc/accuracy-report.txt
exit "${PIPESTATUS[0]}"
