#!/usr/bin/env bash
# Install Korvane into a temporary prefix and build the example consumer
# (examples/consumer) against it, once through find_package(Korvane) and once
# through pkg-config; both must print examples/consumer/expected.txt. A
# small consumer of Korvane::fingerprint must print the installed program's
# --fingerprint. Also checks that the install holds what it should and
# nothing else.
#
# Usage: scripts/check-install.sh [BUILD_DIR]
# BUILD_DIR is an existing build tree to install from (run-tests.sh passes
# build/); without it the library and program are built in build-install/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

need_packages "${BUILD_PACKAGES[@]}" "pkg-config:command -v pkg-config"

build=${1:-build-install}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF
fi
cmake --build "$build" -j2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
    echo "check-install: $*" >&2
    exit 1
}

# The program and its manual page, the library, its headers and the package
# files; no tests and no tools.
[ -x "$prefix/bin/korvane" ] || fail "bin/korvane is not installed"
unexpected=$(cd "$prefix" && find . -type f | sed 's|^\./||' | grep -v -E \
    '^(bin/korvane|share/man/man1/korvane\.1|include/korvane/[a-z_]+\.(h|hpp)|lib[^/]*(/[^/]+)?/(libkorvane_solver\.a|libkorvane_fingerprint\.a|cmake/Korvane/Korvane[A-Za-z-]*\.cmake|pkgconfig/korvane\.pc))$' \
    || true)
[ -z "$unexpected" ] || fail "unexpected files installed: $unexpected"

# The manual page renders without warnings, names the installed version, and
# lists every option that --help lists.
page="$prefix/share/man/man1/korvane.1"
[ -f "$page" ] || fail "share/man/man1/korvane.1 is not installed"
version=$("$prefix/bin/korvane" --version) || fail "korvane --version failed"
grep -q "\"Korvane ${version#korvane }\"" "$page" || fail "the manual page does not name version ${version#korvane }"
if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    for option in $("$prefix/bin/korvane" --help | grep -o -E -- '--[a-z]+' | sort -u); do
        grep -q -- "$option" <<<"$text" || fail "the manual page does not describe $option"
    done
fi

expect_output() {
    local program=$1 how=$2
    "$program" >"$work/out.txt" || fail "the consumer built with $how failed"
    diff -u examples/consumer/expected.txt "$work/out.txt" ||
        fail "the consumer built with $how printed the wrong results"
}

# CMake: the package, found by version, carries -ffp-contract=off into the
# consumer's own compile.
cmake -S examples/consumer -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$work/consumer" >/dev/null
grep -q -- '-ffp-contract=off' "$work/consumer/compile_commands.json" ||
    fail "Korvane::solver does not pass -ffp-contract=off to the consumer"
expect_output "$work/consumer/consumer" "CMake"

# The fingerprint library, through the same package: a consumer's
# korvane::fingerprint is the installed program's --fingerprint.
mkdir -p "$work/fingerprint_consumer"
cat >"$work/fingerprint_consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(fingerprint_consumer LANGUAGES CXX)
find_package(Korvane 0.2 REQUIRED)
add_executable(fingerprint_consumer main.cpp)
target_link_libraries(fingerprint_consumer PRIVATE Korvane::fingerprint)
CMAKE
cat >"$work/fingerprint_consumer/main.cpp" <<'CPP'
#include <korvane/korvane_fingerprint.hpp>
#include <iostream>
int main()
{
    korvane::Options options;
    options.want_vectors = true;
    std::cout << korvane::fingerprint(korvane::solve({{1, 2, 3}, {-2, 1, 4}, {0.5, -1, 2}}, options)) << "\n";
}
CPP
cmake -S "$work/fingerprint_consumer" -B "$work/fingerprint_consumer/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/fingerprint_consumer/build" >/dev/null
[ "$("$work/fingerprint_consumer/build/fingerprint_consumer")" = \
    "$("$prefix/bin/korvane" -v --fingerprint examples/KorvaneIn.txt)" ] ||
    fail "Korvane::fingerprint does not give the program's fingerprint"

# pkg-config
pc=$(find "$prefix" -name korvane.pc)
export PKG_CONFIG_PATH="$(dirname "$pc")"
pkg-config --cflags korvane | grep -q -- '-ffp-contract=off' ||
    fail "korvane.pc lacks -ffp-contract=off"
# shellcheck disable=SC2046  # the flags are separate words
g++ -std=c++17 -Wall -Wextra -o "$work/pc_consumer" examples/consumer/main.cpp \
    $(pkg-config --cflags --libs korvane)
expect_output "$work/pc_consumer" "pkg-config"

echo "check-install: the installed package works through CMake and pkg-config, Korvane::fingerprint too"
