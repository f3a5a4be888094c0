#!/usr/bin/env bash
# The update-check tool against feeds served on 127.0.0.1: the query entries in order;
# found and none; malformed feeds, a DTD with an entity, an oversize feed and a redirect
# fail; http to another host is refused before any lookup; a download is offered only
# when its length and Ed25519 signature match, a refused one leaves nothing behind, and a
# file already in the download folder under the download's name is never replaced or
# removed.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
tool="$QTR_BINARY_DIR/tools/update-check"
here="$(cd "$(dirname "$0")" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
server=""
cleanup() { signal_own TERM "$server"; rm -rf "$work"; }
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"
site="$work/site"; mkdir -p "$site" "$work/dl"

# A signed release file and the key that signed it.
head -c 4000 /dev/urandom > "$site/Dovovo6-9.9.tar.gz"
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
openssl pkeyutl -sign -inkey "$work/key.pem" -rawin -in "$site/Dovovo6-9.9.tar.gz" -out "$work/sig"
signature=$(base64 -w0 "$work/sig")
public=$(openssl pkey -in "$work/key.pem" -pubout -outform DER | tail -c 32 | base64 -w0)
openssl genpkey -algorithm ed25519 -out "$work/other.pem" 2>/dev/null
other=$(openssl pkey -in "$work/other.pem" -pubout -outform DER | tail -c 32 | base64 -w0)

/usr/bin/python3 "$here/update-server.py" "$site" "$work/requests" > "$work/port" &
server=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(head -1 "$work/port")
[ -n "$port" ] || fail "server did not start"
base="http://127.0.0.1:$port"

item() {  # version short length signature file
  echo "<item><title>$1</title><version>$1</version><shortVersion>$2</shortVersion>"
  echo "<minimumSystemVersion>1.0</minimumSystemVersion><releaseNotes>https://example.org/notes</releaseNotes>"
  echo "<enclosure url=\"$base/$5\" length=\"$3\" signature=\"$4\" type=\"application/octet-stream\"/></item>"
}
size=$(stat -c %s "$site/Dovovo6-9.9.tar.gz")
{ echo '<?xml version="1.0"?><rss version="2.0"><channel><title>Dovovo6</title>'
  item 9.9 "9.9 (beta)" "$size" "$signature" Dovovo6-9.9.tar.gz
  item 2.0 2.0 "$size" "$signature" Dovovo6-9.9.tar.gz
  item 99.0 99.0 "$size" "$signature" Dovovo6-9.9.tar.gz | sed 's/1\.0</999.0</'
  echo '</channel></rss>'; } > "$site/feed-found.xml"
sed "s/signature=\"[^\"]*\"/signature=\"$(base64 -w0 <<<bad | head -c 20)AAAA\"/" "$site/feed-found.xml" > "$site/feed-badsig.xml"
sed "s/length=\"$size\"/length=\"$((size - 1))\"/g" "$site/feed-found.xml" > "$site/feed-badlength.xml"
echo '<rss version="2.0"><channel><item><version>1' > "$site/feed-malformed.xml"
cat > "$site/feed-entity.xml" <<'XML'
<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<rss version="2.0"><channel><item><version>&x;</version></item></channel></rss>
XML
{ echo '<rss version="2.0"><channel>'; head -c 1100000 /dev/zero | tr '\0' ' '; echo '</channel></rss>'; } > "$site/feed-big.xml"

run() { set +e; "$tool" "$@" > "$work/out" 2>"$work/err"; rc=$?; set -e; cat "$work/out"; }

# Usage.
run; [ "$rc" -eq 2 ] || fail "no arguments gave $rc"

