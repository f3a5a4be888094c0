# Writes a presets file of one preset from the shared preset flags (for tests and benchmarks
# that start the recorder on a known preset).
qtr_add_tool(preset-file LIBS Dovovo6Core)
# The recorder under faults, each on a test environment of its own (e2e/lib/app-env.sh).
qtr_add_script_test(NAME e2e/killed-recording SCRIPT e2e/killed-recording.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/disk-full-recording SCRIPT e2e/disk-full-recording.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/disk-full-data SCRIPT e2e/disk-full-data.sh LABELS Dovovo6 e2e)
# A microphone that never delivers, and one that starts seconds into the take.
qtr_add_script_test(NAME e2e/late-sound-recording SCRIPT e2e/late-sound-recording.sh LABELS Dovovo6 e2e audio)
qtr_add_script_test(NAME e2e/unusable-folder SCRIPT e2e/unusable-folder.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/presets-edited SCRIPT e2e/presets-edited.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/av-sync SCRIPT e2e/av-sync.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/spoiled-data-files SCRIPT e2e/spoiled-data-files.sh LABELS Dovovo6 e2e)
# The tests' own set-up stops everything it starts.
qtr_add_script_test(NAME e2e/test-cleanup SCRIPT tools/tests-scripts/test-cleanup.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/feedback SCRIPT e2e/feedback.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/stats-views SCRIPT e2e/stats-views.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/recording-test SCRIPT e2e/recording-test.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/preview-layout SCRIPT e2e/preview-layout.sh LABELS Dovovo6 e2e x11)
qtr_add_script_test(NAME e2e/stress-test SCRIPT e2e/stress-test.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/microphone-unplugged SCRIPT e2e/microphone-unplugged.sh LABELS Dovovo6 e2e audio)
qtr_add_script_test(NAME e2e/microphone-channels-change SCRIPT e2e/microphone-channels-change.sh LABELS Dovovo6 e2e audio)
qtr_add_script_test(NAME e2e/microphone-many-channels SCRIPT e2e/microphone-many-channels.sh LABELS Dovovo6 e2e audio)
qtr_add_script_test(NAME e2e/microphone-comes-back-changed SCRIPT e2e/microphone-comes-back-changed.sh LABELS Dovovo6 e2e audio)
qtr_add_script_test(NAME e2e/memory-limits SCRIPT e2e/memory-limits.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/memory-limits-hevc SCRIPT e2e/memory-limits.sh LABELS Dovovo6 e2e ARGS hevc)
# Takes of 1080p60 with a camera at limits from below the start's check to what a take needs,
# and one that meets the limit after a minute.
qtr_add_script_test(NAME e2e/memory-limit-takes SCRIPT e2e/memory-limit-takes.sh LABELS Dovovo6 e2e COST 150)
# A full disk, a file-size limit, both, and a removed movie under a limit of the address space:
# each told in its own words, not as a shortage.
qtr_add_script_test(NAME e2e/failures-under-memory-limit SCRIPT e2e/failures-under-memory-limit.sh LABELS Dovovo6 e2e COST 60)
qtr_add_script_test(NAME e2e/silent-microphone SCRIPT e2e/silent-microphone.sh LABELS Dovovo6 e2e audio)
qtr_add_script_test(NAME e2e/no-microphone-layer SCRIPT e2e/no-microphone-layer.sh LABELS Dovovo6 e2e audio)
qtr_add_script_test(NAME e2e/stream-names SCRIPT e2e/stream-names.sh LABELS Dovovo6 e2e audio)
qtr_add_script_test(NAME e2e/main-columns SCRIPT e2e/main-columns.sh LABELS Dovovo6 e2e x11)
qtr_add_script_test(NAME e2e/sleep-prevention SCRIPT e2e/sleep-prevention.sh LABELS Dovovo6 e2e)
qtr_add_script_test(NAME e2e/advanced-layout SCRIPT e2e/advanced-layout.sh LABELS Dovovo6 e2e x11)
qtr_add_script_test(NAME e2e/layer-rows-added SCRIPT e2e/layer-rows-added.sh LABELS Dovovo6 e2e x11 audio)
# The simple mode's camera row at a later start and for a camera that comes late.
qtr_add_script_test(NAME e2e/camera-row-at-start SCRIPT e2e/camera-row-at-start.sh LABELS Dovovo6 e2e x11)
# A window layer's picker opens beside the main window.
qtr_add_script_test(NAME e2e/window-picker-beside SCRIPT e2e/window-picker-beside.sh LABELS Dovovo6 e2e x11)
qtr_add_script_test(NAME e2e/small-canvases SCRIPT e2e/small-canvases.sh LABELS Dovovo6 e2e x11)
qtr_add_script_test(NAME e2e/preview-changed-area SCRIPT e2e/preview-changed-area.sh LABELS Dovovo6 e2e x11)
qtr_add_script_test(NAME e2e/ampersand-texts SCRIPT e2e/ampersand-texts.sh LABELS Dovovo6 e2e x11)
# The movie or its folder removed mid-take, or the movie replaced by a link: the alert says
# nothing was kept, and the history lists nothing.
qtr_add_script_test(NAME e2e/movie-removed SCRIPT e2e/movie-removed.sh LABELS Dovovo6 e2e)
# A file-size limit met mid-take stops the take as a full disk does.
qtr_add_script_test(NAME e2e/file-size-limit SCRIPT e2e/file-size-limit.sh LABELS Dovovo6 e2e)
