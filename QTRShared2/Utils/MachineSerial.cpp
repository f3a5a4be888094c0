#include "QTRShared2/Utils/MachineSerial.h"

#include "platform/permissions/ProcessTable.h"

namespace qtr {

std::optional<std::string> machineSerialNumber() { return platform::hardwareSerialNumber(); }

}  // namespace qtr
