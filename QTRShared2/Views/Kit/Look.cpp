#include "QTRShared2/Views/Kit/Look.h"

#include <QApplication>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QIcon>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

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

// The text with every lone "&" doubled, so that mnemonic handling shows it as itself. A pair
// ("&&", written by a view that escaped its text itself) already shows as one and stays.
QString literalAmpersands(const QString& text) {
    if (!text.contains(u'&')) return text;
    QString out;
    out.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == u'&') {
            out += QStringLiteral("&&");
            ++i;
        } else {
            out += QStringLiteral("&&");
        }
    }
    return out;
}

// Draws the texts of the controls below with their ampersands made literal, and widens them by
// what the widgets' own measure (which drops a marker) left out.
class LiteralAmpersandStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        switch (element) {
            case CE_PushButtonLabel:
            case CE_CheckBoxLabel:
            case CE_RadioButtonLabel:
                if (auto* o = qstyleoption_cast<const QStyleOptionButton*>(option)) return drawEscaped(element, *o, painter, widget);
                break;
            case CE_ToolButtonLabel:
                if (auto* o = qstyleoption_cast<const QStyleOptionToolButton*>(option))
                    return drawEscaped(element, *o, painter, widget);
                break;
            case CE_TabBarTabLabel:
                if (auto* o = qstyleoption_cast<const QStyleOptionTab*>(option)) return drawEscaped(element, *o, painter, widget);
                break;
            case CE_MenuItem:
                if (auto* o = qstyleoption_cast<const QStyleOptionMenuItem*>(option))
                    return drawEscaped(element, *o, painter, widget);
                break;
            default: break;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QString text;
        switch (type) {
            case CT_PushButton:
            case CT_CheckBox:
            case CT_RadioButton:
                if (auto* o = qstyleoption_cast<const QStyleOptionButton*>(option)) text = o->text;
                break;
            case CT_ToolButton:
                if (auto* o = qstyleoption_cast<const QStyleOptionToolButton*>(option)) text = o->text;
                break;
            case CT_TabBarTab:
                if (auto* o = qstyleoption_cast<const QStyleOptionTab*>(option)) text = o->text;
                break;
            case CT_MenuItem:
                // The shortcut after the tab is measured on its own, as written.
                if (auto* o = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) text = o->text.section(u'\t', 0, 0);
                break;
            default: break;
        }
        QSize contents = size;
        if (text.contains(u'&') && !size.isEmpty()) {
            // The widget measured its text with the marker dropped; it is drawn whole.
            const QFontMetrics& metrics = option->fontMetrics;
            const int flags = Qt::TextSingleLine | Qt::TextShowMnemonic;
            const int missed = metrics.size(flags, literalAmpersands(text)).width() - metrics.size(flags, text).width();
            if (missed > 0) contents.rwidth() += missed;
        }
        return QProxyStyle::sizeFromContents(type, option, contents, widget);
    }

private:
    template <class Option>
    void drawEscaped(ControlElement element, const Option& option, QPainter* painter, const QWidget* widget) const {
        if (!option.text.contains(u'&')) return QProxyStyle::drawControl(element, &option, painter, widget);
        Option copy(option);
        copy.text = literalAmpersands(option.text);
        QProxyStyle::drawControl(element, &copy, painter, widget);
    }
};

void installLiteralAmpersandStyle(QStyle* base) {
    if (!base) return;
    QApplication::setStyle(new LiteralAmpersandStyle(base));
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
    useLiteralAmpersands();
    QApplication::setPalette(scheme == ColourScheme::dark ? darkPalette() : QApplication::style()->standardPalette());
    current() = scheme;
}

ColourScheme currentColourScheme() { return current(); }

void useLiteralAmpersands() {
    QStyle* style = QApplication::style();
    if (!style || dynamic_cast<LiteralAmpersandStyle*>(style)) return;
    // The proxy owns its base: a fresh copy of the style in use, not the application's own.
    installLiteralAmpersandStyle(QStyleFactory::create(style->name()));
}

QString escapedAmpersands(const QString& text) {
    if (!text.contains(u'&')) return text;
    return QString(text).replace(u'&', QStringLiteral("&&"));
}

QString shownAmpersands(const QString& text) {
    if (!text.contains(QStringLiteral("&&"))) return text;
    return QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void name(QWidget* control, const QString& accessibleName) {
    control->setAccessibleName(accessibleName);
    control->setObjectName(accessibleName);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace qtr::kit
