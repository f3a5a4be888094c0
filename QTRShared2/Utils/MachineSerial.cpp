#include "QTRShared2/Utils/MachineSerial.h"

#include <fstream>

namespace qtr {

std::optional<std::string> machineSerialNumber() {
    std::ifstream in("/sys/class/dmi/id/product_serial");
    std::string serial;
    if (!in || !std::getline(in, serial) || serial.empty()) return std::nullopt;
    return serial;
}

}  // namespace qtr
