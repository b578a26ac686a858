#!/usr/bin/env bash
# Cuts the built-in body face down to Latin and writes it to src/index/chrome/fonts (committed).
# The packaged "latin" files of this face hold its whole Hangul and CJK repertoire (about 750 kB a weight), which
# every page load and every exported PDF carried. Run again after the face's package is updated.
# Needs fonttools with Brotli (Debian: python3-fonttools python3-brotli). All name records are kept, so the
# copyright and licence notices stay inside each file (see also web/NOTICE).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
src=$here/node_modules/@fontsource/pretendard/files
out=$here/src/index/chrome/fonts
# Basic Latin to Latin Extended-B, IPA and spacing modifiers, combining marks, Latin Extended Additional,
# general punctuation, currency, letterlike symbols, arrows, the minus signs, geometric shapes.
unicodes="U+0000-024F,U+0250-02FF,U+0300-036F,U+1E00-1EFF,U+2000-206F,U+20A0-20CF,U+2100-214F,U+2190-21FF"
unicodes="$unicodes,U+2212,U+2215,U+25A0-25FF,U+FEFF,U+FFFD"
mkdir -p "$out"
for weight in 400 600 700; do
  /usr/bin/env python3 -m fontTools.subset "$src/pretendard-latin-$weight-normal.woff2" \
    --unicodes="$unicodes" --layout-features='*' --name-IDs='*' --name-languages='*' --notdef-outline \
    --flavor=woff2 --output-file="$out/pretendard-latin-$weight-normal.woff2"
done
