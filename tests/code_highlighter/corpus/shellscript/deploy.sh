#!/usr/bin/env bash
# Builds and deploys the site.
set -euo pipefail

readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TARGET=${1:-staging}
declare -a FILES=("index.html" 'style.css')

log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

if [[ "$TARGET" == prod* && -z "${FORCE:-}" ]]; then
  log "refusing to deploy to $TARGET without FORCE"
  exit 1
elif [ "$TARGET" = "staging" ]; then
  log "staging"
fi

for f in "${FILES[@]}"; do
  cp -- "$ROOT/dist/$f" "/srv/$TARGET/" || { log "copy of $f failed"; exit 2; }
done

case "$TARGET" in
  staging|test) count=$(( ${#FILES[@]} * 2 )) ;;
  *) count=0 ;;
esac

cat <<EOT > "/srv/$TARGET/VERSION"
version: $(git -C "$ROOT" describe --tags)
files: $count
EOT

while read -r line; do echo "${line%%=*}"; done < /etc/hosts | sort -u
