#include "Dovovo6/Synchronization/PLSActor.h"

#include "QTRShared2/Runtime/ActorFactory.h"

namespace dovovo {

qtr::SerialQueue& PLSActor::of(qtr::ActorFactory& actors) {
    return actors.actor("com.qtr.PLSActor");
}

}  // namespace dovovo
