qtr_add_tool(keypress-captions LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/keypress-captions SCRIPT tools/tests-scripts/keypress-captions.sh LABELS Dovovo6)
qtr_add_script_test(NAME e2e/keypress-shortcuts SCRIPT e2e/keypress-shortcuts.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/keypress-burst SCRIPT e2e/keypress-burst.sh LABELS Dovovo6 e2e)
# Keys typed before and after a pause are captioned on the movie's time line.
qtr_add_script_test(NAME e2e/keypress-captions-pause SCRIPT e2e/keypress-captions-pause.sh LABELS Dovovo6 e2e)
