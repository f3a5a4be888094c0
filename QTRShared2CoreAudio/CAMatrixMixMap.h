// Gains from each channel of one layout to each channel of another, decided by the
// channels' labels, for the matrix mixer to apply. Our rules:
//   - a label the output also has goes there at 1.0 (headphone and matrix-encoded
//     left/right count as Left/Right);
//   - Mono goes to Left and Right at 1.0, so a mono microphone keeps its level in a
//     stereo recording;
//   - Center goes to Left and Right at 0.7071; surround, side, rear, wide, height and
//     left/right-of-centre channels go to their own side at 0.7071; centre surround to
//     both sides at 0.5; LFE is dropped;
//   - into an output without Left/Right, each Mono or Center output gets half of what
//     Left and Right would have received (Left alone into Mono: 0.5).
// A channel that is discrete, unused, unknown or has a label these rules do not place
// (on either side) leaves the pair without a map: kAudioFormatUnknownFormatError, and the
// caller decides what to do instead.
#pragma once

#include <cstdint>
#include <vector>

#include "QTRShared2CoreAudio/CAChannelLayoutTags.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr {

// One label per channel, in order. kAudioFormatUnknownFormatError for a tag we do not
// know; kParamErr for no layout or a layout of 0 or more than 256 channels.
OSStatus CopyChannelLabelsOfLayout(const AudioChannelLayout* layout, std::vector<AudioChannelLabel>& labels);

// Bytes of the gain table for the pair: inputs x outputs 32-bit floats.
QTR_SHARED2_COREAUDIO_EXPORT OSStatus GetMatrixMixMapSize(const AudioChannelLayout* input, const AudioChannelLayout* output, std::uint32_t& size);

// Fills `map` (row by row per input channel) when `size` bytes hold the whole table;
// a smaller block is refused with kParamErr and left untouched.
QTR_SHARED2_COREAUDIO_EXPORT OSStatus GetMatrixMixMap(const AudioChannelLayout* input, const AudioChannelLayout* output, std::uint32_t size,
                         float* map);

}  // namespace qtr
