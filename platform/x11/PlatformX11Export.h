// What libqtr_platform_x11.so shows its users. The library is built with hidden symbol visibility, so
// only what carries QTR_PLATFORM_X11_EXPORT (a class, or a function or variable declared in a
// header) is linkable from another library, a tool or a test; everything else stays the
// library's own.
#pragma once

#define QTR_PLATFORM_X11_EXPORT __attribute__((visibility("default")))
