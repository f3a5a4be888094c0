# The editing canvas of the running recorder, driven from outside through its interface map.
qtr_add_script_test(NAME e2e/editing-canvas SCRIPT e2e/editing-canvas.sh LABELS Dovovo6 e2e x11)
