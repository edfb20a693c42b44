#!/usr/bin/env bash
# The test suite under ThreadSanitizer: every solve that runs on more than one
# thread (the tests run the whole corpus on two and three) is checked for data
# races; the first report fails its test.
#
# Builds in build/tsan/ (gcc, -O1 -g -fsanitize=thread). The run-time clones
# of the hot loops are off (KORVANE_NO_CLONES): their resolvers run before
# the sanitizer's run time is set up. Valgrind does not run here, so the two
# memcheck tests are left out, and the tests that fill the address space are
# skipped, as under the address sanitizer. Extra arguments go to ctest (for
# example -R Golden).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

need_packages "${BUILD_PACKAGES[@]}" "libgtest-dev:test -f /usr/include/gtest/gtest.h"

start=$SECONDS
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DKORVANE_BUILD_TESTS=ON -DKORVANE_MEMCHECK=OFF -DKORVANE_MPI=OFF \
    -DCMAKE_CXX_FLAGS="-O1 -g -fno-omit-frame-pointer -fsanitize=thread -DKORVANE_NO_CLONES" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build/tsan -j2
# The sanitizer's shadow memory needs the address layout it expects; setarch
# -R turns off the randomisation that newer kernels make too wide for it.
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi
# Refused allocations come back as null, as they do without the sanitizer.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 allocator_may_return_null=1 ${TSAN_OPTIONS:-}" \
    "${run[@]}" ctest --test-dir build/tsan --output-on-failure "$@"
echo "ThreadSanitizer: no race reported ($((SECONDS - start)) s with the build)"
