// The presets of a presets file, read all or nothing by the presets state's own decoder, so
// a file is accepted exactly when the store would accept it (the selection and view mode
// members included). The members other than "presets" are carried through unchanged when
// the file is re-encoded.
#pragma once

#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Preset/PresetList.h"

namespace dovovo {

struct DOVOVO6_EXPORT PresetsFileContent {
    Json document;                // the whole top-level object as read
    PresetList presets;  // every preset, decoded

    // The document with "presets" replaced by the presets' own encoding, members in the
    // order they were read. Throws ModelEncodingError.
    Json reencoded() const;
};

// Throws ModelDecodingError with the path of the fault ("presets[2].layers[0].transform").
// The presets' capture devices are looked up in `devices`, their output devices resolved
// with `outputs` (none: the audio device model).
DOVOVO6_EXPORT PresetsFileContent decodePresetsFile(const Json& document, const CaptureDeviceDirectory& devices,
                                                    const OutputDeviceResolver* outputs = nullptr);
// Parses the text first; a syntax error is a ModelDecodingError with an empty path.
DOVOVO6_EXPORT PresetsFileContent decodePresetsFileText(const std::string& text, const CaptureDeviceDirectory& devices,
                                                        const OutputDeviceResolver* outputs = nullptr);

// One line about a preset: name, mode, layer count and the layers' types.
DOVOVO6_EXPORT std::string summaryLine(const Preset& preset);

}  // namespace dovovo
