# The simple mode as a new user meets it, driven from outside the process through the
# interface map (DOVOVO6_UI_MAP): a recording of screen, fake camera and a chosen microphone.
qtr_add_script_test(NAME e2e/simple-mode SCRIPT tools/tests-scripts/simple-mode-e2e.sh LABELS e2e Dovovo6)
# The simple mode when the sound daemon answers only after the recorder's start-up wait
# (e2e/lib/app-env.sh: an environment of its own, whose daemon the test pauses).
qtr_add_script_test(NAME e2e/simple-mode-late-sound SCRIPT e2e/simple-mode-late-sound.sh LABELS e2e Dovovo6 audio)
# What a person checks in the simple mode: the volume from the keyboard, "Audio Only", the
# periodic-saving warning, a typed folder, "Flip" in the movie, an unplugged microphone,
# "Show Me" and a scheduled start.
qtr_add_script_test(NAME e2e/simple-mode-checks SCRIPT tools/tests-scripts/simple-mode-checks-e2e.sh LABELS e2e Dovovo6 COST 120)
# Devices that come and go in one simple-mode recording: the fake camera unplugged and plugged
# back, the microphone's module unloaded and loaded again.
qtr_add_script_test(NAME e2e/simple-mode-devices SCRIPT tools/tests-scripts/simple-mode-devices-e2e.sh LABELS e2e Dovovo6)
