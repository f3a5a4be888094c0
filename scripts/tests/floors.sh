#!/usr/bin/env bash
# The application's floor libraries take their sources from the include check
# (check-includes --floors): on a fixture table (a file named by its own entry inside
# another floor's folder, a floor's folder inside another's, a group through "@", a file on
# no floor) it places every file on the floor whose group holds the file's entry, the
# configuration takes those floors and stops on a file on none; on this tree every source
# is on a floor. With a build folder (argument 1), each floor's sources are compiled into
# its library, no floor's library needs a floor above it, and neither the model, the
# engine, the libraries below them nor the platform services load Qt6Widgets.
#   scripts/tests/floors.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d); trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
floors="model engine shell views"

# Prints "path floor" for each path of a file list (floor "-" when none), as the include
# check reads its table (check-includes --floors).
check_floors() {  # rules list [root]
  local paths; mapfile -t paths < "$2"
  python3 "$root/scripts/check-includes" --root "${3:-$tree}" --rules "$1" --floors "${floors// /,}" "${paths[@]}"
}
# The floors the configuration gives the files of a list (qtr_floor_sources), as
# "path floor" lines, sorted.
configure_floors() {  # rules list
  cat > "$tree/floors.cmake" <<CMAKE
cmake_minimum_required(VERSION 3.25)
include("$root/cmake/QtrTargets.cmake")
file(STRINGS "$2" paths)
qtr_floor_sources(g ROOT "$tree" RULES "$1" FLOORS $floors SOURCES \${paths})
foreach(f IN ITEMS $floors)
  foreach(p IN LISTS g_\${f})
    message(NOTICE "\${p} \${f}")
  endforeach()
endforeach()
CMAKE
  local out; out=$(cmake -P "$tree/floors.cmake" 2>&1) || { echo "$out"; return 1; }
  sort <<<"$out"
}

cat > "$tree/rules.txt" <<'RULES'
# fixture: views hold a model file and an engine folder inside their own
lib:
low = App/Model App/Views/Settings/Prefs
model = @low
engine = App/Engine App/Views/Live App/Model/Feed
shell = App/Shell
views = App/Views
App: lib @model @engine @shell @views
@model: App lib @model
@engine: App lib @model @engine
@shell: App lib @model @engine @shell
@views: App lib @model @engine @shell @views
RULES
cat > "$tree/list.txt" <<'LIST'
App/Model/Preset.cpp
App/Model/Feed/Source.cpp
App/Model/FeedOther/Thing.cpp
App/ModelExtra/Thing.cpp
App/Views/Settings/Prefs.cpp
App/Views/Settings/PrefsPane.cpp
App/Views/Live/Deep/Preview.cpp
App/Views/Window.cpp
App/Engine/Renderer.cpp
App/Shell/Start.cpp
App/Loose.cpp
LIST
cat > "$tree/expected.txt" <<'EXPECTED'
App/Model/Preset.cpp model
App/Model/Feed/Source.cpp engine
App/Model/FeedOther/Thing.cpp model
App/ModelExtra/Thing.cpp -
App/Views/Settings/Prefs.cpp model
App/Views/Settings/PrefsPane.cpp views
App/Views/Live/Deep/Preview.cpp engine
App/Views/Window.cpp views
App/Engine/Renderer.cpp engine
App/Shell/Start.cpp shell
App/Loose.cpp -
EXPECTED
seen=$(check_floors "$tree/rules.txt" "$tree/list.txt") || fail "the include check could not give the fixture's floors: $seen"
[ "$seen" = "$(cat "$tree/expected.txt")" ] || fail "the include check gives the fixture's files other floors: $seen"

# The configuration takes its floors from the include check; a file on none stops it,
# naming each such file.
grep -v ' -$' "$tree/expected.txt" | cut -d' ' -f1 > "$tree/placed.txt"
got=$(configure_floors "$tree/rules.txt" "$tree/placed.txt") || fail "the fixture's floors did not configure: $got"
[ "$got" = "$(grep -v ' -$' "$tree/expected.txt" | sort)" ] || fail "the configuration put the fixture's files on other floors: $got"
rc=0; out=$(configure_floors "$tree/rules.txt" "$tree/list.txt") || rc=$?
[ "$rc" -ne 0 ] && grep -q 'App/ModelExtra/Thing.cpp, App/Loose.cpp: on none of the floors' <<<"$out" \
  || fail "files on no floor configured, or were not named (exit $rc): $out"

