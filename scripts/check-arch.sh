#!/usr/bin/env bash
# The same bits on other processors: builds the program and korvane_dump with
# Debian's cross compilers for 64-bit ARM (aarch64), little-endian POWER
# (ppc64le) and big-endian IBM Z (s390x), statically, runs them under QEMU's
# user-mode emulation and compares every byte of what they give with the
# native build's:
#
#   - korvane_dump, the bits of ierr, wr, wi and B, and up to n = 40 with
#     every balancing, the condition numbers, bounds and left vectors, and
#     the orthogonal engine's Hessenberg form and its Q (--all);
#   - up to n = 40 the results files: the dialogue's KorvaneRes.txt (and what
#     it shows on the console), the command line's text (-v --condition,
#     17 digits) and JSON (-v --condition --balance careful) and its
#     messages, and the fingerprint that the command line prints
#     (--fingerprint).
#
# The matrices are those of tools/accuracy/write_corpus.cpp up to n = 64
# (the golden inputs, random ones, graded and badly scaled ones and the
# accuracy table's), 42 of them; larger ones would take minutes each under
# emulation, s390x being the slowest. Each cross build also passes
# scripts/check-solver-arithmetic.sh with its own nm.
#
#   bash scripts/check-arch.sh          all three
#   bash scripts/check-arch.sh s390x    the ones named
#
# Builds go to build/arch/ (KORVANE_ARCH_DIR sets another folder): native/,
# one folder per architecture, and sysroot/, where the static GNU Nettle of
# each architecture is unpacked from Debian's nettle-dev for it (fetched with
# apt-get download; as root the architecture is first added to dpkg's
# foreign architectures, which installs nothing). As root the script also
# installs the cross compilers and qemu-user-static when missing. Exits
# non-zero on any difference; a difference in the sign of a NaN alone, which
# IEEE 754 leaves open, is a note.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

# name : Debian architecture : GNU triplet
all_targets=(
    "aarch64:arm64:aarch64-linux-gnu"
    "ppc64le:ppc64el:powerpc64le-linux-gnu"
    "s390x:s390x:s390x-linux-gnu"
)
targets=()
for wanted in "${@:-aarch64 ppc64le s390x}"; do
    for word in $wanted; do
        found=false
        for target in "${all_targets[@]}"; do
            if [ "${target%%:*}" = "$word" ]; then
                targets+=("$target")
                found=true
            fi
        done
        $found || { echo "usage: bash scripts/check-arch.sh [aarch64] [ppc64le] [s390x]" >&2; exit 2; }
    done
done

root=${KORVANE_ARCH_DIR:-$PWD/build/arch}
jobs=$(nproc 2>/dev/null || echo 2)
start=$SECONDS

# The emulator of a QEMU name (aarch64, ppc64le, s390x), static or not.
qemu_for() { command -v "qemu-$1-static" || command -v "qemu-$1"; }

need_packages "${BUILD_PACKAGES[@]}" "${ARCH_PACKAGES[@]}"

# Debian's static Nettle for one architecture, unpacked into sysroot/ARCH.
cross_nettle() {
    local arch=$1 triplet=$2 sysroot="$root/sysroot/$1" download
    [ -f "$sysroot/usr/lib/$triplet/libnettle.a" ] && return 0
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "Nettle for $arch is needed: as root, run dpkg --add-architecture $arch && apt-get update" >&2
            exit 1
        fi
        echo "Adding the foreign architecture $arch (for apt-get download nettle-dev:$arch)"
        dpkg --add-architecture "$arch"
        apt-get update
    fi
    download=$(mktemp -d)
    chmod 777 "$download" # apt's own user writes the file
    if ! (cd "$download" && apt-get download "nettle-dev:$arch"); then
        [ "$(id -u)" -eq 0 ] && apt-get update && (cd "$download" && apt-get download "nettle-dev:$arch")
    fi
    mkdir -p "$sysroot"
    dpkg-deb -x "$download"/nettle-dev_*.deb "$sysroot"
    rm -rf "$download"
}

# build DIR TARGETS -- CMAKE-ARGUMENTS...: configure and build the targets.
build() {
    local dir=$1 targets=()
    shift
    while [ "$1" != "--" ]; do
        targets+=("$1")
        shift
    done
    shift
    mkdir -p "$dir"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF -DKORVANE_MPI=OFF "$@" \
        >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
    cmake --build "$dir" -j"$jobs" --target "${targets[@]}" >"$dir/build.log" 2>&1 ||
        { cat "$dir/build.log"; return 1; }
}

