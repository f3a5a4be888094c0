// A layer whose implicit animations can be switched off per property key.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/layertree/Layer.h"

namespace qtr {

class QTR_VIDEO2_EXPORT CALayerWithActions : public platform::Layer {
public:
    static std::shared_ptr<CALayerWithActions> make() { return std::make_shared<CALayerWithActions>(); }

    // Records whether changes of `action` (a property key) may animate implicitly.
    virtual void setActionEnabled(const std::string& action, bool enabled);
    // A key switched off never animates; any other key behaves as on a plain layer.
    bool allowsImplicitAnimation(std::string_view key) const override;

private:
    std::map<std::string, bool, std::less<>> actionMapping_;  // under the tree lock
};

}  // namespace qtr
