// A snapshot of every gain of a matrix mixer held by a unit-hosting node: crosspoints,
// per-input and per-output gains and the master gain, with a readable table of them.
//
//   MatrixMixerVolumes volumes(mixerNode);       // throws AudioErrors
//   log(volumes.describeMatrixMixerVolumes(true));
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QTRAudio2/QTRAudio2Export.h"

namespace qtr {

class AVAudioUnit;

struct QTR_AUDIO2_EXPORT MatrixMixerVolumes {
    long numInputs = 0;
    long numOutputs = 0;
    std::vector<std::vector<float>> crossPoints;
    std::vector<float> outputVolumes;
    std::vector<float> inputVolumes;
    float globalVolume = 0;
    std::shared_ptr<AVAudioUnit> avAudioUnit;

    // Reads every gain of the node's matrix mixer; throws AudioErrors.
    explicit MatrixMixerVolumes(std::shared_ptr<AVAudioUnit> matrixMixer);
    MatrixMixerVolumes() = default;

    // Rereads dimensions and gains (one snapshot of both). Throws osStatusError when the
    // unit cannot be read, cannotAllocateForVolumes for an empty block.
    void populateVolumes();
    // Takes a levels block of (ins + 1) x (outs + 1) gains, row by row.
    void applyLevelsBlock(long ins, long outs, const std::vector<float>& block);
    std::string describeMatrixMixerVolumes(bool simplified) const;
};

}  // namespace qtr
