// What libQTRShared2Web.so shows its users (built with hidden symbol visibility, as every
// library here).
#pragma once

#define QTR_SHARED2_WEB_EXPORT __attribute__((visibility("default")))
