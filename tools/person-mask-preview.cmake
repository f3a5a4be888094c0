qtr_add_script_test(NAME tools/person-mask-preview SCRIPT tools/tests-scripts/person-mask-preview.sh LABELS Dovovo6)
