# Script tests of the audio conductor through tools/record-preset (built by record-preset.cmake).
qtr_add_script_test(NAME tools/conductor-restart SCRIPT tools/tests-scripts/conductor-restart.sh LABELS Dovovo6 audio e2e x11)
