add_executable(bench_mixer-cycle ${CMAKE_CURRENT_SOURCE_DIR}/mixer-cycle.cpp)
set_target_properties(bench_mixer-cycle PROPERTIES OUTPUT_NAME mixer-cycle RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_mixer-cycle PRIVATE QTRAudio2 benchmark::benchmark_main)
target_compile_options(bench_mixer-cycle PRIVATE ${QTR_WARNINGS})
