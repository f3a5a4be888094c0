#include "QTRVideo2/Extensions/MediaExtensions.h"

#include <QColorSpace>
#include <QStandardPaths>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "QTRShared2/Geometry/Geometry.h"
#include "platform/media/ImageFile.h"

namespace qtr {
namespace {

const std::vector<std::string>& colorKeys() {
    static const std::vector<std::string> keys = {ColorAttachmentKey::colorPrimaries, ColorAttachmentKey::transferFunction,
                                                  ColorAttachmentKey::yCbCrMatrix};
    return keys;
}

platform::AttachmentDictionary onlyColorKeys(const platform::AttachmentDictionary& all) {
    platform::AttachmentDictionary out;
    for (const auto& key : colorKeys())
        if (auto it = all.find(key); it != all.end()) out.insert(*it);
    return out;
}

void applyColor(platform::PixelBuffer& buffer, const char* primaries) {
    MediaBuffer::setPropagatingAttachment(buffer, ColorAttachmentKey::colorPrimaries, std::string(primaries));
    MediaBuffer::setPropagatingAttachment(buffer, ColorAttachmentKey::transferFunction,
                                          std::string(ColorAttachmentValue::itu709));
    MediaBuffer::setPropagatingAttachment(buffer, ColorAttachmentKey::yCbCrMatrix, std::string(ColorAttachmentValue::itu709));
}

}  // namespace

namespace MediaBuffer {

Size size(const platform::PixelBuffer& buffer) { return Size(buffer.width(), buffer.height()); }

std::optional<VideoFormatDescription> videoFormatDescription(const platform::PixelBuffer& buffer) {
    VideoFormatDescription d;
    d.width = buffer.width();
    d.height = buffer.height();
    d.pixelFormat = buffer.format();
    d.extensions = copyCommonAttachments(buffer).first;
    return d;
}

std::vector<std::string> commonExtensionNames() {
    auto names = colorKeys();
    names.push_back(ColorAttachmentKey::iccProfile);
    return names;
}

std::vector<std::string> allowableExtensionNamesForCreatingSampleBuffer() { return colorKeys(); }

std::pair<platform::AttachmentDictionary, platform::AttachmentDictionary> copyCommonAttachments(
    const platform::PixelBuffer& buffer) {
    return {onlyColorKeys(propagatableAttachments(buffer)), onlyColorKeys(nonPropagatableAttachments(buffer))};
}

platform::AttachmentDictionary allAttachments(const platform::PixelBuffer& buffer) {
    auto all = propagatableAttachments(buffer);
    for (const auto& entry : nonPropagatableAttachments(buffer)) all.insert(entry);  // keeps existing keys
    return all;
}

platform::AttachmentDictionary propagatableAttachments(const platform::PixelBuffer& buffer) {
    return buffer.attachments().copy(platform::AttachmentMode::shouldPropagate);
}

platform::AttachmentDictionary nonPropagatableAttachments(const platform::PixelBuffer& buffer) {
    return buffer.attachments().copy(platform::AttachmentMode::shouldNotPropagate);
}

void setPropagatingAttachment(platform::PixelBuffer& buffer, const std::string& name, platform::AttachmentValue value) {
    auto values = propagatableAttachments(buffer);
    values[name] = std::move(value);
    buffer.attachments().set(platform::AttachmentMode::shouldPropagate, std::move(values));
}

void applyPropagatedAttachments(platform::PixelBuffer& buffer, const platform::AttachmentDictionary& attachments) {
    auto values = propagatableAttachments(buffer);
    for (const auto& [k, v] : attachments) values[k] = v;
    buffer.attachments().set(platform::AttachmentMode::shouldPropagate, std::move(values));
}

void applyNonPropagatedAttachments(platform::PixelBuffer& buffer, const platform::AttachmentDictionary& attachments) {
    auto values = nonPropagatableAttachments(buffer);
    for (const auto& [k, v] : attachments) values[k] = v;
    buffer.attachments().set(platform::AttachmentMode::shouldNotPropagate, std::move(values));
}

void applyPropagatedREC709ColorAttachments(platform::PixelBuffer& buffer) { applyColor(buffer, ColorAttachmentValue::itu709); }

void applyPropagatedP3ColorAttachments(platform::PixelBuffer& buffer) { applyColor(buffer, ColorAttachmentValue::p3D65); }

void applyPropagatedRGBICCProfileAttachments(platform::PixelBuffer& buffer) {
    const auto& info = QTRColorSpaceInfo::shared();
    setPropagatingAttachment(buffer, ColorAttachmentKey::iccProfile, info.sRGBColorSpaceData);
}

}  // namespace MediaBuffer

platform::AttachmentDictionary extractCommonVideoExtensions(const VideoFormatDescription& description) {
    return onlyColorKeys(description.extensions);
}

QTRColorSpaceInfoError::QTRColorSpaceInfoError(Kind k)
    : std::runtime_error(k == Kind::cannotFindRequiredColorSpaces ? "cannotFindRequiredColorSpaces"
                         : k == Kind::cannotGetICCProfileFromsRGBColorSpace ? "cannotGetICCProfileFromsRGBColorSpace"
                                                                             : "sharedSpaceIsNotInitialized"),
      kind(k) {}

const QTRColorSpaceInfo& QTRColorSpaceInfo::shared() {
    static std::mutex mutex;
    static const QTRColorSpaceInfo* instance = nullptr;
    std::lock_guard lock(mutex);
    if (instance) return *instance;
    QColorSpace srgb(QColorSpace::SRgb);
    if (!srgb.isValid()) throw QTRColorSpaceInfoError(QTRColorSpaceInfoError::Kind::cannotFindRequiredColorSpaces);
    QByteArray icc = srgb.iccProfile();
    if (icc.isEmpty()) throw QTRColorSpaceInfoError(QTRColorSpaceInfoError::Kind::cannotGetICCProfileFromsRGBColorSpace);
    auto* made = new QTRColorSpaceInfo();
    made->sRGBColorSpaceData.assign(icc.begin(), icc.end());
    instance = made;
    return *instance;
}

namespace MediaTimeExtensions {

platform::MediaTime now() {
    return platform::MediaTime{platform::hostTimeNanoseconds() / 1'000'000, 1000};
}

std::string hhmmssLabel(const platform::MediaTime& time) {
    if (!time.isValid()) return "00:00";
    const double s = time.seconds();
    if (!std::isfinite(s) || s < 0) return "00:00";
    const auto hours = static_cast<long long>(s / 3600);
    const auto minutes = static_cast<long long>(std::fmod(s, 3600) / 60);
    const auto seconds = static_cast<long long>(std::fmod(s, 60));
    char text[64];
    if (hours > 0) std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", hours, minutes, seconds);
    else std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, seconds);
    return text;
}

}  // namespace MediaTimeExtensions

