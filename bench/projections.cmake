add_executable(bench_projections ${CMAKE_CURRENT_SOURCE_DIR}/projections.cpp)
set_target_properties(bench_projections PROPERTIES OUTPUT_NAME projections RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_projections PRIVATE Dovovo6Core)
target_compile_options(bench_projections PRIVATE ${QTR_WARNINGS})
