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

# What every build needs: CLI11 parses the program's options (header-only),
# GNU Nettle gives the fingerprint its SHA-256.
BUILD_PACKAGES=(
    "cmake:command -v cmake"
    "g++:command -v g++"
    "make:command -v make"
    "libcli11-dev:test -f /usr/include/CLI/CLI.hpp"
    "nettle-dev:test -f /usr/include/nettle/sha2.h"
)

# What the tests need besides: GoogleTest, valgrind for the two tests that
# run under memcheck, a JSON parser that reads the program's JSON output
# back (header-only), Python 3, whose hashlib recomputes the fingerprint, and
# an SVG renderer and a PNG reader for the picture of the spectrum.
TEST_PACKAGES=(
    "libgtest-dev:test -f /usr/include/gtest/gtest.h"
    "valgrind:command -v valgrind"
    "nlohmann-json3-dev:test -f /usr/include/nlohmann/json.hpp"
    "python3:command -v python3"
    "librsvg2-bin:command -v rsvg-convert"
    "libpng-dev:test -f /usr/include/png.h"
)

# What scripts/check-arch.sh needs besides: Debian's cross compilers and
# QEMU's user-mode emulators (static or not).
ARCH_PACKAGES=(
    "g++-aarch64-linux-gnu:command -v aarch64-linux-gnu-g++"
    "g++-powerpc64le-linux-gnu:command -v powerpc64le-linux-gnu-g++"
    "g++-s390x-linux-gnu:command -v s390x-linux-gnu-g++"
    "qemu-user-static:(for q in aarch64 ppc64le s390x; do command -v qemu-\$q-static || command -v qemu-\$q || exit 1; done)"
)

# The Python package and its tests: Debian's Python with its headers, numpy
# and pybind11 to build, pytest, scipy (the peer the tests compare with) and
# matplotlib (the plot's test).
PYTHON_PACKAGES=(
    "python3-dev:/usr/bin/python3 -c 'import sys, sysconfig, os; sys.exit(not os.path.isfile(os.path.join(sysconfig.get_paths()[\"include\"], \"Python.h\")))'"
    "python3-numpy:/usr/bin/python3 -c 'import numpy'"
    "python3-pybind11:/usr/bin/python3 -c 'import pybind11'"
    "python3-pytest:/usr/bin/python3 -c 'import pytest'"
    "python3-scipy:/usr/bin/python3 -c 'import scipy.linalg'"
    "python3-matplotlib:/usr/bin/python3 -c 'import matplotlib'"
)

# The distributed engine korvane-mpi: Open MPI (mpirun and its C interface)
# and ScaLAPACK built for it, with BLACS; OpenBLAS under it.
MPI_PACKAGES=(
    "openmpi-bin:command -v mpirun"
    "libopenmpi-dev:test -f /usr/lib/x86_64-linux-gnu/openmpi/include/mpi.h || command -v mpicc"
    "libscalapack-openmpi-dev:ls /usr/lib/*/libscalapack-openmpi.so"
    "libopenblas-dev:ls /usr/lib/*/libopenblas.so"
)

# libFuzzer for the clang that is installed: whether a fuzz target links
# tells, wherever that clang keeps its runtime, and the runtime's package is
# named after clang's major version. Call it once clang is there.
need_fuzzer_runtime() {
    local major
    major=$(clang++ -dumpversion | cut -d. -f1)
    need_packages "libclang-rt-$major-dev:echo 'extern \"C\" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' | clang++ -x c++ - -fsanitize=fuzzer -o /dev/null"
}
