add_executable(bench_inspector-keypress ${CMAKE_CURRENT_SOURCE_DIR}/inspector-keypress.cpp)
set_target_properties(bench_inspector-keypress PROPERTIES OUTPUT_NAME inspector-keypress RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_inspector-keypress PRIVATE Dovovo6Core)
target_compile_options(bench_inspector-keypress PRIVATE ${QTR_WARNINGS})