build "$root/native" korvane korvane_dump korvane_write_corpus --
echo "built native ($(uname -m)) in $root/native"
for target in "${targets[@]}"; do
    IFS=: read -r name arch triplet <<<"$target"
    cross_nettle "$arch" "$triplet"
    sysroot="$root/sysroot/$arch"
    build "$root/$name" korvane korvane_dump -- \
        -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$name" \
        -DCMAKE_CXX_COMPILER="$triplet-g++" -DCMAKE_EXE_LINKER_FLAGS=-static \
        -DKORVANE_NETTLE_INCLUDE_DIR="$sysroot/usr/include" \
        -DKORVANE_NETTLE_LIBRARY="$sysroot/usr/lib/$triplet/libnettle.a"
    NM="$triplet-nm" CXX="$triplet-g++" bash scripts/check-solver-arithmetic.sh "$root/$name"
    echo "built $name with $triplet-g++ $("$triplet-g++" -dumpversion) in $root/$name, $((SECONDS - start)) s so far"
done

corpus="$root/corpus"
rm -rf "$corpus"
mkdir -p "$corpus/all"
"$root/native/tools/accuracy/korvane_write_corpus" "$corpus/all" >/dev/null
order() { head -c 16 "$1" | tr -s ' \n' ' ' | cut -d' ' -f1; }
matrices=()
for matrix in "$corpus/all"/*.txt; do
    if [ "$(order "$matrix")" -le 64 ]; then
        matrices+=("$matrix")
    fi
done

# run_all NAME EMULATOR...: every run of one build into runs/NAME/, the
# emulator (none for the native build) before each command.
run_all() {
    local name=$1 out="$corpus/runs/$1" matrix base n
    shift
    local bin=("$@")
    local korvane="$root/$name/driver/korvane" dump="$root/$name/tools/korvane_dump"
    mkdir -p "$out"
    for matrix in "${matrices[@]}"; do
        base=$(basename "$matrix" .txt)
        n=$(order "$matrix")
        if [ "$n" -gt 40 ]; then
            "${bin[@]}" "$dump" "$matrix" >"$out/$base.bits"
            continue
        fi
        "${bin[@]}" "$dump" --all "$matrix" >"$out/$base.bits"
        # The dialogue, in a folder of its own: yes, with eigenvectors.
        mkdir -p "$out/$base.dialogue"
        cp "$matrix" "$out/$base.dialogue/KorvaneIn.txt"
        (cd "$out/$base.dialogue" && printf 'y\ny\n\n' | "${bin[@]}" "$korvane" >console.txt)
        rm "$out/$base.dialogue/KorvaneIn.txt"
        # A convergence failure ends with status 3, results written.
        "${bin[@]}" "$korvane" -v --condition --digits 17 -o "$out/$base.text" "$matrix" \
            2>"$out/$base.text-messages" || [ $? -eq 3 ]
        "${bin[@]}" "$korvane" -v --condition --balance careful --format json --fingerprint \
            -o "$out/$base.json" "$matrix" >"$out/$base.fingerprint" 2>"$out/$base.json-messages" ||
            [ $? -eq 3 ]
    done
}

# Every NaN, whatever its sign, as one word: the hexadecimal of the dump and
# the nan or -nan of the text.
canonical() { sed -E 's/(^| )[7f]ff[89a-f][0-9a-f]{12}/\1nan/g; s/-nan/nan/g' "$1"; }

declare -A seconds
run_start=$SECONDS
run_all native
seconds[native]=$((SECONDS - run_start))
# The emulated runs side by side: each is a single thread.
pids=()
for target in "${targets[@]}"; do
    name=${target%%:*}
    (
        t=$SECONDS
        run_all "$name" "$(qemu_for "$name")"
        echo $((SECONDS - t)) >"$corpus/runs/$name.seconds"
    ) &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
if [ "$status" -ne 0 ]; then
    echo "check-arch: an emulated run failed" >&2
    exit 1
fi

differences=0
nan_notes=0
files=0
for target in "${targets[@]}"; do
    name=${target%%:*}
    seconds[$name]=$(cat "$corpus/runs/$name.seconds")
    while IFS= read -r file; do
        relative=${file#"$corpus/runs/native/"}
        other="$corpus/runs/$name/$relative"
        files=$((files + 1))
        if cmp -s "$file" "$other"; then
            continue
        elif [ -f "$other" ] && cmp -s <(canonical "$file") <(canonical "$other"); then
            echo "note: $relative: native and $name differ only in the sign of NaNs"
            nan_notes=$((nan_notes + 1))
        else
            echo "DIFFERENT: $relative: native and $name"
            differences=$((differences + 1))
        fi
    done < <(find "$corpus/runs/native" -type f | sort)
done

names=()
for target in "${targets[@]}"; do
    names+=("${target%%:*} (${seconds[${target%%:*}]} s)")
done
echo "architectures: ${#matrices[@]} matrices (n up to 64, the results files up to 40)," \
    "native ($(uname -m), ${seconds[native]} s) against ${names[*]}:" \
    "$files files compared, $differences difference(s), $nan_notes NaN-sign note(s)" \
    "($((SECONDS - start)) s in all)"
[ "$differences" -eq 0 ]
