# bench/preview-idle is a script: the application's cost while it only previews, measured
# on the real binary.
add_custom_target(bench_preview-idle DEPENDS Dovovo6 tool_dovovo6-ctl tool_preset-file)
# One short run of one scenario: its figure is printed as a number.
qtr_add_script_test(NAME bench/preview-idle SCRIPT bench/preview-idle-smoke.sh LABELS Dovovo6 e2e x11)
