#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pulse/PulseMirror.h"

namespace qtr::platform {
namespace {

MirroredDevice stereoSink() {
    MirroredDevice d;
    d.id = 100;
    d.isInput = false;
    d.name = "sink";
    d.spec = {PA_SAMPLE_S16LE, 44100, 2};
    pa_channel_map_init_stereo(&d.map);
    pa_cvolume_set(&d.volume, 2, PA_VOLUME_NORM);
    d.ports = {{"speaker", "Speaker"}, {"headphones", "Headphones"}};
    d.activePort = "speaker";
    return d;
}

std::string names(const std::vector<AudioObjectPropertyAddress>& changes) {
    std::string text;
    for (const auto& c : changes) {
        if (!text.empty()) text += " ";
        text += fourCCString(c.mSelector);
        if (c.mScope != kAudioObjectPropertyScopeGlobal) text += "/" + fourCCString(c.mScope);
    }
    return text;
}

TEST(PulseMirror, EachKindOfReportChangeBecomesItsProperties) {
    struct Case {
        const char* what;
        bool input;
        std::function<void(MirroredDevice&)> edit;
        const char* expected;  // selector[/scope] in announcement order
    };
    const Case cases[] = {
        {"nothing changed", false, [](MirroredDevice&) {}, ""},
        {"name only", false, [](MirroredDevice& d) { d.description = "renamed"; }, ""},
        {"volume", false, [](MirroredDevice& d) { d.volume.values[1] = PA_VOLUME_NORM / 2; }, "volm/outp"},
        {"volume of a source", true, [](MirroredDevice& d) { d.volume.values[0] = 0; }, "volm/inpt"},
        {"mute", false, [](MirroredDevice& d) { d.mute = true; }, "mute/outp"},
        {"rate", false, [](MirroredDevice& d) { d.spec.rate = 48000; }, "nsrt asrt diff"},
        {"channel count", false,
         [](MirroredDevice& d) {
             d.spec.channels = 1;
             pa_channel_map_init_mono(&d.map);
         },
         "stm#/outp slay/outp diff"},
        {"sample format", false, [](MirroredDevice& d) { d.spec.format = PA_SAMPLE_FLOAT32LE; }, "stm#/outp slay/outp diff"},
        {"channel order", true, [](MirroredDevice& d) { std::swap(d.map.map[0], d.map.map[1]); },
         "stm#/inpt slay/inpt diff"},
        {"rate and layout together: one device change", false,
         [](MirroredDevice& d) {
             d.spec.rate = 96000;
             d.spec.format = PA_SAMPLE_S32LE;
         },
         "nsrt asrt stm#/outp slay/outp diff"},
        {"port", false, [](MirroredDevice& d) { d.activePort = "headphones"; }, "ssrc/outp"},
        {"running", false, [](MirroredDevice& d) { d.running = true; }, "goin"},
        {"volume and running", false,
         [](MirroredDevice& d) {
             pa_cvolume_set(&d.volume, 2, PA_VOLUME_MUTED);
             d.running = true;
         },
         "volm/outp goin"},
    };
    for (const auto& c : cases) {
        MirroredDevice before = stereoSink();
        before.isInput = c.input;
        MirroredDevice after = before;
        c.edit(after);
        EXPECT_EQ(names(mirrorChanges(before, after)), c.expected) << c.what;
    }
}

TEST(PulseMirror, ChangesAreOnTheMainElementAndIgnoreUnusedChannelSlots) {
    MirroredDevice before = stereoSink(), after = before;
    // Values past the channel count are not part of the report.
    after.volume.values[5] = 12345;
    after.map.map[7] = PA_CHANNEL_POSITION_LFE;
    EXPECT_TRUE(mirrorChanges(before, after).empty());
    // An empty report compares equal to itself (the client library's comparison would not).
    MirroredDevice empty;
    EXPECT_TRUE(mirrorChanges(empty, empty).empty());

    after.spec.rate = 8000;
    for (const auto& c : mirrorChanges(before, after)) EXPECT_EQ(c.mElement, 0u);
}

}  // namespace
}  // namespace qtr::platform
