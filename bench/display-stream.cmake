# The X11 road (display-stream.cpp) and the PipeWire road of Wayland sessions, on the same size.
add_executable(bench_display_stream ${CMAKE_CURRENT_SOURCE_DIR}/display-stream.cpp ${CMAKE_CURRENT_SOURCE_DIR}/display-stream-pipewire.cpp)
set_target_properties(bench_display_stream PROPERTIES OUTPUT_NAME display-stream RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_display_stream PRIVATE QTRVideo2 qtr_platform_screencapture PkgConfig::XCB PkgConfig::PIPEWIRE
                      benchmark::benchmark_main)
target_compile_options(bench_display_stream PRIVATE ${QTR_WARNINGS})
