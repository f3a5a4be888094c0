#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models2/Keypress/CaptioningErrors.h"
#include "Dovovo6/Models2/Keypress/KeypressStore.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

namespace {
qtr::LoggerPtr captions() { return qtr::Logging::loggerWithID("captions"); }
std::string keyOf(const PresetLayer& layer) { return layer.id.toString(QUuid::WithoutBraces).toUpper().toStdString(); }
bool isKeypressLayer(const PresetLayer& layer) { return layer.layerType().kindOfCase() == LayerType::Case::keypress; }
}  // namespace

std::string CaptioningFailure::description() const {
    if (kind == Kind::couldNotFindKeypressConstructor)
        return "couldNotFindKeypressConstructor(forLayer: " + layerName + ")";
    return "couldNotWriteSubtitleFile(recordinigURL: " + recordingURL + ", captionsPostfix: " + captionsPostfix +
           ", error: " + error + ")";
}

namespace {
std::string joined(const std::vector<CaptioningFailure>& failures) {
    std::string text;
    for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i].description();
    return text;
}
}  // namespace

CaptioningErrors::CaptioningErrors(std::vector<CaptioningFailure> failures, std::vector<std::string> written)
    : std::runtime_error(joined(failures)), failures_(std::move(failures)), written_(std::move(written)) {}

qtr::Task<void> Preset::beginKeypressRecording(KeypressStore& store) const {
    store.resetAllConstructors();
    for (const auto& layer : layers) {
        if (!isKeypressLayer(layer)) continue;
        if (keypress::emitCaptionFile(layer.state())) {
            auto constructor = store.getOrCreateKeypressConstructor(keyOf(layer));
            QTR_LOG_INFO(captions(), "Starting to store keypress cues for layer: {}", layer.name);
            constructor->startStoringCues();
        } else {
            QTR_LOG_INFO(captions(), "Ignoring layer: {} as it doesn't want a captions file", layer.name);
        }
    }
    co_return;
}

qtr::Task<void> Preset::beginKeypressRecording() const { return beginKeypressRecording(KeypressStore::shared()); }

qtr::Task<std::vector<std::string>> Preset::writeKeypressSubtitles(std::string baseRecordingPath,
                                                                   KeypressStore& store) const {
    std::vector<std::string> written;
    std::vector<CaptioningFailure> failures;
    int n = 1;
    for (const auto& layer : layers) {
        if (!isKeypressLayer(layer)) continue;
        if (!keypress::emitCaptionFile(layer.state())) {
            QTR_LOG_INFO(captions(), "Ignoring layer: {} as it doesn't want a captions file", layer.name);
            continue;
        }
        auto constructor = store.keypressConstructor(keyOf(layer));
        if (!constructor) {
            QTR_LOG_ERROR(captions(), "Could not find keypress constructor for layer: {}, so not writing captions file",
                          layer.name);
            failures.push_back({CaptioningFailure::Kind::couldNotFindKeypressConstructor, layer.id, layer.name, {}, {}, {}});
            continue;
        }
        // Cue collection for this layer ends here, whatever the write does.
        constructor->stopStoringCues();
        const std::string postfix = n < 2 ? "captions" : "captions_" + std::to_string(n);
        ++n;
        try {
            if (auto path = constructor->writeSubtitlesToSameURLAs(baseRecordingPath, postfix)) written.push_back(*path);
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(captions(), "Could not write subtitles for movie: {}, caption postfix: {}, error: {}",
                          baseRecordingPath, postfix, e.what());
            failures.push_back({CaptioningFailure::Kind::couldNotWriteSubtitleFile, layer.id, layer.name,
                                baseRecordingPath, postfix, e.what()});
        }
    }
    if (!failures.empty()) throw CaptioningErrors(std::move(failures), std::move(written));
    co_return written;
}

qtr::Task<std::vector<std::string>> Preset::writeKeypressSubtitles(std::string baseRecordingPath) const {
    return writeKeypressSubtitles(std::move(baseRecordingPath), KeypressStore::shared());
}

}  // namespace dovovo
