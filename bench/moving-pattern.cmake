add_executable(bench_moving_pattern ${CMAKE_CURRENT_SOURCE_DIR}/moving-pattern.cpp)
set_target_properties(bench_moving_pattern PROPERTIES OUTPUT_NAME moving-pattern RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_moving_pattern PRIVATE PkgConfig::XCB)
target_compile_options(bench_moving_pattern PRIVATE ${QTR_WARNINGS})
