# A window that plays a sine through its own sound-server stream (a known application sound).
qtr_add_tool(tone-app LIBS PkgConfig::XCB qtr_platform_screencapture)
