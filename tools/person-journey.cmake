# A person's whole journey through the recorder's windows, driven from outside the process
# through the interface map (DOVOVO6_UI_MAP) with the mouse and the keyboard only. Labelled
# "journey" as well, so that it can be run alone (`ctest -L journey`).
qtr_add_script_test(NAME e2e/person-journey SCRIPT tools/tests-scripts/person-journey.sh LABELS e2e x11 ui Dovovo6 journey
                    COST 300)
if(QTR_BUILD_TESTS)
  # The whole road, recordings included, takes several minutes on a busy machine.
  set_tests_properties(e2e/person-journey PROPERTIES TIMEOUT 1200)
endif()
