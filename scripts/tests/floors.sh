#!/usr/bin/env bash
# The application's floor libraries take their sources by the include table as the include
# check reads it: on a fixture table (a file named by its own entry inside another floor's
# folder, a floor's folder inside another's, a group through "@", a file on no floor) and
# on this tree, every file is on the floor whose group holds the folder check-includes
# gives it. With a build folder (argument 1), no floor's library needs a floor above it,
# and neither the model's nor the engine's needs Qt6Widgets.
#   scripts/tests/floors.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d); trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
floors="model engine shell views"

# Prints "path floor" for each path of a file list (floor "-" when none), as CMake decides.
cmake_floors() {  # rules list
  cat > "$tree/floors.cmake" <<CMAKE
cmake_minimum_required(VERSION 3.25)
include("$root/cmake/QtrTargets.cmake")
qtr_read_rule_groups("$1" g $floors)
file(STRINGS "$2" paths)
foreach(p IN LISTS paths)
  qtr_application_floor(f "\${p}" g $floors)
  if(NOT f)
    set(f "-")
  endif()
  message(NOTICE "\${p} \${f}")
endforeach()
CMAKE
  cmake -P "$tree/floors.cmake" 2>&1
}
# The same as the include check sees it: the group holding the file's owning entry.
check_floors() {  # rules list
  python3 - "$root/scripts/check-includes" "$1" "$2" $floors <<'PY'
import importlib.machinery, importlib.util, sys
loader = importlib.machinery.SourceFileLoader("check_includes", sys.argv[1])
spec = importlib.util.spec_from_loader("check_includes", loader)
check = importlib.util.module_from_spec(spec); loader.exec_module(check)
rules = check.parse_rules(sys.argv[2])
groups = {}
for line in open(sys.argv[2], encoding="utf-8"):
    line = line.split("#", 1)[0].strip()
    if "=" in line and ":" not in line:
        name, entries = line.split("=", 1)
        groups[name.strip()] = entries.split()
def expand(name):
    out = []
    for e in groups[name]:
        out.extend(expand(e[1:]) if e.startswith("@") else [e.rstrip("/")])
    return out
floors = {f: set(expand(f)) for f in sys.argv[4:]}
for path in open(sys.argv[3], encoding="utf-8").read().split():
    owner = check.owner(path, rules)
    print(path, next((f for f in sys.argv[4:] if owner in floors[f]), "-"))
PY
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
got=$(cmake_floors "$tree/rules.txt" "$tree/list.txt") || fail "the fixture's floors: $got"
[ "$got" = "$(cat "$tree/expected.txt")" ] || fail "the build put the fixture's files on other floors: $got"
seen=$(check_floors "$tree/rules.txt" "$tree/list.txt")
[ "$seen" = "$(cat "$tree/expected.txt")" ] || fail "the include check sees the fixture's floors otherwise: $seen"

# A floor group the table lacks stops the configuration.
grep -v '^shell =' "$tree/rules.txt" > "$tree/noshell.txt"
rc=0; out=$(cmake_floors "$tree/noshell.txt" "$tree/list.txt") || rc=$?
[ "$rc" -ne 0 ] && grep -q 'has no group named shell' <<<"$out" || fail "a missing floor group passed (exit $rc): $out"

# This tree: the build and the include check agree on every source of the application.
git -C "$root" ls-files 'Dovovo6/*.cpp' | grep -v -e '/tests/' -e '/bench/' -e '^Dovovo6/main\.cpp$' > "$tree/app.txt"
[ -s "$tree/app.txt" ] || fail "no sources of the application found"
got=$(cmake_floors "$root/scripts/include-rules.txt" "$tree/app.txt") || fail "this tree's floors: $got"
seen=$(check_floors "$root/scripts/include-rules.txt" "$tree/app.txt")
[ "$got" = "$seen" ] || fail "the build and the include check disagree: $(diff <(echo "$seen") <(echo "$got") | head -20)"
! grep -q ' -$' <<<"$got" || fail "sources on no floor: $(grep ' -$' <<<"$got")"

# The built libraries: what each needs (its own NEEDED entries, not what those load).
build=${1:-}
[ -n "$build" ] || exit 0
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
echo "floors: the libraries follow the include table"
