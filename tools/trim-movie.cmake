qtr_add_tool(trim-movie LIBS QTRVideo2)
qtr_add_script_test(NAME tools/trim-movie SCRIPT tools/tests-scripts/trim-movie.sh LABELS QTRVideo2)
