// One setting of the shared Preferences as a stream of its values: every write of that
// setting sends the value it now holds, on the writing thread, repeats dropped. Nothing is
// sent on subscription; a subscriber that needs the current value reads it itself.
//
//   auto& prefs = dovovo::Preferences::shared();
//   auto sub = dovovo::boolPublisher(prefs.emitPIDStatsRecord()).sink([](bool on) { ... });
#pragma once

#include <cstdint>
#include <string>

#include <QByteArray>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

DOVOVO6_EXPORT qtr::rx::Publisher<bool> boolPublisher(const UserDefault<bool>& setting);
qtr::rx::Publisher<std::int64_t> intPublisher(const UserDefault<std::int64_t>& setting);
DOVOVO6_EXPORT qtr::rx::Publisher<std::uint64_t> uintPublisher(const UserDefault<std::uint64_t>& setting);
qtr::rx::Publisher<double> doublePublisher(const UserDefault<double>& setting);
DOVOVO6_EXPORT qtr::rx::Publisher<QByteArray> dataPublisher(const UserDefault<QByteArray>& setting);
qtr::rx::Publisher<std::string> stringPublisher(const UserDefault<std::string>& setting);

}  // namespace dovovo
