#!/usr/bin/env bash
# Install Korvane into a temporary prefix and build the example consumer
# (examples/consumer) against it, once through find_package(Korvane) and once
# through pkg-config; both must print examples/consumer/expected.txt. A
# small consumer of Korvane::fingerprint must print the installed program's
# --fingerprint. Also checks that the install holds what it should and
# nothing else. Then the
# same with the shared library (BUILD_SHARED_LIBS, built in
# build/install-shared/): its versioned file and soname, and a program and
# consumers that run on it.
#
# Usage: scripts/check-install.sh [BUILD_DIR]
# BUILD_DIR is an existing build tree of the static library to install from
# (run-tests.sh passes build/release/); without it the library and program
# are built in build/install/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

need_packages "${BUILD_PACKAGES[@]}" "pkg-config:command -v pkg-config"

build=${1:-build/install}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF
fi
cmake --build "$build" -j2 --target korvane
shared_build=build/install-shared
cmake -S . -B "$shared_build" -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON
cmake --build "$shared_build" -j2 --target korvane

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check-install: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(Korvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
soname_version=${version%.*}

# The file of the shared solver library that PROGRAM loads, links resolved.
solver_loaded_by() {
    local path
    path=$(ldd "$1" | sed -n 's/.*libkorvane_solver\.so[.0-9]* => \([^ ]*\) .*/\1/p')
    [ -n "$path" ] && realpath "$path"
}

# check_install BUILD_DIR KIND: install BUILD_DIR into a prefix of its own and
# check it; KIND is static or shared.
check_install() {
    local build=$1 kind=$2
    local prefix="$work/$kind/prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null

    # The program and its manual page, the library, its headers and the
    # package files; no tests and no tools.
    [ -x "$prefix/bin/korvane" ] || fail "bin/korvane is not installed"
    local library='libkorvane_solver\.a'
    [ "$kind" = shared ] && library="libkorvane_solver\.so\.${version//./\\.}"
    local unexpected
    unexpected=$(cd "$prefix" && find . -type f | sed 's|^\./||' | grep -v -E \
        "^(bin/korvane|share/man/man1/korvane\.1|include/korvane/[a-z_]+\.(h|hpp)|lib[^/]*(/[^/]+)?/($library|libkorvane_fingerprint\.a|cmake/Korvane/Korvane[A-Za-z-]*\.cmake|pkgconfig/korvane\.pc))\$" \
        || true)
    [ -z "$unexpected" ] || fail "unexpected files installed ($kind): $unexpected"
    local pc libdir
    pc=$(find "$prefix" -name korvane.pc)
    libdir=$(cd "$(dirname "$(dirname "$pc")")" && pwd -P)

    if [ "$kind" = shared ]; then
        # The real file named by the full version, the soname by major and
        # minor, and the name the linker looks for.
        local soname
        soname=$(readelf -d "$libdir/libkorvane_solver.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
        [ "$soname" = "libkorvane_solver.so.$soname_version" ] ||
            fail "the shared library's soname is '$soname', not libkorvane_solver.so.$soname_version"
        [ -L "$libdir/libkorvane_solver.so.$soname_version" ] && [ -L "$libdir/libkorvane_solver.so" ] ||
            fail "the links libkorvane_solver.so and libkorvane_solver.so.$soname_version are not installed"
        [ "$(solver_loaded_by "$prefix/bin/korvane")" = "$libdir/libkorvane_solver.so.$version" ] ||
            fail "the installed program does not run on the installed shared library"
    fi

    # The manual page renders without warnings, names the installed version,
    # and lists every option that --help lists.
    local page="$prefix/share/man/man1/korvane.1" program_version
    [ -f "$page" ] || fail "share/man/man1/korvane.1 is not installed"
    program_version=$("$prefix/bin/korvane" --version) || fail "korvane --version failed"
    grep -q "\"Korvane ${program_version#korvane }\"" "$page" ||
        fail "the manual page does not name version ${program_version#korvane }"
    if command -v man >/dev/null; then
        local warnings text option
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
        text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
        for option in $("$prefix/bin/korvane" --help | grep -o -E -- '--[a-z]+' | sort -u); do
            grep -q -- "$option" <<<"$text" || fail "the manual page does not describe $option"
        done
    fi

    # CMake: the package, found by version, carries -ffp-contract=off into
    # the consumer's own compile.
    local consumer="$work/$kind/consumer"
    cmake -S examples/consumer -B "$consumer" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    cmake --build "$consumer" >/dev/null
    grep -q -- '-ffp-contract=off' "$consumer/compile_commands.json" ||
        fail "Korvane::solver does not pass -ffp-contract=off to the consumer"
    expect_output "$consumer/consumer" "CMake ($kind)"
    if [ "$kind" = shared ]; then
        [ "$(solver_loaded_by "$consumer/consumer")" = "$libdir/libkorvane_solver.so.$version" ] ||
            fail "the consumer built with CMake does not run on the installed shared library"
    fi

    # The fingerprint library, through the same package: a consumer's
    # korvane::fingerprint is the installed program's --fingerprint.
    local printer="$work/$kind/fingerprint_consumer"
    mkdir -p "$printer"
    cat >"$printer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(fingerprint_consumer LANGUAGES CXX)
find_package(Korvane 0.2 REQUIRED)
add_executable(fingerprint_consumer main.cpp)
target_link_libraries(fingerprint_consumer PRIVATE Korvane::fingerprint)
CMAKE
    cat >"$printer/main.cpp" <<'CPP'
#include <korvane/korvane_fingerprint.hpp>
#include <iostream>
int main()
{
    korvane::Options options;
    options.want_vectors = true;
    std::cout << korvane::fingerprint(korvane::solve({{1, 2, 3}, {-2, 1, 4}, {0.5, -1, 2}}, options)) << "\n";
}
CPP
    cmake -S "$printer" -B "$printer/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$printer/build" >/dev/null
    [ "$("$printer/build/fingerprint_consumer")" = "$("$prefix/bin/korvane" -v --fingerprint examples/KorvaneIn.txt)" ] ||
        fail "Korvane::fingerprint does not give the program's fingerprint ($kind)"

    # pkg-config
    PKG_CONFIG_PATH="$(dirname "$pc")" pkg-config --cflags korvane | grep -q -- '-ffp-contract=off' ||
        fail "korvane.pc lacks -ffp-contract=off"
    # shellcheck disable=SC2046  # the flags are separate words
    g++ -std=c++17 -Wall -Wextra -o "$work/$kind/pc_consumer" examples/consumer/main.cpp \
        $(PKG_CONFIG_PATH="$(dirname "$pc")" pkg-config --cflags --libs korvane)
    LD_LIBRARY_PATH="$libdir" expect_output "$work/$kind/pc_consumer" "pkg-config ($kind)"
}

expect_output() {
    local program=$1 how=$2
    "$program" >"$work/out.txt" || fail "the consumer built with $how failed"
    diff -u examples/consumer/expected.txt "$work/out.txt" ||
        fail "the consumer built with $how printed the wrong results"
}

check_install "$build" static
check_install "$shared_build" shared

echo "check-install: the installed package works through CMake and pkg-config, static and shared, Korvane::fingerprint too"
