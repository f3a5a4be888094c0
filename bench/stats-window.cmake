add_executable(bench_stats-window ${CMAKE_CURRENT_SOURCE_DIR}/stats-window.cpp)
set_target_properties(bench_stats-window PROPERTIES OUTPUT_NAME stats-window RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_stats-window PRIVATE Dovovo6Core Qt6::Test)
target_compile_options(bench_stats-window PRIVATE ${QTR_WARNINGS})
