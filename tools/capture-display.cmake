qtr_add_tool(capture-display LIBS QTRVideo2 Qt6::Gui)
qtr_add_tool(x11-test-window LIBS PkgConfig::XCB)
qtr_add_script_test(NAME tools/capture-display SCRIPT tools/tests-scripts/capture-display.sh LABELS QTRVideo2)
