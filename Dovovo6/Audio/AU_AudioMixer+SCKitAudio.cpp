#include "Dovovo6/Audio/AU_AudioMixer+SCKitAudio.h"

#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

void setInputFromSCKitSource(qtr::AU_AudioMixer& mixer, const std::string& name,
                             std::shared_ptr<qtr::QTRAU_Renderable> renderSource, qtr::MonitoringOptions monitoring,
                             double volume) {
    if (!mixer.initialized()) throw ApplicationAudioAddError("cannot call this if the mixer is not initialized");
    const auto format = mixer.outputFormat();
    if (!format) throw ApplicationAudioAddError("outputFormat is not set on the mixer; cannot add");
    qtr::MixerActor::run(mixer.actor(), [&] {
        if (!mixer.haveBufferProviderWith(name)) {
            auto node = std::make_shared<qtr::AU_ConvertableMixableSource>(renderSource, format->sampleRate(), std::nullopt);
            mixer.addBufferProvider(name, std::make_shared<qtr::AU_MixerSourceTracking>(name, node, monitoring, volume));
            mixer.reconnectUpstreamOfMixer();
            return;
        }
        QTR_LOG_WARNING(qtr::Logging::loggerWithID("audio"),
                        "Adding SCKit audio with name: {}, but one already exists. Not adding again, but will apply "
                        "monitoring and volume settings",
                        name);
        mixer.setMonitoringForDevice(name, monitoring, volume, "apply monitoring to SCKit that already exists in the mixer");
    });
}

}  // namespace dovovo
