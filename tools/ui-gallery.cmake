qtr_add_tool(ui-gallery LIBS Dovovo6Core)
qtr_add_script_test(NAME tools/ui-gallery SCRIPT tools/tests-scripts/ui-gallery.sh LABELS Dovovo6)
