add_executable(bench_history-popup ${CMAKE_CURRENT_SOURCE_DIR}/history-popup.cpp)
set_target_properties(bench_history-popup PROPERTIES OUTPUT_NAME history-popup RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(bench_history-popup PRIVATE Dovovo6Core)
target_compile_options(bench_history-popup PRIVATE ${QTR_WARNINGS})
