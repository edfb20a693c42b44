#!/usr/bin/env bash
# A KorvaneIn.txt that declares a huge order but holds three numbers: runs
# the built korvane under /usr/bin/time on "N\n1 2 3\n" for each order
# given (default 100000 1000000), answering y to both questions, and prints
# the message the run ended with, its wall time and its peak resident
# memory. The run must end at once with the message for entry 4, or with
# the allocation message of the first array the system will not promise,
# without committing memory for the rows it never fills: it is flagged when
# it takes a second or more, or 64 MiB or more.
#
# Usage: bench/huge_order.sh BUILD_DIR [N...]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [N...]}" && pwd)
shift
orders=("$@")
[ ${#orders[@]} -gt 0 ] || orders=(100000 1000000)

program="$build/driver/korvane"
for tool in "$program" /usr/bin/time; do
    [ -x "$tool" ] || { echo "missing: $tool" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

status=0
printf '%10s %9s %15s  %s\n' N "wall (s)" "max RSS (MiB)" "message"
for n in "${orders[@]}"; do
    printf '%s\n1 2 3\n' "$n" >"$scratch/KorvaneIn.txt"
    # Wall seconds and the maximum resident set size in KiB.
    (cd "$scratch" && printf 'y\ny\n' | /usr/bin/time -f '%e %M' -o time.txt "$program" >console.txt)
    message=$(tail -n 1 "$scratch/console.txt")
    read -r wall rss_kib <"$scratch/time.txt"
    printf '%10s %9.2f %15.1f  %s\n' "$n" "$wall" "$(awk -v k="$rss_kib" 'BEGIN { print k / 1024 }')" "$message"
    case "$message" in
        "Entry 4 (row 1, column 4) of KorvaneIn.txt is missing or is not a number. Program terminated. " | \
        "Allocation for "*) ;;
        *) echo "N = $n: unexpected end of the run" >&2; status=1 ;;
    esac
    if awk -v w="$wall" -v k="$rss_kib" 'BEGIN { exit !(w >= 1 || k >= 64 * 1024) }'; then
        echo "N = $n: over one second or 64 MiB" >&2
        status=1
    fi
done
exit $status
