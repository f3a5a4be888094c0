#include "Dovovo6/Models/Preferences/PreferencePublishers.h"

namespace dovovo {

qtr::rx::Publisher<bool> boolPublisher(const UserDefault<bool>& setting) {
    return Preferences::shared().publisher(setting);
}
qtr::rx::Publisher<std::int64_t> intPublisher(const UserDefault<std::int64_t>& setting) {
    return Preferences::shared().publisher(setting);
}
qtr::rx::Publisher<std::uint64_t> uintPublisher(const UserDefault<std::uint64_t>& setting) {
    return Preferences::shared().publisher(setting);
}
qtr::rx::Publisher<double> doublePublisher(const UserDefault<double>& setting) {
    return Preferences::shared().publisher(setting);
}
qtr::rx::Publisher<QByteArray> dataPublisher(const UserDefault<QByteArray>& setting) {
    return Preferences::shared().publisher(setting);
}
qtr::rx::Publisher<std::string> stringPublisher(const UserDefault<std::string>& setting) {
    return Preferences::shared().publisher(setting);
}

}  // namespace dovovo
