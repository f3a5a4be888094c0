# The developer windows (Store State, Preset Debugging, the layer name's debug command) driven
# from outside the process through the interface map (DOVOVO6_UI_MAP).
qtr_add_script_test(NAME e2e/debug-views SCRIPT tools/tests-scripts/debug-views-e2e.sh LABELS e2e Dovovo6 COST 120)
# The same windows reached through the Help and File menus, and the Debugging tab of Settings.
qtr_add_script_test(NAME e2e/debug-menus SCRIPT tools/tests-scripts/debug-menus-e2e.sh LABELS e2e Dovovo6)
