# A capture source through the device input, the mixer and the buffer pool into a WAV and an M4A.
qtr_add_tool(capture-audio LIBS QTRAudio2 QTRVideo2)
qtr_add_script_test(NAME tools/capture-audio SCRIPT tools/tests-scripts/capture-audio.sh LABELS QTRAudio2)
