# bench/ui-latency is a script: the start of the application and its idle cost measured on
# the real binary, the editing view's figures by ui-latency-views in one process.
add_executable(bench_ui-latency-views ${CMAKE_CURRENT_SOURCE_DIR}/ui-latency-views.cpp)
set_target_properties(bench_ui-latency-views PROPERTIES OUTPUT_NAME ui-latency-views RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_ui-latency-views PRIVATE Dovovo6Core Qt6::Widgets)
target_compile_options(bench_ui-latency-views PRIVATE ${QTR_WARNINGS})
add_custom_target(bench_ui-latency DEPENDS Dovovo6 tool_dovovo6-ctl tool_preset-file bench_moving_pattern bench_ui-latency-views)
# One short run: every figure is printed as a number (the goals are the benchmark's to report).
qtr_add_script_test(NAME bench/ui-latency SCRIPT bench/ui-latency-smoke.sh LABELS Dovovo6 e2e x11)
