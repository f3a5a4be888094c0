add_executable(bench_debug_views ${CMAKE_CURRENT_SOURCE_DIR}/debug-views.cpp)
set_target_properties(bench_debug_views PROPERTIES OUTPUT_NAME debug-views RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_debug_views PRIVATE Dovovo6Core Qt6::Widgets)
target_compile_options(bench_debug_views PRIVATE ${QTR_WARNINGS})
