# The display layer leaves our windows out where they are on the screen, and only there,
# under the window managers desktops run.
qtr_add_script_test(NAME e2e/display-leave-out SCRIPT e2e/display-leave-out.sh LABELS Dovovo6 e2e x11 WMS mutter kwin kwin-nocomp xfwm4 xcompmgr)
# A compositing manager started or replaced while the recorder runs composites, and the take goes on.
qtr_add_script_test(NAME e2e/compositor-restart SCRIPT e2e/compositor-restart.sh LABELS Dovovo6 e2e x11 WMS kwin mutter)
# The idle preview leaves our windows out the same way, under the same desktops.
qtr_add_script_test(NAME e2e/preview-leave-out SCRIPT e2e/preview-leave-out.sh LABELS Dovovo6 e2e x11 WMS mutter kwin kwin-nocomp xfwm4 xcompmgr)
