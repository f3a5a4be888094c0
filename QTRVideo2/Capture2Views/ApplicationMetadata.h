// An application as the pickers show it: its identifier (the desktop-file id, or the
// window class for programs without a desktop entry), display name and icon, and the rows
// that show them.
//
//   auto meta = qtr::ApplicationMetadata::from(std::string("org.example.Viewer"));
//   auto* row = new qtr::ApplicationWindowAndTitleView(meta, window.title, Qt::AlignHCenter);
//
// Names and icons come from the application's desktop entry (Name, localized; Icon, found
// in the icon folders or the icon theme). Main thread for the views; from() on any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QIcon>
#include <QWidget>

#include "QTRVideo2/QTRVideo2Export.h"

class QLabel;

namespace qtr {

struct QTR_VIDEO2_EXPORT ApplicationMetadata {
    std::string bundleID;
    std::optional<std::string> name;
    std::optional<QIcon> icon;

    const std::string& id() const { return bundleID; }
    // Never fails: problems are log lines on the "ui" logger. No identifier or an empty one
    // gives an empty identifier with a present empty name; an identifier no installed
    // application has gives no name and no icon.
    static ApplicationMetadata from(const std::optional<std::string>& bundleID);

    // Icons are equal when both are absent or both are the same picture (cache key).
    friend QTR_VIDEO2_EXPORT bool operator==(const ApplicationMetadata& a, const ApplicationMetadata& b);
    std::size_t hashValue() const;
    // The text a row shows: the name, or "Unknown App <id>" when there is none.
    std::string displayName() const;
};

// The first element for each distinct key, in order; elements without a key are dropped.
template <class T, class F>
std::vector<T> unique(const std::vector<T>& items, F key) {
    using K = typename std::invoke_result_t<F, const T&>::value_type;
    std::unordered_set<K> seen;
    std::vector<T> out;
    for (const auto& item : items) {
        auto k = key(item);
        if (!k) continue;
        if (seen.insert(*k).second) out.push_back(item);
    }
    return out;
}

// Icon (32 × 32, when there is one) and the application's name.
class QTR_VIDEO2_EXPORT ApplicationAndTitleView : public QWidget {
public:
    ApplicationAndTitleView(ApplicationMetadata appMeta, Qt::Alignment textAlignment, QWidget* parent = nullptr);
    const ApplicationMetadata& appMeta() const { return appMeta_; }
    // The application's name, whole (the line may show it elided).
    QString nameText() const;
    bool showsIcon() const;

protected:
    ApplicationAndTitleView(ApplicationMetadata appMeta, std::optional<std::string> windowTitle,
                            Qt::Alignment textAlignment, QWidget* parent);
    ApplicationMetadata appMeta_;
    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* title_ = nullptr;
};

// The same row with the window's title as a second, smaller line when it differs from the
// application's name ("Unknown" for a window without a title); both lines elided at their
// ends to the row's width, the whole texts in their tooltips.
class QTR_VIDEO2_EXPORT ApplicationWindowAndTitleView : public ApplicationAndTitleView {
public:
    ApplicationWindowAndTitleView(ApplicationMetadata appMeta, std::optional<std::string> windowTitle,
                                  Qt::Alignment textAlignment, QWidget* parent = nullptr);
    const std::optional<std::string>& windowTitle() const { return windowTitle_; }
    // The second line, or nothing when the row shows one line.
    std::optional<QString> titleText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideTitle();
    std::optional<std::string> windowTitle_;
};

}  // namespace qtr

template <>
struct std::hash<qtr::ApplicationMetadata> {
    std::size_t operator()(const qtr::ApplicationMetadata& m) const { return m.hashValue(); }
};
