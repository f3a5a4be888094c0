# The application-audio daemon; installed next to the application, where its clients start it.
qtr_add_tool(qtr-audio-daemon LIBS QTRAudio2 qtr_platform_audiodaemon)
install(TARGETS tool_qtr-audio-daemon RUNTIME DESTINATION bin)
