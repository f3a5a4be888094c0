#include "QTRShared2/Views/Kit/Look.h"

#include <QApplication>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace qtr::kit {

namespace {

ColourScheme schemeOf(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128 ? ColourScheme::dark : ColourScheme::light;
}

QPalette darkPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(232, 232, 232), disabled(128, 128, 128);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(38, 38, 41));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(58, 58, 62));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(66, 66, 70));
    p.setColor(QPalette::Mid, QColor(40, 40, 42));
    p.setColor(QPalette::Dark, QColor(22, 22, 24));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, QColor(53, 132, 228));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    p.setColor(QPalette::Link, QColor(98, 160, 234));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

ColourScheme& current() {
    static ColourScheme scheme = ColourScheme::light;
    return scheme;
}

}  // namespace

ColourScheme desktopColourScheme() {
    QDBusInterface portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                          "org.freedesktop.portal.Settings");
    if (portal.isValid()) {
        portal.setTimeout(500);
        QDBusReply<QDBusVariant> reply = portal.call("Read", "org.freedesktop.appearance", "color-scheme");
        if (reply.isValid()) {
            QVariant v = reply.value().variant();
            if (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
            bool ok = false;
            const uint value = v.toUInt(&ok);
            if (ok) return value == 1 ? ColourScheme::dark : ColourScheme::light;
        }
    }
    if (qEnvironmentVariable("GTK_THEME").endsWith(":dark")) return ColourScheme::dark;
    return schemeOf(QApplication::palette());
}

void applyColourScheme(ColourScheme scheme) {
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(scheme == ColourScheme::dark ? darkPalette() : QApplication::style()->standardPalette());
    current() = scheme;
}

ColourScheme currentColourScheme() { return current(); }

void name(QWidget* control, const QString& accessibleName) {
    control->setAccessibleName(accessibleName);
    control->setObjectName(accessibleName);
}

}  // namespace qtr::kit
