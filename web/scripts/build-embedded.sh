#!/usr/bin/env bash
# Builds the front end into $1 and the embedded asset table into $2 (called by the program's build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$1
gen=$2
cd "$here"
stamp=node_modules/.install-stamp
if [ ! -d node_modules ] || [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch "$stamp"
fi
TOLV_WEB_OUT_DIR="$dist" npx --no-install vite build --logLevel warn
node scripts/embed-assets.mjs "$dist" "$gen"
