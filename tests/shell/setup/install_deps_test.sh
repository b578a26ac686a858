#!/usr/bin/env bash
# scripts/install-deps against a fake dpkg-query and apt-get: which states count as installed, and the waits for
# apt's locks. Usage: install_deps_test.sh <source folder>
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/scripts/install-deps" "$work/tree/scripts/"
# The parser's pinned source is already fetched and checked by the set-up that ran before the tests: the script
# finds it and fetches nothing, so only the package steps meet the fakes.
mkdir -p "$work/tree/cmake" "$work/tree/.deps"
cp "$src/cmake/cmark_gfm.pin" "$work/tree/cmake/"
cp "$src"/.deps/cmark-gfm_*.orig.tar.gz "$work/tree/.deps/" 2>/dev/null || true
packages=$(sed -n '/^packages=(/,/^)/p' "$src/scripts/install-deps" | sed '1d;$d' | tr -s ' \n' '\n' | sed '/^$/d')

cat > "$work/bin/dpkg-query" <<'SH'
#!/usr/bin/env bash
# The last argument is the package; its state comes from the table, or the default.
state=$(awk -v p="${!#}" '$1 == p { $1 = ""; print substr($0, 2) }' "$FAKE/states")
[ -n "$state" ] || state=$FAKE_DEFAULT
[ "$state" = "absent" ] && { echo "dpkg-query: no packages found matching ${!#}" >&2; exit 1; }
printf '%s' "$state"
SH
cat > "$work/bin/apt-get" <<'SH'
#!/usr/bin/env bash
echo "$*" >> "$FAKE/apt.log"
if [[ " $* " == *" update "* ]]; then
  n=$(cat "$FAKE/locked" 2>/dev/null || echo 0)
  if [ "$n" -gt 0 ]; then
    echo $((n - 1)) > "$FAKE/locked"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    exit 100
  fi
  [ -z "${FAKE_UPDATE_ERROR:-}" ] || { echo "$FAKE_UPDATE_ERROR" >&2; exit 100; }
fi
exit 0
SH
printf '#!/bin/sh\nexit 0\n' > "$work/bin/npm"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/sleep"
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
chmod +x "$work/bin/"*

passed=0
failed=0
# run NAME DEFAULT-STATE [PACKAGE STATE]... ; then the expectations on $status and $log
run() {
  local name=$1 default=$2
  shift 2
  rm -f "$work/apt.log" "$work/locked"
  : > "$work/states"
  while [ $# -gt 1 ]; do echo "$1 $2" >> "$work/states"; shift 2; done
  [ -z "${LOCKED:-}" ] || echo "$LOCKED" > "$work/locked"
  status=0
  out=$(FAKE="$work" FAKE_DEFAULT=$default PATH="$work/bin:$PATH" bash "$work/tree/scripts/install-deps" 2>&1) || status=$?
  log=$(cat "$work/apt.log" 2>/dev/null || true)
  current=$name
}
expect() {
  if eval "$1"; then passed=$((passed + 1)); echo "ok   $current: $1"
  else failed=$((failed + 1)); echo "FAIL $current: $1"; echo "     status $status; output: $out; apt: $log"; fi
}

first=$(echo "$packages" | head -n1)
second=$(echo "$packages" | sed -n 2p)

for state in "install ok installed" "install ok triggers-pending" "install ok triggers-awaited" "hold ok installed"; do
  run "every package \"$state\"" "$state"
  expect '[ $status -eq 0 ] && [ -z "$log" ]'
done

for state in "install ok half-configured" "install ok unpacked" "install reinstreq half-installed" \
             "deinstall ok config-files" "unknown ok not-installed" "absent"; do
  run "one package \"$state\"" "install ok triggers-pending" "$second" "$state"
  expect '[ $status -eq 0 ] && [ "$(grep -c " install " <<< "$log")" -eq 1 ]'
  expect 'grep " install " <<< "$log" | grep -q -- "--no-install-recommends $second$"'
  expect '! grep -v -- "-o DPkg::Lock::Timeout=" <<< "$log" | grep -q .'
done

LOCKED=3 run "the package lists locked three times" "install ok installed" "$first" "unknown ok not-installed"
expect '[ $status -eq 0 ] && [ "$(grep -c " update " <<< "$log")" -eq 4 ] && grep -q " install " <<< "$log"'
expect 'grep -q "waiting for another apt run" <<< "$out"'

FAKE_UPDATE_ERROR="E: The repository is not signed." run "an update that fails otherwise" "install ok installed" \
  "$first" "unknown ok not-installed"
expect '[ $status -ne 0 ] && [ "$(grep -c " update " <<< "$log")" -eq 1 ] && ! grep -q " install " <<< "$log"'
expect 'grep -q "not signed" <<< "$out"'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
