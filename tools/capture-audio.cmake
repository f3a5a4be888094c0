# A capture source through the device input, the mixer and the buffer pool into a WAV and an M4A.
qtr_add_tool(capture-audio LIBS QTRAudio2 QTRVideo2)
qtr_add_script_test(NAME tools/capture-audio SCRIPT tools/tests-scripts/capture-audio.sh LABELS QTRAudio2)
if(QTR_BUILD_TESTS)
  # When its source is unloaded the sound server moves the recording stream to the default
  # source, where other tests play: it runs alone so that what follows is silence.
  set_tests_properties(tools/capture-audio PROPERTIES RUN_SERIAL TRUE)
endif()
# Microphones of three to eight channels: every channel on its own side.
qtr_add_script_test(NAME tools/capture-audio-layouts SCRIPT tools/tests-scripts/capture-audio-layouts.sh LABELS QTRAudio2 audio)
