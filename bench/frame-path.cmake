add_executable(bench_frame_path ${CMAKE_CURRENT_SOURCE_DIR}/frame-path.cpp)
set_target_properties(bench_frame_path PROPERTIES OUTPUT_NAME frame-path RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_frame_path PRIVATE Dovovo6Core benchmark::benchmark_main)
target_compile_options(bench_frame_path PRIVATE ${QTR_WARNINGS})
