# The recorder's windows photographed in a fixed state (docs/screenshots holds the set).
qtr_add_tool(ui-tour LIBS Qt6::Gui)
qtr_add_script_test(NAME tools/ui-tour SCRIPT tools/tests-scripts/ui-tour.sh LABELS e2e ui Dovovo6)
