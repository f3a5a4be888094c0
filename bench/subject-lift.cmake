add_executable(bench_subject_lift ${CMAKE_CURRENT_SOURCE_DIR}/subject-lift.cpp)
set_target_properties(bench_subject_lift PROPERTIES OUTPUT_NAME subject-lift RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_subject_lift PRIVATE qtr_platform_vision benchmark::benchmark_main)
target_compile_options(bench_subject_lift PRIVATE ${QTR_WARNINGS})
