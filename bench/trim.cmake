add_executable(bench_trim ${CMAKE_CURRENT_SOURCE_DIR}/trim.cpp)
set_target_properties(bench_trim PROPERTIES OUTPUT_NAME trim RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_trim PRIVATE QTRVideo2 benchmark::benchmark_main)
target_compile_options(bench_trim PRIVATE ${QTR_WARNINGS})
