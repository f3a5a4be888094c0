# The simple mode as a new user meets it, driven from outside the process through the
# interface map (DOVOVO6_UI_MAP): a recording of screen, fake camera and a chosen microphone.
qtr_add_script_test(NAME e2e/simple-mode SCRIPT tools/tests-scripts/simple-mode-e2e.sh LABELS e2e Dovovo6)
