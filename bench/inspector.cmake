add_executable(bench_inspector ${CMAKE_CURRENT_SOURCE_DIR}/inspector.cpp ${CMAKE_CURRENT_SOURCE_DIR}/inspector-keypress-panel.cpp)
set_target_properties(bench_inspector PROPERTIES OUTPUT_NAME inspector RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_inspector PRIVATE Dovovo6Core Qt6::Widgets)
target_compile_options(bench_inspector PRIVATE ${QTR_WARNINGS})
