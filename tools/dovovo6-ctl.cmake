qtr_add_tool(dovovo6-ctl LIBS Qt6::Core Qt6::DBus)
# The client sits beside the recorder: build/bin/dovovo6-ctl.
set_target_properties(tool_dovovo6-ctl PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
install(TARGETS tool_dovovo6-ctl RUNTIME DESTINATION bin)