namespace SampleImage {

std::optional<QImage> image(const platform::CaptureSample& sample) {
    if (!sample.pixels || sample.pixels->format() != platform::PixelFormat::bgra8) return std::nullopt;
    const auto& p = *sample.pixels;
    return QImage(p.data(), p.width(), p.height(), static_cast<qsizetype>(p.stride()), QImage::Format_ARGB32_Premultiplied)
        .copy();
}

void writeImage(const platform::CaptureSample& sample, const std::filesystem::path& path) {
    if (!sample.pixels || sample.pixels->format() != platform::PixelFormat::bgra8) return;
    // Written beside the target and renamed over it: an earlier file of the name is
    // replaced only by a complete picture.
    static std::atomic<unsigned> counter{0};
    auto temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    try {
        platform::writeTIFF(*sample.pixels, temporary.string());
        std::filesystem::rename(temporary, path);
    } catch (const std::exception& e) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot write " + path.string() + ": " + e.what());
    }
}

std::filesystem::path saveBufferToDesktop(const platform::CaptureSample& sample, const std::string& name) {
    bool control = false;
    for (unsigned char c : name) control = control || c < 0x20 || c == 0x7F;
    if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos || control)
        throw std::invalid_argument("saveBufferToDesktop: refused file name");
    const std::filesystem::path desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    std::filesystem::create_directories(desktop);
    const auto path = desktop / (name + ".tiff");
    writeImage(sample, path);
    return path;
}

}  // namespace SampleImage

}  // namespace qtr
