#!/usr/bin/env bash
# Builds the front end into $1 and the embedded asset table into $2 (called by the program's build). With a third
# argument "e2e" it builds the test bundle instead (`vite build --mode e2e`): the product bundle with the test
# hooks and the chunks only they load, for tolv-e2e alone.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$1
gen=$2
mode=${3:-production}
cd "$here"
stamp=node_modules/.install-stamp
if [ ! -d node_modules ] || [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch "$stamp"
fi
TOLV_WEB_OUT_DIR="$dist" npx --no-install vite build --mode "$mode" --logLevel warn
node scripts/embed-assets.mjs "$dist" "$gen"
