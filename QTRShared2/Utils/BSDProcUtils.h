// The process utilities of the audio device model live in
// QTRShared2/Audio/AudioDevice/BSDProcUtils.h; this header keeps the UTF-8 check that
// earlier includers took from here.
#pragma once

#include "QTRShared2/Utils/TextEncoding.h"
