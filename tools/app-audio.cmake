# Application audio through the daemon's capture sink (the daemon is qtr-audio-daemon).
qtr_add_tool(app-audio LIBS QTRAudio2 qtr_platform_audiodaemon qtr_platform_screencapture)
add_dependencies(tool_app-audio tool_qtr-audio-daemon)
qtr_add_script_test(NAME tools/app-audio SCRIPT tools/tests-scripts/app-audio.sh LABELS QTRAudio2)
if(QTR_BUILD_TESTS)
  # It makes the capture sink the default output of the shared sound server for a while.
  set_tests_properties(tools/app-audio PROPERTIES RUN_SERIAL TRUE)
endif()
