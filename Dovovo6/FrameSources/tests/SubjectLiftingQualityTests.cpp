#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/SubjectLiftingQuality.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"

using namespace dovovo;

TEST(SubjectLiftingQuality, RawValuesDescriptionsAndLevels) {
    ASSERT_EQ(allSubjectLiftingQualities.size(), 3u);
    const char* names[] = {"Fast", "Balanced", "High Quality"};
    const int levels[] = {2, 1, 0};
    for (std::uint64_t raw = 0; raw < 3; ++raw) {
        const auto q = allSubjectLiftingQualities[raw];
        EXPECT_EQ(rawValue(q), raw);
        EXPECT_EQ(subjectLiftingQualityFromRaw(raw), q);
        EXPECT_EQ(description(q), names[raw]);
        EXPECT_EQ(segmentationLevel(q), levels[raw]);
    }
    EXPECT_EQ(subjectLiftingQualityFromRaw(3), std::nullopt);
    EXPECT_EQ(subjectLiftingQualityFromRaw(UINT64_MAX), std::nullopt);
}

TEST(SubjectLiftingQuality, StoredTextsReadAsTheirCaseElseFast) {
    const std::pair<std::optional<std::string>, SubjectLiftingQuality> cases[] = {
        {std::nullopt, SubjectLiftingQuality::fast},
        {"", SubjectLiftingQuality::fast},
        {"0", SubjectLiftingQuality::fast},
        {"3", SubjectLiftingQuality::fast},
        {"-1", SubjectLiftingQuality::fast},
        {"abc", SubjectLiftingQuality::fast},
        {" 1", SubjectLiftingQuality::fast},
        {"++2", SubjectLiftingQuality::fast},
        {"+", SubjectLiftingQuality::fast},
        {"18446744073709551617", SubjectLiftingQuality::fast},  // beyond 64 bits
        {"1", SubjectLiftingQuality::balanced},
        {"2", SubjectLiftingQuality::high},
        {"02", SubjectLiftingQuality::high},
        {"+2", SubjectLiftingQuality::high},
    };
    for (const auto& [text, expected] : cases) {
        auto state = sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen);
        state.setParameter("subjectLiftQuality", text);
        EXPECT_EQ(appearance::subjectLiftQuality(state), expected) << text.value_or("<none>");
    }
    EXPECT_EQ(appearance::subjectLiftQuality(sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen)),
              SubjectLiftingQuality::fast);
}
