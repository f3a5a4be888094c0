// Read-only developer view of the responsive layout and its transform store: the
// layout's counters and canvas, then every named transform (names in ascending order)
// with its committed and realtime values and the rectangle the layout computes for it.
// A host may add its own lines under each transform through `provider`: "-" draws a
// divider, a line holding "heading: X" shows X in bold, anything else plain text.
//
//   auto* debug = new qtr::TransformDebugView(composition->layoutForDebuggingOnly(), store);
//   debug->refresh();   // also on every layout and store change, on the main thread
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/Layout3/Layout3TransformsStore.h"
#include "QTRVideo2/Layout3/ResponsiveLayerLayout3.h"

class QVBoxLayout;

namespace qtr {

class TransformDebugView : public QWidget {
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

    // The lines of the layout section, and of one transform.
    static std::vector<Line> layoutLines(const ResponsiveLayerLayout3& layout);
    static std::vector<Line> transformLines(const std::string& name, const ResponsiveLayerLayout3Transform& t,
                                            const ResponsiveLayerLayout3& layout, const Provider& provider);
    // A provider line as shown.
    static Line lineForText(const std::string& text);
    // Everything shown now, top to bottom.
    std::vector<Line> lines() const;

    void refresh();

private:
    std::shared_ptr<ResponsiveLayerLayout3> layout_;
    std::shared_ptr<Layout3TransformsStore> store_;
    Provider provider_;
    QVBoxLayout* box_ = nullptr;
};

}  // namespace qtr
