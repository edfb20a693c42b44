#!/usr/bin/env bash
# The folders and what each may include (docs/design.md, "Folders and what
# each may include"):
#
#   bash scripts/check-layout.sh [ROOT]
#
# Every quoted #include of every source file in the folders below (ROOT,
# default the tree this script is in) is taken to the file it names as the
# compiler finds it: beside the including file first, then in the folders
# that the targets put on the include path (solver/korvane_version.h is made
# from solver/korvane_version.h.in). Each must lie in a folder that the
# including file's folder may include; a name that leads to no file of the
# tree is refused too. bench/, tools/ and tests/ may include anything and are
# not read. Prints every include refused and exits 1, or prints one line and
# exits 0. Run by CTest as Layout.FoldersIncludeOnlyWhatTheyMay.
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root" || exit 2

# The solver's interface: the headers that the folders outside the solver
# may include. The installed ones, the solve plan and its workspace, and the
# interrupts that every thread of a run blocks.
declare -A interface=([solver/korvane.hpp]=1 [solver/korvane_solver.h]=1 [solver/korvane_progress.h]=1
    [solver/korvane_version.h.in]=1 [solver/solve_plan.h]=1 [solver/workspace.h]=1 [solver/thread/interrupts.h]=1)

# What each folder may include: folders, and "interface" for the solver's
# interface alone. A folder with no rule here is refused until it has one.
declare -A may=(
    [solver]="solver"
    [solver/kernels]="solver solver/thread solver/kernels"
    [solver/thread]="solver solver/thread"
    [solver/balancing]="solver solver/kernels solver/thread solver/balancing"
    [solver/elimination]="solver solver/kernels solver/thread solver/balancing solver/elimination"
    [solver/orthogonal]="solver solver/kernels solver/thread solver/balancing solver/orthogonal"
    [fingerprint]="interface fingerprint"
    [runtime]="interface runtime"
    [formats]="interface fingerprint runtime formats"
    [options]="interface fingerprint runtime formats options"
    [driver]="interface fingerprint runtime formats options driver"
    [distributed]="interface fingerprint runtime formats options distributed"
    [python]="interface runtime python"
)
# The folders on the include path, in the order a name is looked for.
search=(solver runtime formats options driver fingerprint distributed)

# rule: the rule of the folder that holds `file`, its first folder or in
# the solver its first two; empty when there is none.
rule_of() {
    local folder=${1%/*}
    if [ "${folder%%/*}" = solver ] && [ "$folder" != solver ]; then
        folder=${folder#solver/}
        folder=solver/${folder%%/*}
    else
        folder=${folder%%/*}
    fi
    rule=
    [ -n "${may[$folder]+set}" ] && rule=$folder
}

# target: the tree's file that `#include "name"` in `file` names, or empty.
resolve() {
    local file=$1 name=$2 candidate
    target=
    for candidate in "${file%/*}/$name" "${search[@]/%//$name}" "${search[@]/%//$name.in}"; do
        if [ -f "$candidate" ]; then
            target=$candidate
            # "a/../b" as the folder it is in.
            [[ $target == *../* ]] && target=$(realpath -m --relative-to=. "$target")
            return
        fi
    done
}

files=()
for top in solver fingerprint runtime formats options driver distributed python; do
    [ -d "$top" ] || continue
    while IFS= read -r file; do
        files+=("$file")
    done < <(find "$top" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.in' \) | sort)
done

interface_name="the solver's interface"
refused=0
count=0
for file in "${files[@]}"; do
    rule_of "$file"
    if [ -z "$rule" ]; then
        echo "check-layout: $file is in a folder without a rule (scripts/check-layout.sh)"
        refused=$((refused + 1))
    fi
done
# Every include, as FILE:NAME.
while IFS=: read -r file name; do
    rule_of "$file"
    [ -n "$rule" ] || continue
    count=$((count + 1))
    resolve "$file" "$name"
    if [ -z "$target" ]; then
        echo "check-layout: $file includes \"$name\", which is no file of the tree"
        refused=$((refused + 1))
        continue
    fi
    folder=${target%/*}
    allowed=no
    for item in ${may[$rule]}; do
        if [ "$item" = "$folder" ] || { [ "$item" = interface ] && [ -n "${interface[$target]+set}" ]; }; then
            allowed=yes
            break
        fi
    done
    if [ "$allowed" = no ]; then
        allowed=${may[$rule]// /, }
        echo "check-layout: $file includes $target: $rule/ may include ${allowed/interface/$interface_name}"
        refused=$((refused + 1))
    fi
done < <(grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" /dev/null |
             sed -n 's/^\([^:]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1:\2/p')

if [ "$refused" -ne 0 ]; then
    echo "check-layout: $refused of $count includes refused (docs/design.md, Folders and what each may include)"
    exit 1
fi
echo "layout: $count includes in ${#files[@]} files, every one allowed"
