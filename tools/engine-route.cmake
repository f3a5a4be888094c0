qtr_add_tool(engine-route LIBS QTRAudio2)
# Plays on null sinks of its own; nothing it does reaches the shared test sinks.
qtr_add_script_test(NAME tools/engine-route SCRIPT tools/tests-scripts/engine-route.sh LABELS QTRAudio2)
