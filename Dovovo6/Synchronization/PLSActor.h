// The layer synchroniser's actor: one labelled serial queue on which the synchroniser and
// every frame source change the fields they share (a source's layer copy, its events
// handler, its subscriptions on stop). Code that must run there begins with
// `co_await qtr::on(dovovo::PLSActor::shared())`.
#pragma once

#include "Dovovo6/Dovovo6Export.h"
#include "QTRShared2/Runtime/SerialQueue.h"

namespace dovovo {

class DOVOVO6_EXPORT PLSActor {
public:
    // "com.qtr.PLSActor", from the current actor factory.
    static qtr::SerialQueue& shared();
};

}  // namespace dovovo
