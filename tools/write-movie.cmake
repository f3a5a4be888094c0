qtr_add_tool(write-movie LIBS QTRVideo2)
qtr_add_script_test(NAME write-movie-formats SCRIPT tools/tests-scripts/write-movie-formats.sh LABELS QTRVideo2)
qtr_add_script_test(NAME write-movie-crash SCRIPT tools/tests-scripts/write-movie-crash.sh LABELS QTRVideo2)
qtr_add_script_test(NAME write-movie-disk-full SCRIPT tools/tests-scripts/write-movie-disk-full.sh LABELS QTRVideo2)
