#!/usr/bin/env bash
# memcheck_run.sh VALGRIND PROGRAM MATRIX_FILE: one whole run of the program
# under valgrind memcheck in a scratch folder, answering y to both questions.
# Fails on any memcheck error or leak, and when the run did not end with the
# eigenvectors in its results.
set -euo pipefail
valgrind=$1
program=$2
matrix=$3
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$matrix" "$folder/KorvaneIn.txt"
cd "$folder"
printf 'y\ny\n' | "$valgrind" --tool=memcheck --leak-check=full --error-exitcode=1 --quiet "$program" >console.txt
grep -q '^ierr = -1  $' console.txt
grep -q '^The eigenvector Matrix is:$' KorvaneRes.txt
