qtr_add_tool(play-movie LIBS QTRVideo2Views)
qtr_add_script_test(NAME tools/play-movie SCRIPT tools/tests-scripts/play-movie.sh LABELS QTRVideo2)
