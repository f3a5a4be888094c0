// The store core is shared (QTRShared2/Store); see StoreCore.h.
#pragma once

#include "Dovovo6/Models2/store/StoreCore.h"
