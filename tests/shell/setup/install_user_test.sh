#!/usr/bin/env bash
# scripts/install-user against a fake build on scratch homes: homes whose path holds the characters a desktop file
# must escape give a desktop file that GIO reads and that starts the program with the opened file as its only
# argument; links and the user's own files in the places it writes are left alone and the script stops; a step that
# fails leaves the home as it was.
# Usage: install_user_test.sh <source folder>
set -uo pipefail
src=$1
script="$src/scripts/install-user"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
app_id=com.quorbitlab.tolv
mkdir -p "$work/build/src/shell" "$work/shims"
# The fake program says its version and, run any other way, records how it was started (its $0 and arguments).
cat > "$work/build/src/shell/tolv" << 'SH'
#!/usr/bin/env bash
if [ "${1-}" = --version ]; then echo "Tolv 0.6.0"; exit 0; fi
printf '%s\0' "$0" "$@" > "$FAKE_TOLV_LOG.part" && command mv -f "$FAKE_TOLV_LOG.part" "$FAKE_TOLV_LOG"
SH
chmod +x "$work/build/src/shell/tolv"
# The desktop caches are the desktop's business: stand-ins keep them out of the compared trees.
for tool in update-desktop-database gtk-update-icon-cache; do
  printf '#!/bin/sh\nexit 0\n' > "$work/shims/$tool"
  chmod +x "$work/shims/$tool"
done

failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); return 1; fi
}
# Every entry under a folder, with its kind, mode and link target, then each file's content; mtimes left out.
snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%p %y %m %l\0' | sort -z | tr '\0' '\n' &&
    find . -type f -print0 | sort -z | xargs -0r sha256sum)
}
install_in() { # home [extra environment...]: runs the script with that home; output in $work/out
  local home=$1
  shift
  env -u XDG_DATA_HOME HOME="$home" PATH="$work/shims:$PATH" "$@" bash "$script" "$work/build" > "$work/out" 2>&1
}
# Starts the installed desktop file as a desktop would, on one file; the program's argv in $launched (one a line).
launched=""
launch() {
  local log="$work/launched.log"
  rm -f "$log"
  launched=""
  FAKE_TOLV_LOG="$log" gio launch "$1" "$2" > "$work/gio.out" 2>&1 || return 1
  local deadline=$((SECONDS + 30))
  while [ ! -e "$log" ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  [ -e "$log" ] || return 1
  launched=$(python3 -c 'import sys; print(repr(open(sys.argv[1], "rb").read().split(b"\0")[:-1]))' "$log")
}
expected_argv() { python3 -c 'import os, sys; print(repr([os.fsencode(a) for a in sys.argv[1:]]))' "$@"; }

# --- Homes with the characters a desktop file escapes --------------------------------------------------------------
names=('per%fcent' 'per%ucent' 'quo"te' 'back\slash' 'amp&ersand' 'pi|pe' $'new\nline' 'dol$lar' 'back`tick`'
  'sp ace' "apos'trophe" 'semi;colon' $'all %f%u"\\&|$`\' ;\ttab\nend')
for name in "${names[@]}"; do
  shown=${name//$'\n'/\\n}
  home="$work/homes/$name"
  mkdir -p "$home"
  install_in "$home"
  status=$?
  root="$home/.local/share/tolv"
  desktop="$home/.local/share/applications/$app_id.desktop"
  check "[$shown] the script finishes" '[ $status -eq 0 ]' || cat "$work/out"
  check "[$shown] current is switched to the new version" \
    '[ "$(readlink -- "$root/current")" = versions/0.6.0 ] && [ -x "$root/versions/0.6.0/bin/tolv" ]'
  doc="$home/a doc.md"
  : > "$doc"
  launch "$desktop" "$doc"
  check "[$shown] the desktop file starts the current program with the file as its only argument" \
    '[ "$launched" = "$(expected_argv "$root/current/bin/tolv" "$doc")" ]' || { cat "$work/gio.out"; echo "$launched"; }
  check "[$shown] the command links to the current program" \
    '[ "$(readlink -- "$home/.local/bin/tolv"; echo .)" = "$root/current/bin/tolv"$'"'\n.'"' ]'
  check "[$shown] no temporaries are left" '[ -z "$(find "$home/.local" -mindepth 1 -name ".*" -print -quit)" ]'
done

# --- Links and the user's own files in the way ---------------------------------------------------------------------
# Each case prepares a fresh home; the script must stop, say which place is in the way, and change nothing at all
# (nor the file a link points at).
in_the_way() { # title, place that must be named, preparation (run in the home)
  local home="$work/way/$1" place=$2
  rm -rf "$work/way" "$work/victim"
  mkdir -p "$home/.local/share" "$work/victim"
  echo "the user's own" > "$work/victim/file"
  (cd "$home" && eval "$3")
  local before after victim_before
  before=$(snapshot "$home")
  victim_before=$(snapshot "$work/victim")
  install_in "$home"
  local status=$?
  after=$(snapshot "$home")
  check "[$1] the script stops" '[ $status -ne 0 ]'
  check "[$1] and names the place" 'grep -qF -- "$place" "$work/out"' || cat "$work/out"
  check "[$1] nothing in the home changed" '[ "$before" = "$after" ]' || diff <(echo "$before") <(echo "$after")
  check "[$1] nor what a link points at" '[ "$victim_before" = "$(snapshot "$work/victim")" ]'
}
s=.local/share
in_the_way "desktop file is a link" "$app_id.desktop" \
  "mkdir -p $s/applications && ln -s '$work/victim/file' $s/applications/$app_id.desktop"
in_the_way "desktop file is the user's own" "$app_id.desktop" \
  "mkdir -p $s/applications && printf '[Desktop Entry]\nExec=mine\n' > $s/applications/$app_id.desktop"
in_the_way "install.json is a link" "install.json" \
  "mkdir -p $s/tolv && ln -s '$work/victim/file' $s/tolv/install.json"
in_the_way "install.json is not ours" "install.json" "mkdir -p $s/tolv && echo '{}' > $s/tolv/install.json"
in_the_way "the tree folder is a link" "$s/tolv" "ln -s '$work/victim' $s/tolv"
in_the_way "the tree folder is the user's" "$s/tolv" "mkdir -p $s/tolv && echo notes > $s/tolv/notes.txt"
in_the_way "current is a link elsewhere" "current" \
  "mkdir -p $s/tolv && echo '\"installed_by\": \"make install-user\"' > $s/tolv/install.json &&
   ln -s '$work/victim' $s/tolv/current"
in_the_way "an icon is a link" "$app_id.png" \
  "mkdir -p $s/icons/hicolor/64x64/apps && ln -s '$work/victim/file' $s/icons/hicolor/64x64/apps/$app_id.png"
in_the_way "the command is the user's own program" ".local/bin/tolv" \
  "mkdir -p .local/bin && printf '#!/bin/sh\necho mine\n' > .local/bin/tolv && chmod +x .local/bin/tolv"
in_the_way "the command is a link to another program" ".local/bin/tolv" \
  "mkdir -p .local/bin && ln -s '$work/victim/file' .local/bin/tolv"

# --- Over an earlier install ---------------------------------------------------------------------------------------
# As the script left a home before its desktop file was marked: version 0.5.0 current, the old Exec form.
earlier_install() { # home
  local root="$1/.local/share/tolv"
  mkdir -p "$root/versions/0.5.0/bin" "$1/.local/share/applications" "$1/.local/bin"
  printf '#!/bin/sh\necho 0.5.0\n' > "$root/versions/0.5.0/bin/tolv"
  chmod 755 "$root/versions/0.5.0/bin/tolv"
  ln -s versions/0.5.0 "$root/current"
  printf '{\n  "installed_by": "make install-user",\n  "version": "0.5.0"\n}\n' > "$root/install.json"
  EXEC_LINE="Exec=\"$root/current/bin/tolv\" %F" awk '/^Exec=/ { print ENVIRON["EXEC_LINE"]; next } { print }' \
    "$src/data/$app_id.desktop" > "$1/.local/share/applications/$app_id.desktop"
  for icon in "$src"/data/icons/*/"$app_id.png"; do
    size=$(basename "$(dirname "$icon")")
    install -D -m 0644 "$icon" "$1/.local/share/icons/hicolor/$size/apps/$app_id.png"
  done
  ln -s "$root/current/bin/tolv" "$1/.local/bin/tolv"
}
home="$work/upgrade/plain home"
earlier_install "$home"
install_in "$home"
status=$?
check "[upgrade] an earlier install is updated" \
  '[ $status -eq 0 ] && [ "$(readlink -- "$home/.local/share/tolv/current")" = versions/0.6.0 ]' || cat "$work/out"
check "[upgrade] the earlier version stays" '[ -x "$home/.local/share/tolv/versions/0.5.0/bin/tolv" ]'
installed=$(snapshot "$home")
install_in "$home"
check "[upgrade] installing the same version again finishes with the same tree" \
  '[ $? -eq 0 ] && [ "$installed" = "$(snapshot "$home")" ]' || cat "$work/out"

# --- A step that fails leaves the home as it was -------------------------------------------------------------------
# Stand-ins for the commands the script runs: the Nth command run fails (once), every other runs as itself.
# Only the commands that run once the first change is made: what fails before it only stops the script.
for tool in mkdir mktemp install ln mv chmod cat awk id update-desktop-database gtk-update-icon-cache; do
  real=$(command -v "$tool" 2> /dev/null) || real=/bin/true
  [ -e "$work/shims/$tool" ] && real="$work/shims/.real-$tool" && mv "$work/shims/$tool" "$real"
  cat > "$work/shims/$tool" << SH
#!/bin/sh
read n < "\$FAIL_COUNT"; n=\$((n + 1)); echo \$n > "\$FAIL_COUNT"
[ "\$n" -eq "\$FAIL_AT" ] && { echo "$tool fails here" >&2; exit 1; }
exec "$real" "\$@"
SH
  chmod +x "$work/shims/$tool"
done
faults() { # title, preparation of the home (a function given the home), the home's name
  local home="$work/faults/$3" expected before rolled_back=0 step steps status bad=0
  fresh_home() { rm -rf "$work/faults" && mkdir -p "$home" && "$2" "$home"; }
  fresh_home "$@"
  before=$(snapshot "$home")
  # What a run with no failure leaves, and how many commands it runs.
  echo 0 > "$work/count"
  install_in "$home" FAIL_COUNT="$work/count" FAIL_AT=0
  expected=$(snapshot "$home")
  steps=$(< "$work/count")
  for ((step = 1; step <= steps; step++)); do
    fresh_home "$@"
    echo 0 > "$work/count"
    install_in "$home" FAIL_COUNT="$work/count" FAIL_AT=$step
    status=$?
    after=$(snapshot "$home")
    if [ $status -ne 0 ]; then
      [ "$after" = "$before" ] || {
        bad=$((bad + 1))
        echo "command $step failed and the script left:"
        diff <(echo "$before") <(echo "$after")
        cat "$work/out"
      }
      grep -q "undone" "$work/out" && rolled_back=$((rolled_back + 1))
    elif [ "$after" != "$expected" ]; then
      bad=$((bad + 1))
      echo "command $step failed, the script finished and left:"
      diff <(echo "$expected") <(echo "$after")
    fi
  done
  check "[$1] a clean run installs" '[ "$before" != "$expected" ] && [ "$steps" -gt 10 ]' || cat "$work/out"
  check "[$1] whichever of its $steps commands fails, the home is as it was or fully installed" '[ $bad -eq 0 ]'
  check "[$1] failures after the first change were undone ($rolled_back of them)" '[ $rolled_back -gt 5 ]'
}
fresh() { :; }
faults "fresh home" fresh $'fresh\n%f "\\ & |$`'
# (The earlier script could not install into a folder with a newline in its name.)
faults "earlier install" earlier_install 'earlier %f "\ & |$`'

[ "$failures" -eq 0 ]
