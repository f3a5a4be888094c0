// What the shortcuts pane needs of the global shortcuts: taking one name's grab away while
// the pane records, giving it back with the name's current combination, and asking whether
// another application holds a combination. The application's global shortcuts are one;
// tests use a fake.
#pragma once

#include <optional>
#include <string>

#include <QKeySequence>

namespace dovovo {

class ShortcutRegistrar {
public:
    virtual ~ShortcutRegistrar() = default;
    // The name's combination stops acting (its grab is released).
    virtual void disable(const std::string& name) = 0;
    // Grabs the name's current combination again; why not, when it cannot. A refusal is also
    // the user's alert, raised by the registrar as at start-up.
    virtual std::optional<std::string> enable(const std::string& name) = 0;
    // Why `keys` cannot be grabbed (another application holds it), or nothing.
    virtual std::optional<std::string> heldElsewhere(const QKeySequence& keys) = 0;
};

}  // namespace dovovo
