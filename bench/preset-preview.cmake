add_executable(bench_preset_preview ${CMAKE_CURRENT_SOURCE_DIR}/preset-preview.cpp)
set_target_properties(bench_preset_preview PROPERTIES OUTPUT_NAME preset-preview RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_preset_preview PRIVATE Dovovo6Core)
target_compile_options(bench_preset_preview PRIVATE ${QTR_WARNINGS})
