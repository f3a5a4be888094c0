qtr_add_tool(trim-movie LIBS QTRVideo2)
qtr_add_script_test(NAME tools/trim-movie SCRIPT tools/tests-scripts/trim-movie.sh LABELS QTRVideo2)
qtr_add_script_test(NAME tools/trim-movie-disk-full SCRIPT tools/tests-scripts/trim-movie-disk-full.sh LABELS QTRVideo2)
qtr_add_script_test(NAME tools/trim-movie-memory SCRIPT tools/tests-scripts/trim-movie-memory.sh LABELS QTRVideo2)
