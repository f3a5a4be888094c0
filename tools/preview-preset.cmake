qtr_add_tool(preview-preset LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/preview-preset SCRIPT tools/tests-scripts/preview-preset.sh LABELS Dovovo6 x11)
if(QTR_BUILD_TESTS)
  # It sets the shared display's root colour, types on it and captures it.
  set_tests_properties(tools/preview-preset PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
endif()
