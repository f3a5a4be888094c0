qtr_add_tool(audio-meters-view LIBS QTRAudio2Views)
qtr_add_script_test(NAME tools/audio-meters-view SCRIPT tools/tests-scripts/audio-meters-view.sh LABELS QTRAudio2)
