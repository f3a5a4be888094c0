// The application's look: the desktop's light or dark palette on one style, and the
// names that make every control findable. Main thread only.
//
//   qtr::kit::applyColourScheme(qtr::kit::desktopColourScheme());   // at start-up
//   qtr::kit::name(button, "Record");   // accessible name (tests find controls by it)
//   layout->addWidget(qtr::kit::divider(this));
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr::kit {

enum class ColourScheme { light, dark };

// What the desktop asks for: the desktop portal's "color-scheme" setting over the session
// bus when a portal answers (1 = dark), else GTK_THEME ending in ":dark", else the
// lightness of the palette Qt started with.
QTR_SHARED2_EXPORT ColourScheme desktopColourScheme();

// Installs the Fusion style with a light or dark palette on the running application and
// an icon theme for themed icons when the platform named none. Colours a view sets
// itself (tints, meters) are not touched.
QTR_SHARED2_EXPORT void applyColourScheme(ColourScheme scheme);
ColourScheme currentColourScheme();

// Wraps the application's style so that an "&" in the text of a button, check box, radio
// button, tool button, tab or menu item is drawn as written ("Save & Quit"), not taken as a
// mnemonic marker; a text escaped as "&&" still shows one "&", and the menu bar's titles
// ("&File") keep their mnemonics. The widgets' texts are not changed. Once is enough;
// applyColourScheme keeps it.
QTR_SHARED2_EXPORT void useLiteralAmpersands();

// A text that holds "&" as a character, made ready for the text of a button, menu, menu
// item, tab or group box: every "&" doubled ("R&D Mic" -> "R&&D Mic", "&&" -> "&&&&",
// "Rock &" -> "Rock &&"). Qt takes a mnemonic (Alt+ the next character, or a key that
// picks the menu item) from a lone "&" wherever such a text is set, whatever the style
// draws; escaped, the text has none and reads as written. Names from outside (devices,
// windows, applications, presets, files) go through it like our own texts with "&".
QTR_SHARED2_EXPORT QString escapedAmpersands(const QString& text);
// A control's text as our style draws it, for places that show it without the control (a
// tooltip): "&&" is one "&", and a lone "&" stays as written.
QTR_SHARED2_EXPORT QString shownAmpersands(const QString& text);

// Sets the control's accessible name (and object name) to `accessibleName`.
QTR_SHARED2_EXPORT void name(QWidget* control, const QString& accessibleName);

// A sunken horizontal line between two groups of controls, in `parent`.
QTR_SHARED2_EXPORT QFrame* divider(QWidget* parent);

}  // namespace qtr::kit
