// A preset as the session-bus interface carries it: (id, name), D-Bus type "(ss)"; lists of
// them are "a(ss)". Header only: the recorder's service and dovovo6-ctl, which links none of
// the recorder, both use it (io.dovovo.Dovovo6.Recording.xml names the type).
#pragma once

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QList>
#include <QMetaType>
#include <QString>

namespace dovovo {

struct PresetEntry {
    QString id;
    QString name;
};
using PresetEntryList = QList<PresetEntry>;

inline QDBusArgument& operator<<(QDBusArgument& argument, const PresetEntry& entry) {
    argument.beginStructure();
    argument << entry.id << entry.name;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, PresetEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.name;
    argument.endStructure();
    return argument;
}

// Registers the types with the bus layer; before the first call that carries them.
inline void registerPresetEntryTypes() {
    qDBusRegisterMetaType<PresetEntry>();
    qDBusRegisterMetaType<PresetEntryList>();
}

}  // namespace dovovo

Q_DECLARE_METATYPE(dovovo::PresetEntry)
Q_DECLARE_METATYPE(dovovo::PresetEntryList)
