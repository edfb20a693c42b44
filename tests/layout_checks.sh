#!/usr/bin/env bash
# scripts/check-layout.sh stops what it must: a small tree of the project's
# folders passes as it is, and fails with each include below planted in it,
# the file named in the message.
#
#   bash tests/layout_checks.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?usage: layout_checks.sh SOURCE_DIR}
check="$source_dir/scripts/check-layout.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tree: FILE and the includes it holds, every one allowed.
tree=(
    "solver/korvane_solver.h|"
    "solver/tuning.h|"
    "solver/thread/interrupts.h|"
    "solver/thread/worker_pool.h|tuning.h interrupts.h"
    "solver/kernels/gemm.h|korvane_solver.h thread/worker_pool.h"
    "solver/balancing/balance.cpp|korvane_solver.h"
    "solver/elimination/qr.h|korvane_solver.h kernels/gemm.h"
    "solver/elimination/qr.cpp|qr.h thread/worker_pool.h"
    "solver/orthogonal/panel.h|kernels/gemm.h tuning.h"
    "runtime/write_guard.h|thread/interrupts.h"
    "formats/reader.h|korvane_solver.h write_guard.h"
    "formats/reader.cpp|reader.h"
    "options/options.h|reader.h"
    "driver/pipeline.h|reader.h options.h write_guard.h"
    "driver/main.cpp|pipeline.h"
    "distributed/io.cpp|reader.h options.h korvane_solver.h"
    "python/src/module.cpp|korvane_solver.h write_guard.h"
)

# make_tree DIR: the tree above in DIR.
make_tree() {
    local row file includes name
    for row in "${tree[@]}"; do
        IFS='|' read -r file includes <<<"$row"
        mkdir -p "$1/${file%/*}"
        : >"$1/$file"
        for name in $includes; do
            echo "#include \"$name\"" >>"$1/$file"
        done
    done
}

# FILE | the include planted in it | why it must be refused
planted=(
    "formats/reader.cpp|pipeline.h|the formats take nothing from the program"
    "distributed/io.cpp|pipeline.h|the distributed engine takes nothing from the program"
    "python/src/module.cpp|reader.h|the Python package takes the solver and the runtime alone"
    "runtime/write_guard.h|tuning.h|outside the solver only its interface"
    "solver/elimination/qr.cpp|orthogonal/panel.h|one engine does not include the other"
    "solver/orthogonal/panel.h|elimination/qr.h|nor the other the one"
    "solver/kernels/gemm.h|elimination/qr.h|the kernels know no engine"
    "solver/thread/worker_pool.h|balancing/balance.cpp|the threads know no stage"
    "solver/korvane_solver.h|thread/worker_pool.h|the solver's top includes none of its folders"
    "solver/korvane_solver.h|options.h|the solver includes only the solver"
    "driver/main.cpp|no_such_file.h|a name that leads to no file"
    "solver/schur/schur.cpp|korvane_solver.h|a folder without a rule"
)

failures=0
make_tree "$work/clean"
if ! output=$(bash "$check" "$work/clean" 2>&1); then
    echo "FAILED: the tree without a planted include is refused:"
    echo "$output"
    failures=$((failures + 1))
fi
# Every include planted at once: each is refused on a line of its own, and
# nothing else is.
cp -r "$work/clean" "$work/planted"
for row in "${planted[@]}"; do
    IFS='|' read -r file name why <<<"$row"
    mkdir -p "$work/planted/${file%/*}"
    echo "#include \"$name\"" >>"$work/planted/$file"
done
if output=$(bash "$check" "$work/planted" 2>&1); then
    echo "FAILED: the tree with every planted include passes"
    failures=$((failures + 1))
fi
for row in "${planted[@]}"; do
    IFS='|' read -r file name why <<<"$row"
    if ! grep -F "check-layout: $file " <<<"$output" | grep -q -F -e "$name" -e "without a rule"; then
        echo "FAILED: \"$name\" in $file is not refused ($why)"
        failures=$((failures + 1))
    fi
done
if ! grep -q "^check-layout: ${#planted[@]} of [0-9]* includes refused" <<<"$output"; then
    echo "FAILED: not exactly the ${#planted[@]} planted includes refused:"
    echo "$output"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "layout checks: the tree passes, and each of ${#planted[@]} planted includes is refused"
[ "$failures" -eq 0 ]
