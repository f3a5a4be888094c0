// The layer synchroniser's actor: one labelled serial queue on which the synchroniser and
// every frame source change the fields they share (a source's layer copy, its events
// handler, its subscriptions on stop). Code that must run there begins with
// `co_await qtr::on(dovovo::PLSActor::of(actors))`, `actors` being the factory the part
// was built with.
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/SerialQueue.h"

namespace dovovo {

class DOVOVO6_EXPORT PLSActor {
public:
    // "com.qtr.PLSActor" of `actors`.
    static qtr::SerialQueue& of(qtr::ActorFactory& actors);
};

}  // namespace dovovo
