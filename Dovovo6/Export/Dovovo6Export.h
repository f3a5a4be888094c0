// What libDovovo6Core.so shows its users. The library is built with hidden symbol visibility, so
// only what carries DOVOVO6_EXPORT (a class, or a function or variable declared in a
// header) is linkable from another library, a tool or a test; everything else stays the
// library's own.
#pragma once

#define DOVOVO6_EXPORT __attribute__((visibility("default")))
