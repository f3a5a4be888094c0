add_executable(bench_diagram ${CMAKE_CURRENT_SOURCE_DIR}/diagram.cpp)
set_target_properties(bench_diagram PROPERTIES OUTPUT_NAME diagram RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_diagram PRIVATE QTRAudio2 benchmark::benchmark_main)
target_compile_options(bench_diagram PRIVATE ${QTR_WARNINGS})
