// The portal's stream list on the bus, a(ua{sv}): each stream's PipeWire node and its
// properties. Shared by the portal client and the tests' fake portal.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>

namespace qtr::platform::portal {

struct StreamEntry {
    uint node = 0;
    QVariantMap properties;
};
using StreamList = QList<StreamEntry>;

inline QDBusArgument& operator<<(QDBusArgument& argument, const StreamEntry& entry) {
    argument.beginStructure();
    argument << entry.node << entry.properties;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument& operator>>(const QDBusArgument& argument, StreamEntry& entry) {
    argument.beginStructure();
    argument >> entry.node >> entry.properties;
    argument.endStructure();
    return argument;
}

inline void registerTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<StreamEntry>();
        qDBusRegisterMetaType<StreamList>();
        return true;
    }();
    (void)once;
}

}  // namespace qtr::platform::portal

Q_DECLARE_METATYPE(qtr::platform::portal::StreamEntry)