# Found: the newest item above the current version that runs here (99.0 needs a newer system).
run --feed "$base/feed-found.xml" --allow-insecure-loopback --beta --current-version 1.5
[ "$rc" -eq 0 ] || fail "found gave $rc"
grep -qx "outcome=found version=9.9 short=9.9 (beta)" "$work/out" || fail "found line"
osv=$(grep -o 'osVersion=[^&]*' "$work/out" | cut -d= -f2)
[[ "$osv" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "osVersion '$osv' is not x.y.z"
grep -q "^request=$base/feed-found.xml?checkbeta=1&secure=1&osVersion=$osv&appVersion=[^&]*&appShortVersion=[^&]*$" "$work/out" \
  || fail "request entries or their order"
grep -q "^/feed-found.xml?checkbeta=1&secure=1&osVersion=" "$work/requests" || fail "the server did not see the query"

# With the profile: only the two fixed entries.
run --feed "$base/feed-found.xml" --allow-insecure-loopback --send-profile --current-version 1.5
grep -qx "request=$base/feed-found.xml?checkbeta=0&secure=1" "$work/out" || fail "profile request"

# None: already the newest.
run --feed "$base/feed-found.xml" --allow-insecure-loopback --current-version 9.9
[ "$rc" -eq 0 ] && grep -qx "outcome=none" "$work/out" || fail "none"

# Failures.
for feed in feed-malformed.xml feed-entity.xml feed-big.xml redirect missing.xml; do
  run --feed "$base/$feed" --allow-insecure-loopback --current-version 1.0
  [ "$rc" -eq 1 ] || fail "$feed gave $rc"
  grep -q "^outcome=failed error=." "$work/out" || fail "$feed: no failure line"
done
grep -q "redirect" <<<"$("$tool" --feed "$base/redirect" --allow-insecure-loopback 2>/dev/null || true)" || fail "redirect reason"
grep -qi "DTD\|entity" <<<"$("$tool" --feed "$base/feed-entity.xml" --allow-insecure-loopback 2>/dev/null || true)" || fail "entity reason"
grep -q "larger than" <<<"$("$tool" --feed "$base/feed-big.xml" --allow-insecure-loopback 2>/dev/null || true)" || fail "size reason"

# Plain http without the flag, and http to another host even with it: refused, no request.
before=$(wc -l < "$work/requests")
run --feed "$base/feed-found.xml" --current-version 1.0
[ "$rc" -eq 1 ] && grep -q "outcome=failed error=plain http is refused" "$work/out" || fail "http without the flag"
run --feed "http://updates.invalid/feed.xml" --allow-insecure-loopback --current-version 1.0
[ "$rc" -eq 1 ] && grep -q "outcome=failed error=plain http is refused" "$work/out" || fail "http to another host"
[ "$(wc -l < "$work/requests")" -eq "$before" ] || fail "a refused address was requested"

# Downloads.
run --feed "$base/feed-found.xml" --allow-insecure-loopback --current-version 1.0 --public-key "$public" --download "$work/dl"
[ "$rc" -eq 0 ] || fail "verified download gave $rc"
grep -qx "download=verified path=$work/dl/Dovovo6-9.9.tar.gz" "$work/out" || fail "verified line"
cmp -s "$work/dl/Dovovo6-9.9.tar.gz" "$site/Dovovo6-9.9.tar.gz" || fail "downloaded bytes differ"
rm -f "$work/dl/"*
for args in "feed-found.xml $other" "feed-badsig.xml $public" "feed-badlength.xml $public"; do
  set -- $args
  run --feed "$base/$1" --allow-insecure-loopback --current-version 1.0 --public-key "$2" --download "$work/dl"
  [ "$rc" -eq 1 ] || fail "$1 download gave $rc"
  grep -q "^download=refused error=." "$work/out" || fail "$1: no refusal"
  [ -z "$(ls -A "$work/dl")" ] || fail "$1: a refused download was left behind"
done
# A file of the user's already in the download folder under the download's name: a failed,
# a tampered or a refused download leaves it as it was, and nothing beside it; a verified
# one takes a name of its own beside it.
mkdir -p "$site/tampered"
cp "$site/Dovovo6-9.9.tar.gz" "$site/tampered/Dovovo6-9.9.tar.gz"
printf 'X' | dd of="$site/tampered/Dovovo6-9.9.tar.gz" bs=1 seek=100 conv=notrunc 2>/dev/null
sed "s#$base/Dovovo6-9.9.tar.gz#$base/tampered/Dovovo6-9.9.tar.gz#g" "$site/feed-found.xml" > "$site/feed-tampered.xml"
sed "s#$base/Dovovo6-9.9.tar.gz#$base/gone/Dovovo6-9.9.tar.gz#g" "$site/feed-found.xml" > "$site/feed-gone.xml"
head -c 3000 /dev/urandom > "$work/dl/Dovovo6-9.9.tar.gz"
mine=$(md5sum < "$work/dl/Dovovo6-9.9.tar.gz")
only_mine() {
  [ "$(ls -A "$work/dl")" = "Dovovo6-9.9.tar.gz" ] || fail "$1: the folder holds $(ls -A "$work/dl" | tr '\n' ' ')"
  [ "$(md5sum < "$work/dl/Dovovo6-9.9.tar.gz")" = "$mine" ] || fail "$1: the user's file changed"
}
for args in "feed-gone.xml $public" "feed-tampered.xml $public" "feed-badsig.xml $public" "feed-badlength.xml $public" \
            "feed-found.xml $other"; do
  set -- $args
  run --feed "$base/$1" --allow-insecure-loopback --current-version 1.0 --public-key "$2" --download "$work/dl"
  [ "$rc" -eq 1 ] || fail "$1 download over the user's file gave $rc"
  grep -q "^download=refused error=." "$work/out" || fail "$1: no refusal"
  only_mine "$1"
done
grep -q "status 404" <<<"$("$tool" --feed "$base/feed-gone.xml" --allow-insecure-loopback --current-version 1.0 \
  --public-key "$public" --download "$work/dl" 2>/dev/null || true)" || fail "a missing download's reason"
only_mine "feed-gone.xml"
grep -q "signature does not match" <<<"$(cat "$work/out")" || fail "the last refusal's reason: $(cat "$work/out")"
for n in 1 2; do
  run --feed "$base/feed-found.xml" --allow-insecure-loopback --current-version 1.0 --public-key "$public" --download "$work/dl"
  [ "$rc" -eq 0 ] || fail "verified download $n beside the user's file gave $rc"
  got=$(sed -n 's/^download=verified path=//p' "$work/out")
  [ -n "$got" ] && [ "$(dirname "$got")" = "$work/dl" ] || fail "download $n: $(cat "$work/out")"
  [ "$got" != "$work/dl/Dovovo6-9.9.tar.gz" ] || fail "download $n took the user's name"
  cmp -s "$got" "$site/Dovovo6-9.9.tar.gz" || fail "download $n: the bytes differ"
  [ "$(md5sum < "$work/dl/Dovovo6-9.9.tar.gz")" = "$mine" ] || fail "download $n changed the user's file"
  echo "verified beside the user's file: $(basename "$got")"
done
[ "$(ls -A "$work/dl" | wc -l)" -eq 3 ] || fail "the folder holds $(ls -A "$work/dl" | tr '\n' ' ')"
echo "update-check: all checks passed"
