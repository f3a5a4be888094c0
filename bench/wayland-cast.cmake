# bench/wayland-cast is a script: what a display layer's screen cast costs the compositor and
# the recorder on a Wayland session, measured on the real binary.
add_custom_target(bench_wayland-cast DEPENDS Dovovo6 tool_dovovo6-ctl tool_preset-file)
# One short run of one scenario: its figures are printed as numbers.
qtr_add_script_test(NAME bench/wayland-cast SCRIPT bench/wayland-cast-smoke.sh LABELS Dovovo6 e2e wayland)
