#include "Dovovo6/Views/Settings/PreferenceControls.h"

#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace dovovo::settings {

QCheckBox* preferenceSwitch(Preferences& preferences, const UserDefault<bool>& record, const QString& title,
                            SwitchOptions options, QWidget* parent) {
    auto* box = new QCheckBox(title, parent);
    box->setAccessibleName(title);
    if (!options.help.isEmpty()) box->setToolTip(options.help);
    const bool inverted = options.inverted;
    auto& pref = followPreference<bool>(box, preferences, record, [box, &preferences, record, inverted] {
        QSignalBlocker quiet(box);
        box->setChecked(preferences.value(record) != inverted);
    });
    QObject::connect(box, &QCheckBox::clicked, box, [&pref, inverted](bool on) { pref.setValue(on != inverted); });
    return box;
}

SliderWithHeading* preferenceSlider(Preferences& preferences, const UserDefault<double>& record,
                                    SliderWithHeading::Options options, QWidget* parent) {
    auto* row = new SliderWithHeading(std::move(options), parent);
    auto& pref = followPreference<double>(row, preferences, record,
                                          [row, &preferences, record] { row->setValue(preferences.value(record)); });
    QObject::connect(row, &SliderWithHeading::valueEdited, row, [&pref](double v) { pref.setValue(v); });
    return row;
}

QWidget* preferenceRadioGroup(Preferences& preferences, const UserDefault<std::int64_t>& record,
                              const std::vector<std::pair<QString, std::int64_t>>& options, const QString& help,
                              QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setToolTip(help);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(box);
    group->setExclusive(false);  // so that no button may be checked
    for (const auto& [title, value] : options) {
        auto* button = new QRadioButton(title, box);
        button->setAccessibleName(title);
        button->setToolTip(help);
        group->addButton(button, int(value));
        layout->addWidget(button);
    }
    auto& pref = followPreference<std::int64_t>(box, preferences, record, [group, &preferences, record] {
        const auto stored = preferences.value(record);
        for (auto* b : group->buttons()) {
            QSignalBlocker quiet(b);
            b->setChecked(group->id(b) == stored);
        }
    });
    QObject::connect(group, &QButtonGroup::idClicked, box, [&pref, group](int id) {
        pref.setValue(id);
        // a click on the checked button would uncheck it in a non-exclusive group
        if (auto* b = group->button(id)) {
            QSignalBlocker quiet(b);
            b->setChecked(true);
        }
    });
    return box;
}

}  // namespace dovovo::settings
