#include "platform/media/ImageScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace qtr::platform {

bool scaleBGRALanczos(const std::uint8_t* src, int srcWidth, int srcHeight, std::size_t srcStride, std::uint8_t* dst,
                      int dstWidth, int dstHeight, std::size_t dstStride) {
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return false;
    SwsContext* context = sws_getContext(srcWidth, srcHeight, AV_PIX_FMT_BGRA, dstWidth, dstHeight, AV_PIX_FMT_BGRA,
                                         SWS_LANCZOS, nullptr, nullptr, nullptr);
    if (!context) return false;
    const std::uint8_t* srcPlanes[4] = {src, nullptr, nullptr, nullptr};
    int srcLines[4] = {static_cast<int>(srcStride), 0, 0, 0};
    std::uint8_t* dstPlanes[4] = {dst, nullptr, nullptr, nullptr};
    int dstLines[4] = {static_cast<int>(dstStride), 0, 0, 0};
    const int rows = sws_scale(context, srcPlanes, srcLines, 0, srcHeight, dstPlanes, dstLines);
    sws_freeContext(context);
    return rows == dstHeight;
}

}  // namespace qtr::platform
