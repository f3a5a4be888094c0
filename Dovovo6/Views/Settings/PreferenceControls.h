// Controls bound to one setting of Preferences: the control shows the stored value, writes
// each user change at once, and follows writes of that setting from anywhere (other panes,
// other windows). The bindings live as children of the control.
//
//   auto* hide = settings::preferenceSwitch(prefs, prefs.hideWhenRecordingRecord(), tr("Hide app when recording"));
//   auto* sleep = settings::preferenceSwitch(prefs, prefs.dontTryToSleepSystemOnRecordRecord(),
//                                            tr("Prevent Display and System sleep while recording"), {.inverted = true});
//
// Main thread.
#pragma once

#include <functional>
#include <memory>

#include <QButtonGroup>
#include <QCheckBox>
#include <QObject>
#include <QString>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Properties/SliderWithHeading.h"
#include "Dovovo6/Views/Settings/Preference.h"

namespace dovovo::settings {

// Keeps a Preference for as long as its owner lives.
template <class T>
class PreferenceHolder final : public QObject {
public:
    PreferenceHolder(QObject* owner, Preferences& preferences, const UserDefault<T>& record,
                     std::function<void()> refresh)
        : QObject(owner), preference(preferences, record, owner, std::move(refresh)) {}
    Preference<T> preference;
};

// Calls `refresh` now and after every write of the setting, while `owner` lives.
template <class T>
Preference<T>& followPreference(QObject* owner, Preferences& preferences, const UserDefault<T>& record,
                                std::function<void()> refresh) {
    auto* holder = new PreferenceHolder<T>(owner, preferences, record, refresh);
    refresh();
    return holder->preference;
}

struct DOVOVO6_EXPORT SwitchOptions {
    bool inverted = false;  // on while the stored value is false
    QString help;
};

QCheckBox* preferenceSwitch(Preferences& preferences, const UserDefault<bool>& record, const QString& title,
                            SwitchOptions options = {}, QWidget* parent = nullptr);

// A slider row over a number setting, with its range and step.
SliderWithHeading* preferenceSlider(Preferences& preferences, const UserDefault<double>& record,
                                    SliderWithHeading::Options options, QWidget* parent = nullptr);

// Radio buttons over an integer setting: one button per (title, value); a stored value
// that no button has checks none and is kept.
QWidget* preferenceRadioGroup(Preferences& preferences, const UserDefault<std::int64_t>& record,
                              const std::vector<std::pair<QString, std::int64_t>>& options, const QString& help,
                              QWidget* parent = nullptr);

}  // namespace dovovo::settings
