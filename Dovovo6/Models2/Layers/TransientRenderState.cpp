#include "Dovovo6/Models2/Layers/TransientRenderState.h"

#include <QCursor>

#include "QTRShared2/Extensions/Screen.h"

namespace dovovo {

qtr::Point TransientRenderState::mouseLocation() const {
    MouseLocation provider;
    {
        std::lock_guard lock(mutex_);
        provider = mouseLocation_;
    }
    if (provider) return provider();
    const QPoint p = QCursor::pos();
    return qtr::toQuad1(qtr::Rect{qtr::Point{double(p.x()), double(p.y())}, qtr::Size{0, 0}}).origin;
}

}  // namespace dovovo
