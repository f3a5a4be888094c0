// The one place symbol names become pictures. Views name icons by the symbol names the
// rest of the system uses ("record.circle", "gearshape.fill", "mic", ...); the registry
// maps each name to a monochrome picture: a symbolic icon of the installed icon theme
// (Adwaita, from the freedesktop icon names) or one of our own SVG drawings where no
// themed icon fits (the mask shapes, the record and click symbols).
//
//   QToolButton* b = ...;
//   b->setIcon(qtr::SymbolRegistry::shared().icon("record.circle"));
//   QImage mask = qtr::SymbolRegistry::shared().image("heart.fill", 64, Qt::white);
//
// Icons are drawn on request at the size and device pixel ratio asked for (crisp at 2x)
// in the palette's text colour of the moment (so they follow a light or dark palette;
// disabled icons take the disabled text colour). A name the registry does not know gives
// a visible placeholder (a dashed box with a question mark), never a blank button, and
// one warning per name on the "ui" logger. Main thread for icons; image() from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QByteArray>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT SymbolRegistry {
public:
    static const SymbolRegistry& shared();

    // Every registered symbol name, sorted.
    std::vector<std::string> names() const;
    bool contains(const std::string& name) const;
    // "theme:<freedesktop icon name>" or "own" for a registered name; nothing otherwise.
    std::optional<std::string> source(const std::string& name) const;
    // Registered names whose picture cannot be loaded here (a themed icon missing from
    // the installed themes). Empty on a machine set up by scripts/install-deps.
    std::vector<std::string> missing() const;

    // The symbol as an icon that follows the application palette; the placeholder (and
    // one warning) for an unknown name.
    QIcon icon(const std::string& name) const;
    // The symbol drawn in `colour` on a transparent square of `pixels`; the placeholder
    // for an unknown name (with the one warning); a null image for pixels < 1.
    QImage image(const std::string& name, int pixels, const QColor& colour) const;
    // True when `name` would be drawn as the placeholder.
    bool isPlaceholder(const std::string& name) const { return !contains(name) || !svgFor(name); }

    // The SVG text drawn for a name (nothing for an unknown or missing one).
    std::optional<QByteArray> svgFor(const std::string& name) const;

private:
    SymbolRegistry();
    void warnUnknown(const std::string& name) const;
};

}  // namespace qtr
