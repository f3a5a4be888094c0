#!/usr/bin/env bash
# The recorder's data files spoiled by another program. Before the start, the preset holds
# a member nested 80,000 levels deep and recordings.json is a pipe: the recorder starts at
# once on its defaults and sets both aside; the note of an unfinished recording, a pipe as
# well, is refused at once and removed. While it runs, defaults.json is left
# half-written: at quit the recorder writes the settings it runs with back (the spoiled
# file set aside), so the next start keeps them.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_preset --canvas 320x180 --fps 30 --layer display:main
# The preset with a member of its own nested 80,000 levels deep.
python3 - "$APP_DATA/presets.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["presets"][0]["x"] = "@@"
open(sys.argv[1], "w").write(json.dumps(d).replace('"@@"', "[" * 80000 + "]" * 80000))
PY
mkfifo "$APP_DATA/recordings.json"
# The note of an unfinished recording, a pipe too: it must not hold the start either.
mkfifo "$APP_DATA/recording-in-progress.json"
defaults="$XDG_CONFIG_HOME/Dovovo6/defaults.json"

app_launch
aside() { ls "$1" | grep "^$2" | head -1; }
presets_aside=$(aside "$APP_DATA" 'presets\.json\.unreadable-')
[ -n "$presets_aside" ] || app_fail "the deep presets.json was not set aside: $(ls "$APP_DATA")"
history_aside=$(aside "$APP_DATA" 'recordings\.json\.unreadable-')
[ -p "$APP_DATA/$history_aside" ] || app_fail "the pipe was not set aside: $(ls -l "$APP_DATA")"
app_expect_log "presets.json could not be read because it is nested deeper than 256 levels" "the presets notice"
app_expect_log "recordings.json could not be read because it is not a regular file" "the history notice"
app_expect_log "recording-in-progress.json cannot be read: it is not a regular file" "the unfinished-recording notice"
[ -e "$APP_DATA/recording-in-progress.json" ] && app_fail "the unfinished-recording pipe was left in place"
"$APP_CTL" presets | grep -q '^id=' || app_fail "the recorder holds no presets"

spoiled='{"movieOutputFolderPath": "/nowh'
printf '%s' "$spoiled" >"$defaults"
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "SIGTERM ended with $rc"
settings_aside=$(aside "$XDG_CONFIG_HOME/Dovovo6" 'defaults\.json\.corrupt-')
[ -n "$settings_aside" ] || app_fail "the spoiled settings were not set aside: $(ls "$XDG_CONFIG_HOME/Dovovo6")"
[ "$(cat "$XDG_CONFIG_HOME/Dovovo6/$settings_aside")" = "$spoiled" ] || app_fail "the file set aside is not the spoiled one"
python3 - "$defaults" "$APP_MOVIES" <<'PY' || app_fail "the settings were not written back: $(head -c 400 "$defaults")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["movieOutputFolderPath"] == sys.argv[2] and d["showCountdownTimer"] is False, d
PY

# The next start reads them: nothing more is set aside.
app_launch
app_quit; rc=$?
[ "$rc" -eq 0 ] || app_fail "the second run ended with $rc"
[ "$(ls "$XDG_CONFIG_HOME/Dovovo6" | grep -c '^defaults\.json\.corrupt-')" -eq 1 ] \
  || app_fail "the second start set the settings aside: $(ls "$XDG_CONFIG_HOME/Dovovo6")"
echo "spoiled-data-files: ok"
