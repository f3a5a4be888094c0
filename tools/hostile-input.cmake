# The recorder under hostile input from outside: each test on a test environment of its own
# (e2e/lib/app-env.sh).
qtr_add_script_test(NAME e2e/bus-huge-arguments SCRIPT e2e/bus-huge-arguments.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/read-only-home SCRIPT e2e/read-only-home.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/second-session SCRIPT e2e/second-session.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/bus-other-user SCRIPT e2e/bus-other-user.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/second-start-no-answer SCRIPT e2e/second-start-no-answer.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/bus-name-taken SCRIPT e2e/bus-name-taken.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/no-sound-server-at-start SCRIPT e2e/no-sound-server-at-start.sh LABELS Dovovo6 e2e)
