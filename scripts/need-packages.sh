# Sourced by the other scripts: need_packages CHECK... installs what is
# missing. Each CHECK is "package:test", where test is a shell command that
# succeeds when the package's tool or files are already there.
#
# As root the missing packages are installed with apt-get (after an apt-get
# update); anyone else is told what to install and the script stops.
need_packages() {
    local missing=() check package test
    for check in "$@"; do
        package=${check%%:*}
        test=${check#*:}
        if ! eval "$test" >/dev/null 2>&1; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing: ${missing[*]}. Install them first, for example:" >&2
        echo "  sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

# What every build needs: CLI11 parses the program's options (header-only).
BUILD_PACKAGES=(
    "cmake:command -v cmake"
    "g++:command -v g++"
    "make:command -v make"
    "libcli11-dev:test -f /usr/include/CLI/CLI.hpp"
)

# What the tests need besides: GoogleTest, valgrind for the two tests that
# run under memcheck, a JSON parser that reads the program's JSON output
# back (header-only), and an SVG renderer and a PNG reader for the picture
# of the spectrum.
TEST_PACKAGES=(
    "libgtest-dev:test -f /usr/include/gtest/gtest.h"
    "valgrind:command -v valgrind"
    "nlohmann-json3-dev:test -f /usr/include/nlohmann/json.hpp"
    "librsvg2-bin:command -v rsvg-convert"
    "libpng-dev:test -f /usr/include/png.h"
)

# libFuzzer for the clang that is installed: whether a fuzz target links
# tells, wherever that clang keeps its runtime, and the runtime's package is
# named after clang's major version. Call it once clang is there.
need_fuzzer_runtime() {
    local major
    major=$(clang++ -dumpversion | cut -d. -f1)
    need_packages "libclang-rt-$major-dev:echo 'extern \"C\" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' | clang++ -x c++ - -fsanitize=fuzzer -o /dev/null"
}
