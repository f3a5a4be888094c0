qtr_add_tool(screen-source LIBS Dovovo6Core PkgConfig::XCB qtr_platform_screencapture)
# On a test environment of its own (the script starts it): nothing else draws on its display
# or plays on its sound server.
qtr_add_script_test(NAME tools/screen-source SCRIPT tools/tests-scripts/screen-source.sh LABELS Dovovo6 x11)
