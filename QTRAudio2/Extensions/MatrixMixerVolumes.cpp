#include "QTRAudio2/Extensions/MatrixMixerVolumes.h"

#include <fmt/format.h>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AVAudioEngine/AVAudioUnit.h"
#include "platform/coreaudio/MatrixMixerUnit.h"

namespace qtr {

MatrixMixerVolumes::MatrixMixerVolumes(std::shared_ptr<AVAudioUnit> matrixMixer) : avAudioUnit(std::move(matrixMixer)) {
    populateVolumes();
}

void MatrixMixerVolumes::populateVolumes() {
    auto* unit = avAudioUnit ? dynamic_cast<au::MatrixMixerUnit*>(avAudioUnit->audioUnit()) : nullptr;
    if (!unit) throw AudioErrors::status(au::kErrInvalidProperty);
    std::vector<float> block;
    std::uint32_t ins = 0, outs = 0;
    if (const auto status = unit->matrixLevels(block, ins, outs); status != 0) throw AudioErrors::status(status);
    applyLevelsBlock(ins, outs, block);
}

void MatrixMixerVolumes::applyLevelsBlock(long ins, long outs, const std::vector<float>& block) {
    const auto count = static_cast<std::size_t>(ins + 1) * static_cast<std::size_t>(outs + 1);
    if (ins < 0 || outs < 0 || count == 0 || block.size() < count) throw AudioErrors(AudioErrors::cannotAllocateForVolumes);
    numInputs = ins;
    numOutputs = outs;
    const auto stride = static_cast<std::size_t>(outs + 1);
    globalVolume = block[count - 1];
    inputVolumes.assign(static_cast<std::size_t>(ins), 0);
    outputVolumes.assign(static_cast<std::size_t>(outs), 0);
    crossPoints.assign(static_cast<std::size_t>(ins), std::vector<float>(static_cast<std::size_t>(outs), 0));
    for (long i = 0; i < ins; ++i) {
        inputVolumes[static_cast<std::size_t>(i)] = block[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(outs)];
        for (long j = 0; j < outs; ++j)
            crossPoints[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
                block[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j)];
    }
    for (long j = 0; j < outs; ++j)
        outputVolumes[static_cast<std::size_t>(j)] = block[static_cast<std::size_t>(ins) * stride + static_cast<std::size_t>(j)];
}

std::string MatrixMixerVolumes::describeMatrixMixerVolumes(bool simplified) const {
    std::string text;
    if (simplified) {
        text = fmt::format("In: {}, Out: {}\n", numInputs, numOutputs);
    } else {
        std::string inputs = "<none>", outputs = "<none>";
        if (avAudioUnit) {
            std::vector<AudioNodeBus> in, out;
            for (const auto& b : avAudioUnit->inputBusses())
                if (b.format) in.push_back({b.enabled, *b.format});
            for (const auto& b : avAudioUnit->outputBusses())
                if (b.format) out.push_back({b.enabled, *b.format});
            inputs = describeBusses(in, true);
            outputs = describeBusses(out, false);
        }
        text = fmt::format("Input Channels: {}, Output Channels: {}\nInput: {}\nOutput: {}\n", numInputs, numOutputs,
                           inputs, outputs);
    }
    text += fmt::format("Global Volume: {}\n\n", globalVolume);
    for (std::size_t i = 0; i < crossPoints.size(); ++i) {
        std::string row;
        for (float g : crossPoints[i]) row += fmt::format(" ({})", g);
        text += fmt::format("\tch:{:02d}: [{:.2f}] - {}\n", i + 1, inputVolumes[i], row);
    }
    std::string outRow;
    for (float g : outputVolumes) outRow += fmt::format(" [{}]", g);
    text += "\t                " + std::string(outRow.size(), '-') + "\n";
    text += "\t                " + outRow;
    return text;
}

}  // namespace qtr
