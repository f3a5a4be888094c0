add_executable(bench_audio-input-path ${CMAKE_CURRENT_SOURCE_DIR}/audio-input-path.cpp)
set_target_properties(bench_audio-input-path PROPERTIES OUTPUT_NAME audio-input-path RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_audio-input-path PRIVATE QTRAudio2 benchmark::benchmark_main)
target_compile_options(bench_audio-input-path PRIVATE ${QTR_WARNINGS})
