qtr_add_tool(dovovo6-ctl LIBS Qt6::Core Qt6::DBus dovovo6_dbus_types)
# Its proxy is generated from the recorder's interface description (Dovovo6/CMakeLists.txt).
set_source_files_properties(${DOVOVO6_DBUS_INTERFACE} PROPERTIES
  CLASSNAME RecordingProxy NO_NAMESPACE ON INCLUDE Dovovo6/App/DBusPresetEntry.h)
qt_add_dbus_interface(dovovo6_ctl_proxy ${DOVOVO6_DBUS_INTERFACE} RecordingProxy)
target_sources(tool_dovovo6-ctl PRIVATE ${dovovo6_ctl_proxy})
target_include_directories(tool_dovovo6-ctl PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
# The client sits beside the recorder: build/bin/dovovo6-ctl.
set_target_properties(tool_dovovo6-ctl PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
install(TARGETS tool_dovovo6-ctl RUNTIME DESTINATION bin)
qtr_add_script_test(NAME e2e/shell SCRIPT tools/tests-scripts/shell-e2e.sh LABELS e2e Dovovo6)
# It types on the shared test display (Ctrl+Q): nothing else may listen for keys meanwhile.
if(QTR_BUILD_TESTS)
  set_tests_properties(e2e/shell PROPERTIES RUN_SERIAL TRUE)
endif()
qtr_add_script_test(NAME e2e/windows SCRIPT tools/tests-scripts/windows-e2e.sh LABELS e2e Dovovo6)
qtr_add_script_test(NAME e2e/ctl-rapid SCRIPT tools/tests-scripts/ctl-rapid.sh LABELS Dovovo6 e2e x11)
qtr_add_script_test(NAME e2e/single-instance SCRIPT tools/tests-scripts/single-instance.sh LABELS e2e Dovovo6)
qtr_add_script_test(NAME e2e/panel-stays SCRIPT tools/tests-scripts/panel-stays.sh LABELS e2e Dovovo6)
qtr_add_script_test(NAME e2e/start-failure-alert SCRIPT tools/tests-scripts/start-failure-alert.sh LABELS Dovovo6 e2e x11)
