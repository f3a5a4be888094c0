#!/usr/bin/env bash
# check-includes on a small fixture tree: an include the table allows passes, one upward
# include fails naming its file and line, an exception lets it pass, and a stale
# exception or a folder missing from the table fails; an upward include in angle brackets
# fails too, and on this tree's own table a file directly under the application's folder is
# on no floor, so it fails instead of including, and being included by, every floor.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-includes"
tree=$(mktemp -d); trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$tree/Lower/Sub" "$tree/Upper/tests"
printf '#pragma once\n' > "$tree/Lower/Sub/Low.h"
printf '#pragma once\n#include "Lower/Sub/Low.h"\n' > "$tree/Upper/High.h"
printf '#include "High.h"\n#include <vector>\n#include "Generated.h"\n' > "$tree/Upper/tests/HighTests.cpp"
cat > "$tree/rules.txt" <<'RULES'
# fixture
Lower:
Upper: Lower
RULES
: > "$tree/exceptions.txt"
run() { python3 "$check" --root "$tree" --rules "$tree/rules.txt" --exceptions "$tree/exceptions.txt"; }

out=$(run) || fail "a tree that follows its table failed: $out"

# One upward include, on line 2 of Lower/Sub/Low.cpp.
printf '#include "Lower/Sub/Low.h"\n#include "Upper/High.h"\n' > "$tree/Lower/Sub/Low.cpp"
rc=0; out=$(run) || rc=$?
[ "$rc" -eq 1 ] || fail "an upward include exited $rc, not 1: $out"
grep -q '^Lower/Sub/Low.cpp:2: includes Upper/High.h' <<<"$out" || fail "the file and line are not named: $out"
[ "$(grep -c 'includes' <<<"$out")" -eq 1 ] || fail "more than the one include reported: $out"

# The same include in angle brackets is the same upward include: the compiler finds the
# tree's own folders through an include root.
printf '#include <Lower/Sub/Low.h>\n#include <Upper/High.h>\n' > "$tree/Lower/Sub/Angled.cpp"
rc=0; out=$(run) || rc=$?
[ "$rc" -eq 1 ] && grep -q '^Lower/Sub/Angled.cpp:2: includes Upper/High.h' <<<"$out" \
  || fail "an upward include in angle brackets was not reported (exit $rc): $out"
rm "$tree/Lower/Sub/Angled.cpp"

# The same include as a listed exception passes.
echo 'Lower/Sub/Low.cpp -> Upper/High.h  # fixture: kept on purpose' > "$tree/exceptions.txt"
out=$(run) || fail "a listed exception still failed: $out"

# An exception that is no longer needed fails, so the list stays true.
rm "$tree/Lower/Sub/Low.cpp"
rc=0; out=$(run) || rc=$?
[ "$rc" -eq 1 ] && grep -q 'exception no longer needed: Lower/Sub/Low.cpp -> Upper/High.h' <<<"$out" \
  || fail "a stale exception was not reported (exit $rc): $out"
: > "$tree/exceptions.txt"

# A folder the table does not know.
mkdir -p "$tree/Stray"; printf 'int x;\n' > "$tree/Stray/x.cpp"
rc=0; out=$(run) || rc=$?
[ "$rc" -eq 1 ] && grep -q '^Stray/x.cpp: no line in the include table' <<<"$out" \
  || fail "an unlisted folder was not reported (exit $rc): $out"
rm -r "$tree/Stray"

# A table naming a folder that has no line of its own is refused.
echo 'Upper: Lower Missing' > "$tree/rules.txt"; echo 'Lower:' >> "$tree/rules.txt"
rc=0; run >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 2 ] || fail "a bad table exited $rc, not 2"

# Floors as groups, with one file of the lower floor inside the upper floor's folder: the
# upper floor may include it, but it may not include its folder's neighbours.
rm -rf "$tree/Lower" "$tree/Upper" "$tree/Side"
mkdir -p "$tree/Lower" "$tree/Side" "$tree/Upper"
printf '#pragma once\n' > "$tree/Lower/A.h"
printf '#pragma once\n#include "Lower/A.h"\n' > "$tree/Side/B.h"
printf '#pragma once\n#include "Lower/A.h"\n' > "$tree/Upper/Value.h"
printf '#include "Upper/Value.h"\n' > "$tree/Upper/Value.cpp"
printf '#pragma once\n#include "Upper/Value.h"\n#include "Side/B.h"\n' > "$tree/Upper/View.h"
cat > "$tree/rules.txt" <<'RULES'
low = Lower Side Upper/Value
@low: @low
Upper: @low
RULES
out=$(run) || fail "a tree that follows its grouped table failed: $out"
printf '#pragma once\n#include "Upper/View.h"\n' > "$tree/Upper/Value.h"
rc=0; out=$(run) || rc=$?
[ "$rc" -eq 1 ] && grep -q '^Upper/Value.h:2: includes Upper/View.h (Upper/Value may not include Upper)' <<<"$out" \
  || fail "a file of the lower floor including its folder's upper floor was not reported (exit $rc): $out"
echo 'Upper: @missing' > "$tree/rules.txt"
rc=0; run >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 2 ] || fail "a table naming an unknown group exited $rc, not 2"

# This tree's own table: a file directly under the application's folder has no line (it
# is on no floor), and the model's angle-bracket include of a view fails as a quoted one.
app=$(mktemp -d); trap 'rm -rf "$tree" "$app"' EXIT
mkdir -p "$app/Dovovo6/Models2" "$app/Dovovo6/Views" "$app/Dovovo6/Export"
printf '#pragma once\n#include "Dovovo6/Views/Panel.h"\n' > "$app/Dovovo6/Loose.h"
printf '#pragma once\n' > "$app/Dovovo6/Views/Panel.h"
printf '#pragma once\n#include "Dovovo6/Export/Dovovo6Export.h"\n#include "Dovovo6/Loose.h"\n' > "$app/Dovovo6/Models2/Value.h"
printf '#pragma once\n#define DOVOVO6_EXPORT\n' > "$app/Dovovo6/Export/Dovovo6Export.h"
printf '#include "Dovovo6/Models2/Value.h"\n#include <Dovovo6/Views/Panel.h>\n' > "$app/Dovovo6/Models2/Value.cpp"
: > "$app/exceptions.txt"
rc=0; out=$(python3 "$check" --root "$app" --rules "$root/scripts/include-rules.txt" --exceptions "$app/exceptions.txt") || rc=$?
[ "$rc" -eq 1 ] || fail "the application's fixture exited $rc, not 1: $out"
grep -q '^Dovovo6/Loose.h: no line in the include table' <<<"$out" \
  || fail "a file directly under the application's folder is on a floor: $out"
grep -q '^Dovovo6/Models2/Value.h:3: includes Dovovo6/Loose.h' <<<"$out" \
  || fail "the model may include a file directly under the application's folder: $out"
grep -q '^Dovovo6/Models2/Value.cpp:2: includes Dovovo6/Views/Panel.h' <<<"$out" \
  || fail "the model's angle-bracket include of a view was not reported: $out"
[ "$(grep -c 'includes' <<<"$out")" -eq 2 ] || fail "more than the two includes reported (the export macro is the model's): $out"

# And the repository itself follows its table.
python3 "$check" --root "$root" >/dev/null || { python3 "$check" --root "$root"; fail "the tree breaks its include table"; }
echo "check-includes: ok"
