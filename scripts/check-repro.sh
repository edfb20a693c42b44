#!/usr/bin/env bash
# Reproducibility: the solver gives the same bits with every compiler and
# optimisation level. Builds the solver and tools/dump.cpp (korvane_dump)
# with
#   gcc -O0,  gcc -O3 -march=native,  clang -O2
# (the project adds -ffp-contract=off to every build, CMakeLists.txt),
# and a fourth time with gcc -O3 -mavx2 and the run-time clones of the hot
# loops off (KORVANE_NO_CLONES, solver/kernels/vector_clones.h): on a processor with
# AVX-512 the other builds all run the AVX-512 clones, so this one checks the
# AVX2 code;
# runs each on a corpus (the golden corpus of tests/golden_corpus.h, random
# matrices up to n = 200 and some of the accuracy table's families, written
# by tools/accuracy/write_corpus.cpp) and compares ierr and the bits of wr,
# wi and B byte for byte, among the builds and, for the golden corpus's fully
# recorded cases, with tests/golden; up to n = 300 also those of the
# condition numbers, bounds and left vectors, of the careful and no
# balancing and of the orthogonal engine's Hessenberg form and its Q
# (korvane_dump --all). Each build also solves every matrix for
# the eigenvalues alone, which must give the very ierr, wr and wi of its full
# solve, and solves both ways again on two threads (korvane_dump --threads 2),
# which must give the bits of one. Exits non-zero on any difference.
#
# One exception: the sign bit of a NaN. IEEE 754 does not fix the sign of a
# NaN result, x86 passes on the NaN of the first operand, and a compiler may
# swap the operands of a commutative operation; so NaNs are compared as NaNs,
# and a difference in their sign is reported as a note, not a failure.
#
# Builds go to build/repro-<name>/, the corpus and the bits to
# build/repro-corpus/ (KORVANE_REPRO_DIR sets another parent folder than
# build/); the bits, some hundreds of MB, are removed when every build
# agrees, and kept for a look when one does not. clang is installed when
# missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

need_packages "${BUILD_PACKAGES[@]}" "clang:command -v clang++"

root=${KORVANE_REPRO_DIR:-$PWD/build}
jobs=$(nproc 2>/dev/null || echo 2)

# name : compiler : flags
configs=(
    "gcc-O0:g++:-O0"
    "gcc-O3-native:g++:-O3 -march=native"
    "clang-O2:clang++:-O2"
    "gcc-O3-avx2-noclones:g++:-O3 -mavx2 -DKORVANE_NO_CLONES"
)

start=$SECONDS
names=()
for config in "${configs[@]}"; do
    IFS=: read -r name cxx flags <<<"$config"
    names+=("$name")
    dir="$root/repro-$name"
    mkdir -p "$dir"
    # An unknown build type adds no flags of its own: the flags are exactly
    # those above (plus the project's warnings and -ffp-contract=off).
    cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Repro \
        -DCMAKE_CXX_FLAGS_REPRO="" -DCMAKE_CXX_FLAGS="$flags" \
        -DKORVANE_BUILD_TESTS=OFF -DKORVANE_MPI=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$dir/configure.log" 2>&1 ||
        { cat "$dir/configure.log"; exit 1; }
    cmake --build "$dir" -j"$jobs" --target korvane_dump korvane_write_corpus >"$dir/build.log" 2>&1 ||
        { cat "$dir/build.log"; exit 1; }
    line=$(grep -o '"command": "[^"]*hessenberg_qr.cpp[^"]*"' "$dir/compile_commands.json" | head -1 || true)
    echo "built $name: ${line:-(compile command not found)}"
    # No fused multiply-add in the solver's code, whatever the target allows:
    # compilers have fused a sum beside a difference into one instruction
    # despite -ffp-contract=off, which changes the bits on the processors
    # that have it.
    fused=$(objdump -d "$dir/solver/libkorvane_solver.a" | grep -E '[[:space:]]vfn?m(add|sub)' | head -5 || true)
    if [ -n "$fused" ]; then
        echo "DIFFERENT: $name's solver library holds fused multiply-adds:"
        echo "$fused"
        exit 1
    fi
