# Monitors set up by hand over one output while the recorder runs: a display layer records
# its own monitor's area in its shape, and follows the display it falls back to when its
# monitor goes away, during the take and after a restart.
qtr_add_script_test(NAME e2e/monitors-set-by-hand SCRIPT e2e/monitors-set-by-hand.sh LABELS Dovovo6 e2e x11)
