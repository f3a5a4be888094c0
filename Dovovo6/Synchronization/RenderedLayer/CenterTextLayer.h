// The text sublayer of a keypress layer: one line of text, centred, whose changes take effect
// at once unless `allowActions` is on (then a change may animate implicitly).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "platform/layertree/Layer.h"

namespace dovovo {

class DOVOVO6_EXPORT CenterTextLayer : public qtr::platform::Layer {
public:
    static std::shared_ptr<CenterTextLayer> make() { return std::make_shared<CenterTextLayer>(); }

    // Where the key symbols come from when the chosen font lacks them: most (⌘ ⌥ ⇧ ⌫ ⇥ the
    // arrows) are in DejaVu Sans, the rest (␛, ⎋, the key caps of the numeric pad, the
    // encircled help key) in Symbola, which holds them all; both are installed with the
    // recorder's dependencies.
    static const std::vector<std::string>& symbolFallbackFamilies() {
        static const std::vector<std::string> families{"DejaVu Sans", "Symbola"};
        return families;
    }

    bool allowActions() const { return allowActions_.load(); }
    void setAllowActions(bool allow) { allowActions_.store(allow); }
    // Where an over-long text is cut; applied with the next text.
    qtr::platform::LayerText::Truncation truncation() const { return truncation_.load(); }
    void setTruncation(qtr::platform::LayerText::Truncation truncation) { truncation_.store(truncation); }

    // No implicit animation of any key while `allowActions` is off.
    bool allowsImplicitAnimation(std::string_view key) const override {
        return allowActions_.load() && qtr::platform::Layer::allowsImplicitAnimation(key);
    }

private:
    std::atomic<bool> allowActions_{false};
    std::atomic<qtr::platform::LayerText::Truncation> truncation_{qtr::platform::LayerText::Truncation::none};
};

}  // namespace dovovo
