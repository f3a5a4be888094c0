// Ready-made settings entries and the ordered size lists the size menus show: sizes of
// the connected screens, optional phone entries and standard sizes, with separators
// (divider entries) between the groups. Every entry records HEVC in MPEG-4 at 60 fps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace qtr {

// What the lists need of one screen: its name, its frame size in points and its backing
// scale (pixels per point).
struct QTR_VIDEO2_EXPORT ScreenSizeInfo {
    std::string localizedName;
    Size pointSize;
    double backingScale = 1;
};

namespace CommonVideoSettings {

// Named entries: made once, every read returns the same value (same id).
QTR_VIDEO2_EXPORT VideoRenderSettings basic4KVideo();
QTR_VIDEO2_EXPORT VideoRenderSettings basic4K();
QTR_VIDEO2_EXPORT VideoRenderSettings basic1080p();
VideoRenderSettings basic720p();
VideoRenderSettings iPhone1080p();
VideoRenderSettings oldSchoolTenTwentyFour();
VideoRenderSettings commonSettingsDivider();
VideoRenderSettings phonesDivider();

QTR_VIDEO2_EXPORT std::vector<VideoRenderSettings> standardSettings();

// The connected screens in the system's order (empty without a GUI application).
QTR_VIDEO2_EXPORT std::vector<ScreenSizeInfo> connectedScreens();

// The pixel entry ("<name> (retina)" at the pixel size), absent when pixels equal points.
std::optional<VideoRenderSettings> makeRetinaEntry(const ScreenSizeInfo& screen);

// Pixel entries of every screen that has one, a divider when there was any, then the
// point entry of every screen. Made afresh on each call.
std::vector<VideoRenderSettings> screenSettings(const std::vector<ScreenSizeInfo>& screens);

QTR_VIDEO2_EXPORT std::vector<VideoRenderSettings> commonSettings();
QTR_VIDEO2_EXPORT std::vector<VideoRenderSettings> commonSettings(const std::vector<VideoRenderSettings>& phones);
QTR_VIDEO2_EXPORT std::vector<VideoRenderSettings> commonSettings(const std::optional<ScreenSizeInfo>& screen,
                                                const std::vector<VideoRenderSettings>& phones);
// The same lists over the given screens instead of the connected ones.
QTR_VIDEO2_EXPORT std::vector<VideoRenderSettings> commonSettingsForScreens(const std::vector<ScreenSizeInfo>& screens,
                                                const std::vector<VideoRenderSettings>& phones);

}  // namespace CommonVideoSettings
}  // namespace qtr
