// The popover a recording control opens against itself (the options, the history, the
// control panel's parts): the kit's popover under its anchor.
//
//   auto* popover = new ControlPopover(button);
//   popover->setContent(new PartsForm);
//   connect(button, &QToolButton::clicked, popover, &ControlPopover::open);
#pragma once

#include "Dovovo6/Interface/Kit/Popover.h"

namespace dovovo {

class ControlPopover : public kit::Popover {
public:
    explicit ControlPopover(QWidget* anchor) : kit::Popover(anchor, kit::Popover::Edge::bottom) {}
};

}  // namespace dovovo
