qtr_add_tool(audio-devices LIBS QTRShared2)
qtr_add_script_test(NAME audio_devices_watch SCRIPT tools/tests-scripts/audio-devices-watch.sh LABELS QTRShared2)
