#!/usr/bin/env bash
# `make run` builds the program and what it needs, not the tests and benchmarks.
# Usage: make_run_test.sh <source folder> <build folder>
set -euo pipefail
src=$1
build=$2
# What `make run` would do, without doing it.
plan=$(make -s -n -C "$src" run BUILD="$build" JOBS=1)
builds=$(grep -E '^cmake --build ' <<< "$plan" || true)
if [ -z "$builds" ]; then echo "FAIL make run builds nothing: $plan"; exit 1; fi
targets=()
while read -r line; do
  if [[ "$line" =~ --target\ ([^ ]+) ]]; then targets+=("${BASH_REMATCH[1]}"); else targets+=(all); fi
done <<< "$builds"
# Every command those targets would run in a clean build.
commands=$(ninja -C "$build" -t commands "${targets[@]}")
failed=0
if ! grep -q -- "-o src/shell/tolv " <<< "$commands"; then echo "FAIL the program is not built"; failed=1; fi
extra=$(grep -oE -- "-o [^ ]*(_tests|bench_[^ ]*|tolv-e2e)( |$)" <<< "$commands" | sort -u || true)
if [ -n "$extra" ]; then echo "FAIL make run also builds:"; echo "$extra"; failed=1; fi
[ $failed -eq 0 ] && echo "ok   make run builds ${targets[*]} only"
exit $failed
