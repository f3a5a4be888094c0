add_executable(bench_preview-paint ${CMAKE_CURRENT_SOURCE_DIR}/preview-paint.cpp)
set_target_properties(bench_preview-paint PROPERTIES OUTPUT_NAME preview-paint RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_preview-paint PRIVATE QTRVideo2Views Qt6::Test benchmark::benchmark_main)
target_compile_options(bench_preview-paint PRIVATE ${QTR_WARNINGS})