done

corpus="$root/repro-corpus"
rm -rf "$corpus"
mkdir -p "$corpus/matrices"
"$root/repro-${names[0]}/tools/accuracy/korvane_write_corpus" "$corpus/matrices"

# Every quiet NaN, whatever its sign, as the word "nan".
canonical() { sed -E 's/(^| )[7f]ff[89a-f][0-9a-f]{12}/\1nan/g' "$1"; }

differences=0
nan_notes=0
count=0
for matrix in "$corpus/matrices"/*.txt; do
    base=$(basename "$matrix" .txt)
    count=$((count + 1))
    # Up to n = 300 also the condition numbers and the other balancings.
    all=()
    if [ "$(head -c 16 "$matrix" | tr -s ' \n' ' ' | cut -d' ' -f1)" -le 300 ]; then
        all=(--all)
    fi
    for name in "${names[@]}"; do
        mkdir -p "$corpus/$name"
        "$root/repro-$name/tools/korvane_dump" "${all[@]}" "$matrix" >"$corpus/$name/$base.bits"
        "$root/repro-$name/tools/korvane_dump" --values "$matrix" >"$corpus/$name/$base.values"
        if ! cmp -s <(head -n 3 "$corpus/$name/$base.bits") "$corpus/$name/$base.values"; then
            echo "DIFFERENT: $base: $name's eigenvalues alone and its full solve"
            differences=$((differences + 1))
        fi
        # Two threads against one, NaNs and all: the same code, the same bits.
        for kind in bits values; do
            if [ $kind = values ]; then flags=(--values); else flags=("${all[@]}"); fi
            "$root/repro-$name/tools/korvane_dump" "${flags[@]}" --threads 2 "$matrix" \
                >"$corpus/$name/$base.$kind-2threads"
            if ! cmp -s "$corpus/$name/$base.$kind" "$corpus/$name/$base.$kind-2threads"; then
                echo "DIFFERENT: $base: $name on two threads and on one ($kind)"
                differences=$((differences + 1))
            fi
        done
    done
    first="$corpus/${names[0]}/$base.bits"
    for name in "${names[@]:1}"; do
        other="$corpus/$name/$base.bits"
        if cmp -s "$first" "$other"; then
            continue
        elif cmp -s <(canonical "$first") <(canonical "$other"); then
            echo "note: $base: ${names[0]} and $name differ only in the sign of NaNs"
            nan_notes=$((nan_notes + 1))
        else
            echo "DIFFERENT: $base: ${names[0]} and $name"
            differences=$((differences + 1))
        fi
    done
    golden="tests/golden/${base#golden_}.txt"
    # The golden files hold the default solve alone: the first part.
    if [[ $base == golden_* && -f $golden ]] &&
        ! cmp -s <(sed '/^balancing /,$d' "$first") "$golden"; then
        echo "DIFFERENT: $base: ${names[0]} and the recorded $golden"
        differences=$((differences + 1))
    fi
done

echo "reproducibility: $count matrices (n up to 1200), with and without the eigenvectors," \
    "on one thread and on two, builds ${names[*]}:" \
    "$differences difference(s), $nan_notes NaN-sign note(s) ($((SECONDS - start)) s)"
if [ "$differences" -ne 0 ]; then
    echo "the bits of every build are in $corpus"
    exit 1
fi
rm -rf "$corpus"
if [ "$nan_notes" -ne 0 ]; then
    echo "every build, on one thread and on two, gives the same bits of ierr, wr, wi and B (and," \
        "up to n = 300, of the condition numbers, bounds, left vectors and the other balancings)," \
        "the signs of NaNs aside, and the same ierr, wr and wi for the eigenvalues alone"
else
    echo "every build, on one thread and on two, gives the same bits of ierr, wr, wi and B (and," \
        "up to n = 300, of the condition numbers, bounds, left vectors and the other balancings)," \
        "and the same ierr, wr and wi for the eigenvalues alone"
fi
