add_executable(bench_change_detection ${CMAKE_CURRENT_SOURCE_DIR}/change-detection.cpp)
set_target_properties(bench_change_detection PROPERTIES OUTPUT_NAME change-detection RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_change_detection PRIVATE Dovovo6Core benchmark::benchmark_main)
target_compile_options(bench_change_detection PRIVATE ${QTR_WARNINGS})
