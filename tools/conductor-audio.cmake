# Script tests of the audio conductor through tools/record-preset (built by record-preset.cmake).
qtr_add_script_test(NAME tools/conductor-restart SCRIPT tools/tests-scripts/conductor-restart.sh LABELS Dovovo6 audio e2e x11)
# The recorder itself while the sound daemon restarts (e2e/lib/app-env.sh: an environment of its own).
qtr_add_script_test(NAME e2e/sound-daemon-restart SCRIPT e2e/sound-daemon-restart.sh LABELS Dovovo6 audio e2e)
qtr_add_script_test(NAME tools/conductor-mic-removed SCRIPT tools/tests-scripts/conductor-mic-removed.sh LABELS Dovovo6 audio e2e x11)
qtr_add_script_test(NAME tools/conductor-app-sound SCRIPT tools/tests-scripts/conductor-app-sound.sh LABELS Dovovo6 audio e2e x11)
qtr_add_script_test(NAME tools/conductor-flash-sync SCRIPT tools/tests-scripts/conductor-flash-sync.sh LABELS Dovovo6 audio e2e x11)
# Caption files written beside a recording from keys typed while it runs.
qtr_add_script_test(NAME tools/captions-record SCRIPT tools/tests-scripts/captions-record.sh LABELS Dovovo6 e2e x11)
