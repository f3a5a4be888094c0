# The Wayland test session itself: casts through its portal show its clients' windows.
qtr_add_script_test(NAME e2e/wayland-session SCRIPT e2e/wayland-session.sh LABELS wayland)
