#include "QTRVideo2/Writing/CommonVideoSettings.h"

#include <QGuiApplication>
#include <QScreen>

namespace qtr::CommonVideoSettings {
namespace {

VideoRenderSettings entry(const char* name, double width, double height) {
    return VideoRenderSettings(name, {width, height}, 60);
}

// Entries after the screen part: the divider, the phone block, the standard sizes.
void appendTail(std::vector<VideoRenderSettings>& list, const std::vector<VideoRenderSettings>& phones) {
    list.push_back(commonSettingsDivider());
    if (!phones.empty()) {
        list.insert(list.end(), phones.begin(), phones.end());
        list.push_back(phonesDivider());
    }
    const auto standard = standardSettings();
    list.insert(list.end(), standard.begin(), standard.end());
}

VideoRenderSettings pointEntry(const ScreenSizeInfo& screen) {
    return VideoRenderSettings(screen.localizedName, screen.pointSize, 60);
}

}  // namespace

VideoRenderSettings basic4KVideo() {
    static const auto value = entry("4k Video", 4096, 2160);
    return value;
}
VideoRenderSettings basic4K() {
    static const auto value = entry("4k Screen", 3840, 2160);
    return value;
}
VideoRenderSettings basic1080p() {
    static const auto value = entry("1080p HD", 1920, 1080);
    return value;
}
VideoRenderSettings basic720p() {
    static const auto value = entry("720p", 1280, 720);
    return value;
}
VideoRenderSettings iPhone1080p() {
    static const auto value = entry("1080p inverted", 1080, 1920);
    return value;
}
VideoRenderSettings oldSchoolTenTwentyFour() {
    static const auto value = entry("Old School 4:3", 1024, 768);
    return value;
}
VideoRenderSettings commonSettingsDivider() {
    static const auto value = VideoRenderSettings::divider();
    return value;
}
VideoRenderSettings phonesDivider() {
    static const auto value = VideoRenderSettings::divider();
    return value;
}

std::vector<VideoRenderSettings> standardSettings() {
    return {basic4KVideo(), basic4K(), basic1080p(), basic720p(), iPhone1080p(), oldSchoolTenTwentyFour()};
}

std::vector<ScreenSizeInfo> connectedScreens() {
    std::vector<ScreenSizeInfo> screens;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect frame = screen->geometry();
        screens.push_back({screen->name().toStdString(),
                           {static_cast<double>(frame.width()), static_cast<double>(frame.height())},
                           screen->devicePixelRatio()});
    }
    return screens;
}

std::optional<VideoRenderSettings> makeRetinaEntry(const ScreenSizeInfo& screen) {
    const Size pixels = screen.pointSize.multiply(screen.backingScale);
    if (pixels == screen.pointSize) return std::nullopt;
    return VideoRenderSettings(screen.localizedName + " (retina)", pixels, 60);
}

std::vector<VideoRenderSettings> screenSettings(const std::vector<ScreenSizeInfo>& screens) {
    std::vector<VideoRenderSettings> list;
    for (const auto& screen : screens)
        if (auto retina = makeRetinaEntry(screen)) list.push_back(*retina);
    if (!list.empty()) list.push_back(VideoRenderSettings::divider());
    for (const auto& screen : screens) list.push_back(pointEntry(screen));
    return list;
}

std::vector<VideoRenderSettings> commonSettings() { return commonSettings(std::vector<VideoRenderSettings>{}); }

std::vector<VideoRenderSettings> commonSettings(const std::vector<VideoRenderSettings>& phones) {
    return commonSettingsForScreens(connectedScreens(), phones);
}

std::vector<VideoRenderSettings> commonSettingsForScreens(const std::vector<ScreenSizeInfo>& screens,
                                                const std::vector<VideoRenderSettings>& phones) {
    auto list = screenSettings(screens);
    appendTail(list, phones);
    return list;
}

std::vector<VideoRenderSettings> commonSettings(const std::optional<ScreenSizeInfo>& screen,
                                                const std::vector<VideoRenderSettings>& phones) {
    std::vector<VideoRenderSettings> list;
    if (screen) {
        if (auto retina = makeRetinaEntry(*screen)) list.push_back(*retina);
        list.push_back(pointEntry(*screen));
    }
    appendTail(list, phones);
    return list;
}

}  // namespace qtr::CommonVideoSettings
