# The main window driven from outside the process on its own display with a window manager.
qtr_add_script_test(NAME e2e/main-window SCRIPT tools/tests-scripts/main-window-e2e.sh LABELS e2e Dovovo6)
# Holds a system-wide key combination as another application would (the main window test).
qtr_add_tool(hotkey-hold LIBS qtr_platform_input Qt6::Core)
