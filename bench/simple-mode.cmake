add_executable(bench_simple-mode ${CMAKE_CURRENT_SOURCE_DIR}/simple-mode.cpp)
set_target_properties(bench_simple-mode PROPERTIES OUTPUT_NAME simple-mode RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_simple-mode PRIVATE Dovovo6Core)
target_compile_options(bench_simple-mode PRIVATE ${QTR_WARNINGS})
