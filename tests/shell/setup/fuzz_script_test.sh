#!/usr/bin/env bash
# scripts/fuzz against fake targets: every target runs for its time even when one before it stops early, the
# library leak suppression reaches each of them, and the end says which targets found something.
# Usage: fuzz_script_test.sh <source folder>
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/tree/fuzz/a" "$work/build/fuzz/a" "$work/build/fuzz/b"
cp "$src/scripts/fuzz" "$work/tree/scripts/"
cp "$src/fuzz/lsan.supp" "$work/tree/fuzz/"
echo '"word"' > "$work/tree/fuzz/a/fuzz_two.dict"
# A fake target logs how it was run; fuzz_one stops at once as a target that found a leak does.
fake() {
  cat > "$work/build/fuzz/$1/$2" <<SH
#!/usr/bin/env bash
echo "$2 \$* LSAN=\$LSAN_OPTIONS" >> "$work/log"
exit $3
SH
  chmod +x "$work/build/fuzz/$1/$2"
}
fake a fuzz_one 1
fake a fuzz_two 0
fake b fuzz_three 0
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
out=$(bash "$work/tree/scripts/fuzz" "$work/build" 7 2>&1)
status=$?
check "a target that stops early makes the run fail" '[ "$status" -ne 0 ]'
check "the end names it" '[[ "$out" == *"found something: fuzz_one"* ]]'
check "every target ran, in order" '[ "$(cut -d" " -f1 "$work/log" | tr "\n" " ")" = "fuzz_one fuzz_two fuzz_three " ]'
check "each for its time" '[ "$(grep -c -- "-max_total_time=7 " "$work/log")" -eq 3 ]'
check "each with the leak suppression" \
  '[ "$(grep -c "LSAN=suppressions=$work/tree/fuzz/lsan.supp" "$work/log")" -eq 3 ]'
check "a dictionary beside a target is given to it" \
  'grep -q "^fuzz_two .*-dict=$work/tree/fuzz/a/fuzz_two.dict" "$work/log" && ! grep -q "^fuzz_three .*-dict" "$work/log"'
check "the suppression names the fontconfig library" 'grep -q "^leak:libfontconfig" "$src/fuzz/lsan.supp"'
rm -f "$work/log"
chmod -x "$work/build/fuzz/a/fuzz_one"
fake a fuzz_one 0
out=$(bash "$work/tree/scripts/fuzz" "$work/build" 7 2>&1)
check "a clean run succeeds" '[ $? -eq 0 ] && [[ "$out" == *"3 targets ran"* ]]'
rm -rf "$work/build/fuzz"
bash "$work/tree/scripts/fuzz" "$work/build" 7 > /dev/null 2>&1
check "no targets at all is a failure" '[ $? -ne 0 ]'
[ "$failures" -eq 0 ]
