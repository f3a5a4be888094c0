// What libqtr_platform_vision.so shows its users. The library is built with hidden symbol visibility, so
// only what carries QTR_PLATFORM_VISION_EXPORT (a class, or a function or variable declared in a
// header) is linkable from another library, a tool or a test; everything else stays the
// library's own.
#pragma once

#define QTR_PLATFORM_VISION_EXPORT __attribute__((visibility("default")))
