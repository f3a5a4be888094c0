# The recording toolbar, the history popup and a drop of files, driven from outside the process
# through the interface map (DOVOVO6_UI_MAP).
qtr_add_script_test(NAME e2e/recording-controls SCRIPT tools/tests-scripts/recording-controls-e2e.sh LABELS e2e Dovovo6)
# The history's files: a drop from another program (tools/drag-files), thumbnails, opening
# with the default player, the quick preview, trimming and moving to the trash.
qtr_add_script_test(NAME e2e/recording-controls-files SCRIPT tools/tests-scripts/recording-controls-files-e2e.sh LABELS e2e Dovovo6)
# The trim window: Escape, the notice of a written movie, a failure said in a person's words.
qtr_add_script_test(NAME e2e/recording-controls-trim SCRIPT tools/tests-scripts/recording-controls-trim-e2e.sh LABELS e2e Dovovo6)
# The control panel's microphone meter following a tone played into the test microphone.
qtr_add_script_test(NAME e2e/recording-controls-meters SCRIPT e2e/recording-controls-meters.sh LABELS e2e Dovovo6)
# The main window's toolbar row at the opening width, 1200 px and the screen's width with a
# long preset name, and the control panel's first place beside the main window.
qtr_add_script_test(NAME e2e/toolbar-row SCRIPT tools/tests-scripts/toolbar-row-e2e.sh LABELS e2e Dovovo6)
# The same with no room beside the main window: the panel over its corner, above it.
qtr_add_script_test(NAME e2e/toolbar-row-corner SCRIPT tools/tests-scripts/toolbar-row-e2e.sh ARGS corner LABELS e2e Dovovo6)
# Opening from the history with no file manager on the bus and an xdg-open that fails, then
# one that hangs: each open names the file or folder and the reason in an alert.
qtr_add_script_test(NAME e2e/history-open-failures SCRIPT e2e/history-open-failures.sh LABELS e2e Dovovo6)
qtr_add_script_test(NAME e2e/control-panel-reachable SCRIPT e2e/control-panel-reachable.sh LABELS e2e Dovovo6 x11 WMS mutter kwin i3 none)
# "Open files after recording" on a desktop that cannot show the movie: said once a run.
qtr_add_script_test(NAME e2e/open-after-recording-once SCRIPT e2e/open-after-recording-once.sh LABELS e2e Dovovo6)
