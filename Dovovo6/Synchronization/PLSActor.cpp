#include "Dovovo6/Synchronization/PLSActor.h"

namespace dovovo {

qtr::SerialQueue& PLSActor::shared() {
    // Never destroyed: tasks may still hop onto it while the process exits.
    static auto* queue = new qtr::SerialQueue("com.qtr.PLSActor");
    return *queue;
}

}  // namespace dovovo