# A floor group the table lacks stops the include check's answer and the configuration.
grep -v '^shell =' "$tree/rules.txt" > "$tree/noshell.txt"
rc=0; out=$(check_floors "$tree/noshell.txt" "$tree/list.txt" 2>&1) || rc=$?
[ "$rc" -eq 2 ] && grep -q 'no group named shell' <<<"$out" || fail "a missing floor group passed the include check (exit $rc): $out"
rc=0; out=$(configure_floors "$tree/noshell.txt" "$tree/placed.txt") || rc=$?
[ "$rc" -ne 0 ] && grep -q 'no group named shell' <<<"$out" || fail "a missing floor group configured (exit $rc): $out"

# This tree: every source of the application is on a floor.
git -C "$root" ls-files 'Dovovo6/*.cpp' | grep -v -e '/tests/' -e '/bench/' -e '^Dovovo6/main\.cpp$' > "$tree/app.txt"
[ -s "$tree/app.txt" ] || fail "no sources of the application found"
seen=$(check_floors "$root/scripts/include-rules.txt" "$tree/app.txt" "$root") || fail "this tree's floors: $seen"
! grep -q ' -$' <<<"$seen" || fail "sources on no floor: $(grep ' -$' <<<"$seen")"

# The built libraries. Each floor's sources are compiled into its own library, as the
# include check places them (the build's compile commands name each object's target).
build=${1:-}
[ -n "$build" ] || exit 0
[ -e "$build/compile_commands.json" ] || fail "no compile commands in $build"
built_from=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
built=$(python3 - "$build/compile_commands.json" "${built_from:-$root}" <<'PY'
import json, os, re, sys
names = {"Dovovo6Model": "model", "Dovovo6Engine": "engine", "Dovovo6Shell": "shell", "Dovovo6Views": "views"}
for entry in json.load(open(sys.argv[1], encoding="utf-8")):
    path = os.path.relpath(entry["file"], sys.argv[2])
    target = re.search(r" -o \S*CMakeFiles/([^/ ]+)\.dir/", entry["command"])
    if target and target.group(1) in names:
        print(path, names[target.group(1)])
PY
)
built=$(awk 'NR == FNR { want[$1]; next } $1 in want' "$tree/app.txt" <(echo "$built") | sort)
[ "$built" = "$(sort <<<"$seen")" ] || fail "the build compiled the floors otherwise than the include check places them: $(diff <(sort <<<"$seen") <(echo "$built") | head -20)"

# What each floor needs (its own NEEDED entries, not what those load).
needed() { readelf -d "$build/Dovovo6/libDovovo6$1.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
forbid() {  # floor library...
  local floor=$1; shift
  [ -e "$build/Dovovo6/libDovovo6$floor.so" ] || fail "no library of the floor $floor in $build"
  local list; list=$(needed "$floor")
  for lib in "$@"; do
    ! grep -q "^lib$lib\.so" <<<"$list" || fail "libDovovo6$floor.so needs lib$lib: $list"
  done
}
forbid Model Dovovo6Engine Dovovo6Shell Dovovo6Views Qt6Widgets
forbid Engine Dovovo6Shell Dovovo6Views Qt6Widgets
forbid Shell Dovovo6Views
grep -q '^libDovovo6Shell\.so' <<<"$(needed Views)" || fail "the views do not stand on the shell"

# Only what holds views loads Qt Widgets: not the model, the engine, the libraries below
# them nor the platform services, with everything each loads (ldd), while the libraries'
# views do.
loads() {  # library
  local out; out=$(ldd "$1") || fail "ldd $1: $out"
  grep -q 'libc\.so' <<<"$out" || fail "ldd $1 lists no C library: $out"
  echo "$out"
}
libs=("$build/Dovovo6/libDovovo6Model.so" "$build/Dovovo6/libDovovo6Engine.so")
for lib in QTRShared2CoreAudio QTRShared2 QTRVideo2 QTRAudio2; do libs+=("$build/$lib/lib$lib.so"); done
mapfile -t platform < <(find "$build/platform" -name 'libqtr_platform_*.so' | sort)
[ "${#platform[@]}" -gt 0 ] || fail "no platform libraries in $build/platform"
for lib in "${libs[@]}" "${platform[@]}"; do
  [ -e "$lib" ] || fail "no $lib"
  ! grep -q 'libQt6Widgets\.so' <<<"$(loads "$lib")" || fail "${lib#"$build"/} loads Qt Widgets: $(ldd "$lib" | grep -i widgets)"
done
for lib in QTRShared2 QTRVideo2 QTRAudio2; do
  grep -q 'libQt6Widgets\.so' <<<"$(loads "$build/$lib/lib${lib}Views.so")" || fail "lib${lib}Views.so does not load Qt Widgets"
done
echo "floors: the libraries follow the include table, and only views load Qt Widgets"
