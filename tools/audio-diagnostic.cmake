qtr_add_tool(audio-diagnostic LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/audio-diagnostic SCRIPT tools/tests-scripts/audio-diagnostic.sh LABELS Dovovo6 ui)
