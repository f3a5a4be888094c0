add_executable(bench_renderer ${CMAKE_CURRENT_SOURCE_DIR}/renderer.cpp)
set_target_properties(bench_renderer PROPERTIES OUTPUT_NAME renderer RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_renderer PRIVATE QTRVideo2 benchmark::benchmark_main)
target_compile_options(bench_renderer PRIVATE ${QTR_WARNINGS})
