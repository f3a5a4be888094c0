# The crop row, canvas sizes and the preset-and-output toolbar driven from outside the process
# through the interface map (DOVOVO6_UI_MAP).
qtr_add_script_test(NAME e2e/crop-output SCRIPT tools/tests-scripts/crop-output-e2e.sh LABELS e2e x11 Dovovo6)
# The side panel's preset rows and the window and application pickers in the running recorder.
qtr_add_script_test(NAME e2e/crop-output-pickers SCRIPT tools/tests-scripts/crop-output-pickers-e2e.sh LABELS e2e x11 Dovovo6)
