qtr_add_tool(record-display LIBS QTRVideo2)
# The moving picture that the record-display test records; built with the tools (not only
# with the benchmarks) so the test has it in every build.
add_executable(bench_moving_pattern ${CMAKE_SOURCE_DIR}/bench/moving-pattern.cpp)
set_target_properties(bench_moving_pattern PROPERTIES OUTPUT_NAME moving-pattern RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_moving_pattern PRIVATE PkgConfig::XCB)
target_compile_options(bench_moving_pattern PRIVATE ${QTR_WARNINGS})
qtr_add_script_test(NAME tools/record-display SCRIPT tools/tests-scripts/record-display.sh LABELS QTRVideo2)
