add_executable(bench_layer_list ${CMAKE_CURRENT_SOURCE_DIR}/layer-list.cpp)
set_target_properties(bench_layer_list PROPERTIES OUTPUT_NAME layer-list RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_layer_list PRIVATE Dovovo6Core Qt6::Widgets)
target_compile_options(bench_layer_list PRIVATE ${QTR_WARNINGS})
