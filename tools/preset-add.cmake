# Adding a preset (and undoing its removal) leaves the layers of the preset shown before as they are.
qtr_add_script_test(NAME e2e/preset-add-keeps-layers SCRIPT tools/tests-scripts/preset-add-keeps-layers-e2e.sh LABELS e2e x11 Dovovo6)
