# bench/record-preset is a script: this target builds what it runs.
add_custom_target(bench_record-preset DEPENDS tool_record-preset tool_record-display bench_moving_pattern)
