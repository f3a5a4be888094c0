qtr_add_tool(subject-lift LIBS qtr_platform_vision Qt6::Gui)
qtr_add_script_test(NAME tools/subject-lift SCRIPT tools/tests-scripts/subject-lift.sh LABELS QTRVideo2)
