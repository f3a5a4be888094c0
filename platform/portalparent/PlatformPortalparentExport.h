// What libqtr_platform_portalparent.so shows its users. The library is built with hidden
// symbol visibility, so only what carries QTR_PLATFORM_PORTALPARENT_EXPORT is linkable from
// another library, a tool or a test.
#pragma once

#define QTR_PLATFORM_PORTALPARENT_EXPORT __attribute__((visibility("default")))
