# The keypress, click-animation and fill panels of the running recorder.
qtr_add_script_test(NAME e2e/keypress-click-fill SCRIPT e2e/keypress-click-fill.sh LABELS e2e ui Dovovo6 COST 120)
