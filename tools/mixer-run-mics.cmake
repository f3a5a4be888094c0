# Microphones, the stream preview and the drawing of mixer-run (the tool is in mixer-run.cmake).
qtr_add_script_test(NAME tools/mixer-run-mics SCRIPT tools/tests-scripts/mixer-run-mics.sh LABELS QTRAudio2)
qtr_add_script_test(NAME tools/mixer-run-restart SCRIPT tools/tests-scripts/mixer-run-restart.sh LABELS QTRAudio2)
qtr_add_script_test(NAME tools/mixer-run-reload SCRIPT tools/tests-scripts/mixer-run-reload.sh LABELS QTRAudio2)
# The drawing of a tone input on the null device (no sound server needed).
qtr_add_script_test(NAME tools/mixer-run-dot SCRIPT tools/tests-scripts/mixer-run-dot.sh LABELS QTRAudio2)
