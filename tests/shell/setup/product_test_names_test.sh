#!/usr/bin/env bash
# The program `tolv` and the front-end bundle embedded in it hold none of the test build's code: not the start-up
# overrides of the service addresses, not the page hooks, not the chunks only the hooks load. tolv-e2e and the test
# bundle hold them (so the names looked for are the ones the test build really has).
# Usage: product_test_names_test.sh <tolv> <tolv-e2e> <product bundle folder> <test bundle folder>
set -uo pipefail
program=$1
test_program=$2
bundle=$3
test_bundle=$4
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); return 1; fi
}
# Names of the host's test code: the overrides, the test build's namespace (as it is mangled), its variables.
host_names=(replace_update_endpoints_for_tests replace_service_config_for_tests 4tolv3e2e TOLV_E2E E2E-REFUSED)
# Names of the front end's: the hooks' globals and the modules they load (chunk files are named after them).
web_names=(__tolvRichEditor __tolvAi __TOLV_E2E e2eMount testMenus mountTestMenus bareEditorBench mountBareEditor
  benchHook)
holds() { grep -aqF -- "$2" "$1"; }
bundle_holds() { grep -rqaF -- "$2" "$1" || [ -n "$(find "$1" -name "*$2*" -print -quit)" ]; }

check "the bundles were built" '[ -f "$bundle/index.html" ] && [ -f "$test_bundle/index.html" ]'
for name in "${host_names[@]}"; do
  check "tolv does not hold $name" '! holds "$program" "$name"'
done
for name in "${web_names[@]}"; do
  check "the product bundle does not hold $name" '! bundle_holds "$bundle" "$name"'
done
# The names are the test build's own.
for name in 4tolv3e2e TOLV_E2E; do
  check "tolv-e2e holds $name" 'holds "$test_program" "$name"'
done
for name in "${web_names[@]}"; do
  check "the test bundle holds $name" 'bundle_holds "$test_bundle" "$name"'
done
[ "$failures" -eq 0 ]
