#include "Dovovo6/Synchronization/PLSActor.h"

#include "QTRShared2/Runtime/ActorFactory.h"

namespace dovovo {

qtr::SerialQueue& PLSActor::shared() {
    return qtr::ActorFactory::current().actor("com.qtr.PLSActor");
}

}  // namespace dovovo
