add_executable(bench_conductor ${CMAKE_CURRENT_SOURCE_DIR}/conductor.cpp)
set_target_properties(bench_conductor PROPERTIES OUTPUT_NAME conductor RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_conductor PRIVATE Dovovo6Core)
target_compile_options(bench_conductor PRIVATE ${QTR_WARNINGS})
