add_executable(bench_change_hashes ${CMAKE_CURRENT_SOURCE_DIR}/change-hashes.cpp)
set_target_properties(bench_change_hashes PROPERTIES OUTPUT_NAME change-hashes RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_change_hashes PRIVATE Dovovo6Core benchmark::benchmark_main)
target_compile_options(bench_change_hashes PRIVATE ${QTR_WARNINGS})
