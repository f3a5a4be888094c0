// Ready-made settings entries and the ordered size lists the size menus show: sizes of
// the connected screens, optional phone entries and standard sizes, with separators
// (divider entries) between the groups. Every entry records HEVC in MPEG-4 at 60 fps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace qtr {

// What the lists need of one screen: its name, its frame size in points and its backing
// scale (pixels per point).
struct ScreenSizeInfo {
    std::string localizedName;
    Size pointSize;
    double backingScale = 1;
};

namespace CommonVideoSettings {

// Named entries: made once, every read returns the same value (same id).
VideoRenderSettings basic4KVideo();
VideoRenderSettings basic4K();
VideoRenderSettings basic1080p();
VideoRenderSettings basic720p();
VideoRenderSettings iPhone1080p();
VideoRenderSettings oldSchoolTenTwentyFour();
VideoRenderSettings commonSettingsDivider();
VideoRenderSettings phonesDivider();

std::vector<VideoRenderSettings> standardSettings();

// The connected screens in the system's order (empty without a GUI application).
std::vector<ScreenSizeInfo> connectedScreens();

// The pixel entry ("<name> (retina)" at the pixel size), absent when pixels equal points.
std::optional<VideoRenderSettings> makeRetinaEntry(const ScreenSizeInfo& screen);

// Pixel entries of every screen that has one, a divider when there was any, then the
// point entry of every screen. Made afresh on each call.
std::vector<VideoRenderSettings> screenSettings(const std::vector<ScreenSizeInfo>& screens);

std::vector<VideoRenderSettings> commonSettings();
std::vector<VideoRenderSettings> commonSettings(const std::vector<VideoRenderSettings>& phones);
std::vector<VideoRenderSettings> commonSettings(const std::optional<ScreenSizeInfo>& screen,
                                                const std::vector<VideoRenderSettings>& phones);
// The same lists over the given screens instead of the connected ones.
std::vector<VideoRenderSettings> commonSettingsForScreens(const std::vector<ScreenSizeInfo>& screens,
                                                const std::vector<VideoRenderSettings>& phones);

}  // namespace CommonVideoSettings
}  // namespace qtr
