add_executable(bench_writer ${CMAKE_CURRENT_SOURCE_DIR}/writer.cpp)
set_target_properties(bench_writer PROPERTIES OUTPUT_NAME writer RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_writer PRIVATE QTRVideo2 benchmark::benchmark_main qtr_yuv PkgConfig::FFMPEG)
target_compile_options(bench_writer PRIVATE ${QTR_WARNINGS})
