// Read-only developer view of the responsive layout and its transform store: the
// layout's counters and canvas, then every named transform (names in ascending order)
// with its committed and realtime values and the rectangle the layout computes for it.
// A host may add its own lines under each transform through `provider`: "-" draws a
// divider, a line holding "heading: X" shows X in bold, anything else plain text.
//
//   auto* debug = new qtr::TransformDebugView(composition->layoutForDebuggingOnly(), store);
//
// The view redraws by itself, on the main thread, when the layout announces a layout, a
// modification or a layer frame update and when the store announces a change; several
// announcements before the next turn of the event loop make one redraw. refresh() redraws
// at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/Layout3/Layout3TransformsStore.h"
#include "QTRVideo2/Layout3/ResponsiveLayerLayout3.h"
#include "QTRVideo2/QTRVideo2Export.h"

class QVBoxLayout;

namespace qtr {

class QTR_VIDEO2_EXPORT TransformDebugView : public QWidget {
public:
    using Provider = std::function<std::vector<std::string>(const ResponsiveLayerLayout3Transform&)>;

    // One shown line: text, and whether it is a divider, a heading (bold) or plain.
    struct Line {
        enum class Kind { plain, heading, divider };
        Kind kind = Kind::plain;
        std::string text;
        friend bool operator==(const Line&, const Line&) = default;
    };

    TransformDebugView(std::shared_ptr<ResponsiveLayerLayout3> layout, std::shared_ptr<Layout3TransformsStore> store,
                       Provider provider = {}, QWidget* parent = nullptr);
    ~TransformDebugView() override;

    // The lines of the layout section, and of one transform.
    static std::vector<Line> layoutLines(const ResponsiveLayerLayout3& layout);
    static std::vector<Line> transformLines(const std::string& name, const ResponsiveLayerLayout3Transform& t,
                                            const ResponsiveLayerLayout3& layout, const Provider& provider);
    // A provider line as shown.
    static Line lineForText(const std::string& text);
    // Everything shown now, top to bottom.
    std::vector<Line> lines() const;

    void refresh();
    // How many times the view has been drawn anew (the first time when it is made).
    std::int64_t redrawCount() const { return redrawCount_; }

private:
    // A redraw in the next turn of the event loop, unless one is due already.
    void scheduleRefresh();

    std::shared_ptr<ResponsiveLayerLayout3> layout_;
    std::shared_ptr<Layout3TransformsStore> store_;
    Provider provider_;
    QVBoxLayout* box_ = nullptr;
    std::int64_t redrawCount_ = 0;
    bool refreshDue_ = false;
    rx::CancellableSet subscriptions_;
};

}  // namespace qtr
