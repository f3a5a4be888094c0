add_executable(bench_picker-thumbnails ${CMAKE_CURRENT_SOURCE_DIR}/picker-thumbnails.cpp)
set_target_properties(bench_picker-thumbnails PROPERTIES OUTPUT_NAME picker-thumbnails RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_picker-thumbnails PRIVATE QTRVideo2Views PkgConfig::XCB)
target_compile_options(bench_picker-thumbnails PRIVATE ${QTR_WARNINGS})
