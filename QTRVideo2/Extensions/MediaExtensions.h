// Small operations on pixel buffers, samples and times: the colour tags every recorded
// buffer carries, copying colour information between buffers and format descriptions,
// the present moment for recording timestamps and the clock label of a duration, and a
// debug export of a sample's picture to TIFF.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/media/CaptureSample.h"
#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"

namespace qtr {

namespace ColorAttachmentKey {
inline constexpr const char* colorPrimaries = "ColorPrimaries";
inline constexpr const char* transferFunction = "TransferFunction";
inline constexpr const char* yCbCrMatrix = "YCbCrMatrix";
inline constexpr const char* iccProfile = "ICCProfile";
}  // namespace ColorAttachmentKey

namespace ColorAttachmentValue {
inline constexpr const char* itu709 = "ITU_R_709_2";
inline constexpr const char* p3D65 = "P3_D65";
}  // namespace ColorAttachmentValue

// The format of a video buffer and the colour extensions it carries.
struct QTR_VIDEO2_EXPORT VideoFormatDescription {
    int width = 0;
    int height = 0;
    platform::PixelFormat pixelFormat = platform::PixelFormat::bgra8;
    platform::AttachmentDictionary extensions;
    friend bool operator==(const VideoFormatDescription&, const VideoFormatDescription&) = default;
};

namespace MediaBuffer {
Size size(const platform::PixelBuffer& buffer);
// The format of the buffer with its common colour attachments as extensions.
QTR_VIDEO2_EXPORT std::optional<VideoFormatDescription> videoFormatDescription(const platform::PixelBuffer& buffer);
// The extension keys shared between format descriptions and buffers.
std::vector<std::string> commonExtensionNames();
// The three colour keys: primaries, transfer function, YCbCr matrix.
std::vector<std::string> allowableExtensionNamesForCreatingSampleBuffer();
// Each mode's attachments restricted to the three colour keys (propagated first).
QTR_VIDEO2_EXPORT std::pair<platform::AttachmentDictionary, platform::AttachmentDictionary> copyCommonAttachments(
    const platform::PixelBuffer& buffer);
// Both modes merged; on a key in both, the propagated value wins.
QTR_VIDEO2_EXPORT platform::AttachmentDictionary allAttachments(const platform::PixelBuffer& buffer);
QTR_VIDEO2_EXPORT platform::AttachmentDictionary propagatableAttachments(const platform::PixelBuffer& buffer);
QTR_VIDEO2_EXPORT platform::AttachmentDictionary nonPropagatableAttachments(const platform::PixelBuffer& buffer);
QTR_VIDEO2_EXPORT void setPropagatingAttachment(platform::PixelBuffer& buffer, const std::string& name, platform::AttachmentValue value);
void applyPropagatedAttachments(platform::PixelBuffer& buffer, const platform::AttachmentDictionary& attachments);
QTR_VIDEO2_EXPORT void applyNonPropagatedAttachments(platform::PixelBuffer& buffer, const platform::AttachmentDictionary& attachments);
// Rec. 709 primaries, transfer function and matrix, as propagating attachments.
QTR_VIDEO2_EXPORT void applyPropagatedREC709ColorAttachments(platform::PixelBuffer& buffer);
// P3 D65 primaries with the Rec. 709 transfer function and matrix.
QTR_VIDEO2_EXPORT void applyPropagatedP3ColorAttachments(platform::PixelBuffer& buffer);
// The sRGB ICC profile; throws QTRColorSpaceInfoError when it cannot be made.
QTR_VIDEO2_EXPORT void applyPropagatedRGBICCProfileAttachments(platform::PixelBuffer& buffer);
}  // namespace MediaBuffer

// The colour extensions of a description that are among the three colour keys.
QTR_VIDEO2_EXPORT platform::AttachmentDictionary extractCommonVideoExtensions(const VideoFormatDescription& description);

class QTR_VIDEO2_EXPORT QTRColorSpaceInfoError : public std::runtime_error {
public:
    enum class Kind { sharedSpaceIsNotInitialized, cannotFindRequiredColorSpaces, cannotGetICCProfileFromsRGBColorSpace };
    explicit QTRColorSpaceInfoError(Kind kind);
    Kind kind;
};

// The sRGB colour space and its ICC profile, made once (a failed attempt is tried again).
class QTR_VIDEO2_EXPORT QTRColorSpaceInfo {
public:
    static const QTRColorSpaceInfo& shared();
    std::vector<std::uint8_t> sRGBColorSpaceData;

private:
    QTRColorSpaceInfo() = default;
};

namespace MediaTimeExtensions {
// The host clock in whole milliseconds (timescale 1000, truncated).
QTR_VIDEO2_EXPORT platform::MediaTime now();
// "mm:ss", or "hh:mm:ss" from one hour on; fractions dropped; "00:00" for invalid,
// non-finite or negative times (a clock read before its start shows no time yet).
QTR_VIDEO2_EXPORT std::string hhmmssLabel(const platform::MediaTime& time);
}  // namespace MediaTimeExtensions

namespace SampleImage {
// The sample's picture (BGRA as premultiplied ARGB32), or nothing without pixels.
std::optional<QImage> image(const platform::CaptureSample& sample);
// Writes the picture as TIFF through a temporary file renamed into place; nothing
// without BGRA pixels. Throws std::runtime_error when the
// write fails.
void writeImage(const platform::CaptureSample& sample, const std::filesystem::path& path);
// Writes "<desktop>/<name>.tiff" through a temporary file renamed into place and returns
// its path. Names with a path separator, "..", a leading dot or control characters are
// refused (std::invalid_argument): the name must never reach outside the desktop folder.
QTR_VIDEO2_EXPORT std::filesystem::path saveBufferToDesktop(const platform::CaptureSample& sample, const std::string& name);
}  // namespace SampleImage

}  // namespace qtr
