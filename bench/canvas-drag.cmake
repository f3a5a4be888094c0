add_executable(bench_canvas-drag ${CMAKE_CURRENT_SOURCE_DIR}/canvas-drag.cpp)
set_target_properties(bench_canvas-drag PROPERTIES OUTPUT_NAME canvas-drag RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_canvas-drag PRIVATE Dovovo6Core)
target_compile_options(bench_canvas-drag PRIVATE ${QTR_WARNINGS})
