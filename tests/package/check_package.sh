#!/usr/bin/env bash
# Packs an already built tree with CPack into a temporary directory and checks
# what an installer gets: control fields and computed library dependencies,
# every file in its place with root ownership and the right mode, stripped
# programs that start, a valid desktop entry, metainfo and icon, manual
# pages that render without warnings, the copyright and changelog, and no
# error from lintian.
# Usage: check_package.sh BUILD_DIR VERSION APP_ID PROGRAM...
set -uo pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 BUILD_DIR VERSION APP_ID PROGRAM..." >&2
  exit 2
fi
build=$1 version=$2 app_id=$3
shift 3
programs=("$@")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/facedesk_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
  echo "FAIL: cpack made no $(basename "$deb"); it made:" >&2
  ls "$work" >&2
  exit 1
fi

# --- Control fields ---
field() { dpkg-deb -f "$deb" "$1"; }
for pair in "Package=facedesk" "Version=$version" "Architecture=$arch" "Section=net"; do
  name=${pair%%=*} want=${pair#*=}
  [ "$(field "$name")" = "$want" ] || fail "control field $name is '$(field "$name")', not '$want'"
done
for name in Maintainer Description; do
  [ -n "$(field "$name")" ] || fail "control field $name is empty"
done
# Computed from what the programs link, plus a CJK font for the captions.
depends=$(field Depends)
for package in libc6 libqt6widgets6 libcurl4 libmicrohttpd12 libssl3 fonts-wqy-microhei; do
  grep -Eq "(^|[ ,|])$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done

# --- Files, owners and modes ---
listing=$(dpkg-deb -c "$deb")
declare -A want_mode=(
  [usr/share/applications/facedesk.desktop]=-rw-r--r--
  [usr/share/icons/hicolor/scalable/apps/facedesk.svg]=-rw-r--r--
  [usr/share/metainfo/$app_id.metainfo.xml]=-rw-r--r--
  [usr/share/doc/facedesk/copyright]=-rw-r--r--
  [usr/share/doc/facedesk/changelog.gz]=-rw-r--r--
)
# The English translation, when the tree builds one.
translated=""
if [ -f "$build/facedesk_en.qm" ]; then
  translated=yes
  want_mode[usr/share/facedesk/translations/facedesk_en.qm]=-rw-r--r--
fi
for program in "${programs[@]}"; do
  want_mode[usr/bin/$program]=-rwxr-xr-x
  want_mode[usr/share/man/man1/$program.1.gz]=-rw-r--r--
done
# The command line's bash completion, where bash-completion loads it on demand.
completion=usr/share/bash-completion/completions/facedesk-cli
[[ " ${programs[*]} " == *" facedesk-cli "* ]] && want_mode[$completion]=-rw-r--r--
for path in "${!want_mode[@]}"; do
  mode=$(awk -v p="./$path" '$6 == p { print $1 }' <<<"$listing")
  if [ -z "$mode" ]; then
    fail "package lacks /$path"
  elif [ "$mode" != "${want_mode[$path]}" ]; then
    fail "/$path has mode $mode, not ${want_mode[$path]}"
  fi
done
awk '$2 != "root/root" { print "FAIL: not owned by root: " $6; bad = 1 } END { exit bad }' \
  <<<"$listing" >&2 || failures=$((failures + 1))
awk '$6 != "./" && $6 !~ /^\.\/usr\// { print "FAIL: outside /usr: " $6; bad = 1 } END { exit bad }' \
  <<<"$listing" >&2 || failures=$((failures + 1))

root=$work/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share

# --- Debian's rules: lintian finds no error; the copyright is machine-readable ---
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (scripts/deps test installs it)"
elif ! out=$(lintian --fail-on error --no-tag-display-limit "$deb" 2>&1); then
  fail "lintian: $(grep -E '^E: ' <<<"$out" || echo "$out")"
fi
doc=$share/doc/facedesk
if [ -f "$doc/copyright" ]; then
  head -n 1 "$doc/copyright" | grep -q '^Format: .*copyright-format/1.0/$' ||
    fail "the copyright file is not in the machine-readable format"
fi
if [ -f "$doc/changelog.gz" ]; then
  zcat "$doc/changelog.gz" | head -n 1 | grep -qF "facedesk ($version) " ||
    fail "the changelog's first entry is not version $version"
fi

# --- Programs: stripped, and they start from the package ---
for program in "${programs[@]}"; do
  exe=$root/usr/bin/$program
  [ -x "$exe" ] || continue
  sections=$(readelf -S --wide "$exe")
  grep -Eq '\.(symtab|debug_info) ' <<<"$sections" && fail "$program is not stripped"
done
if [ -x "$root/usr/bin/facedesk" ]; then
  # The console has no option that ends it at once: it must still be running
  # after a moment, not have died on a missing library or plugin. In English
  # it must find its translation where the package puts it.
  lang=()
  [ -n "$translated" ] && lang=(--lang en)
  (cd "$work" && XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
    exec "$root/usr/bin/facedesk" "${lang[@]}") >"$work/facedesk.log" 2>&1 &
  pid=$!
  sleep 2
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null
  else
    wait "$pid"
    fail "facedesk ended at start with status $?: $(cat "$work/facedesk.log")"
  fi
  grep -q 'no English translation' "$work/facedesk.log" &&
    fail "the packaged facedesk does not find its translation: $(cat "$work/facedesk.log")"
  pid=""
fi
# Command, argument, and a text its output must hold.
checks=(
  "facedesk-sim|--help|--terminals"
  "facedesk-cli|operations|getDeviceKey"
)
for check in "${checks[@]}"; do
  IFS='|' read -r program argument expect <<<"$check"
  [[ " ${programs[*]} " == *" $program "* ]] || continue
  if ! out=$(cd "$work" && timeout 20 "$root/usr/bin/$program" "$argument" 2>&1); then
    fail "$program $argument failed: $out"
  elif ! grep -qF -- "$expect" <<<"$out"; then
    fail "$program $argument does not mention $expect"
  fi
done

# --- Bash completion: loads in a plain bash and completes from the shipped program ---
if [ -f "$root/$completion" ]; then
  out=$(bash --norc --noprofile -c 'source "$1" && complete -p facedesk-cli' bash "$root/$completion" 2>&1)
  grep -qF -- "-F _facedesk_cli facedesk-cli" <<<"$out" || fail "bash completion does not register: $out"
  out=$(cd "$work" && bash --norc --noprofile -c \
    'source "$1"; COMP_WORDS=("$2" person/cr); COMP_CWORD=1; _facedesk_cli; echo "${COMPREPLY[*]}"' \
    bash "$root/$completion" "$root/usr/bin/facedesk-cli" 2>&1)
  grep -qw "person/create" <<<"$out" || fail "bash completion does not complete operations: $out"
fi

# --- Desktop entry ---
desktop=$share/applications/facedesk.desktop
if [ -f "$desktop" ]; then
  # Errors and warnings fail; hints are advice.
  out=$(desktop-file-validate "$desktop" 2>&1)
  status=$?
  if [ $status -ne 0 ] || grep -v -e ': hint: ' -e '^$' <<<"$out" >/dev/null; then
    fail "desktop-file-validate: $out"
  fi
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$root/usr/bin/$exec_program" ] || fail "desktop entry runs '$exec_program', which is not shipped"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "desktop entry's icon '$icon' is not shipped"
fi

# --- Metainfo: valid, and linked to the desktop entry it launches ---
metainfo=$share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
  out=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree: $out"
  provided=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo" | sort | tr '\n' ' ')
  shipped=$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')
  [ "$provided" = "$shipped" ] || fail "metainfo provides '$provided', the package ships '$shipped'"
fi

# --- Icon: an SVG that renders ---
svg=$share/icons/hicolor/scalable/apps/facedesk.svg
if [ -f "$svg" ]; then
  if ! out=$(rsvg-convert -w 48 -h 48 -o "$work/icon.png" "$svg" 2>&1); then
    fail "icon does not render: $out"
  elif [ "$(head -c 8 "$work/icon.png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
    fail "icon rendered to something other than a PNG"
  fi
fi

# --- Manual pages: render without warnings, name the version, index ---
for program in "${programs[@]}"; do
  page=$share/man/man1/$program.1.gz
  [ -f "$page" ] || continue
  gzip -t "$page" || fail "$program.1.gz is not valid gzip"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/page.txt")
  [ -z "$warnings" ] || fail "manual page of $program: $warnings"
  grep -qF "FaceDesk $version" "$work/page.txt" || fail "manual page of $program does not name FaceDesk $version"
  # What whatis and apropos read: the NAME line.
  index=$(lexgrog "$page")
  grep -qF "\"$program - " <<<"$index" || fail "manual page of $program has no NAME line for $program"
done

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "$(basename "$deb"): all checks passed"
