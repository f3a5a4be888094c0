add_executable(bench_mix-graph ${CMAKE_CURRENT_SOURCE_DIR}/mix-graph.cpp)
set_target_properties(bench_mix-graph PROPERTIES OUTPUT_NAME mix-graph RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_mix-graph PRIVATE QTRAudio2 benchmark::benchmark_main)
target_compile_options(bench_mix-graph PRIVATE ${QTR_WARNINGS})
