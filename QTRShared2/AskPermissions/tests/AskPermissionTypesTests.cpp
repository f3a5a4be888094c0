#include <gtest/gtest.h>

#include <algorithm>

#include "QTRShared2/AskPermissions/AskPermissionTypes.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"

namespace qtr {
namespace {

using json = nlohmann::json;

TEST(AskPermissionTarget, TextsAndCaseOrder) {
    EXPECT_EQ(permissionName(AskPermissionTarget::screen), "Screen Recording");
    EXPECT_EQ(dialogWhat(AskPermissionTarget::camera), "the camera");
    EXPECT_EQ(dialogPermissionDesc(AskPermissionTarget::accessibility), "accessibility (see mouse + keyboard actions)");
    EXPECT_EQ(imageResourceName(AskPermissionTarget::camera), "Types/Device");
    EXPECT_EQ(caseName(AskPermissionTarget::applescript), "applescript");
    EXPECT_LT(AskPermissionTarget::microphone, AskPermissionTarget::camera);
}

TEST(AskPermissionTarget, DecodingRules) {
    struct Case {
        json value;
        std::optional<AskPermissionTarget> expected;  // nullopt: fails
        const char* message;
    };
    const std::vector<Case> cases = {
        {json{{"microphone", json::object()}}, AskPermissionTarget::microphone, nullptr},
        {json{{"microphone", {{"extra", 1}}}}, AskPermissionTarget::microphone, nullptr},
        {json{{"camera", json::object()}, {"unknownKey", 5}}, AskPermissionTarget::camera, nullptr},
        {json::object(), std::nullopt, "Invalid number of keys found, expected one."},
        {json{{"notACase", json::object()}}, std::nullopt, "Invalid number of keys found, expected one."},
        {json{{"camera", json::object()}, {"screen", json::object()}}, std::nullopt,
         "Invalid number of keys found, expected one."},
        {json{{"camera", true}}, std::nullopt, "keyed object"},
        {json::array(), std::nullopt, "keyed object"},
        {json("screen"), std::nullopt, "keyed object"},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(decodeTarget(c.value), *c.expected) << c.value.dump();
        } else {
            try {
                decodeTarget(c.value);
                ADD_FAILURE() << "decoded " << c.value.dump();
            } catch (const AskPermissionDecodingError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
    }
}

TEST(AskPermissionResponse, StoredFormRoundTripAndKeyOrder) {
    AskPermissionResponse screen(AskPermissionTarget::screen, AskAuthorizationStatus{3});
    EXPECT_EQ(screen.encode().dump(), R"({"type":{"screen":{}},"result":3})");
    for (auto target : kAllAskPermissionTargets) {
        for (int64_t status : {0, 1, 2, 3, 7}) {
            AskPermissionResponse r(target, AskAuthorizationStatus{status});
            EXPECT_EQ(AskPermissionResponse::decode(json::parse(r.encode().dump())), r);
        }
    }
    for (const char* bad : {R"({"type":{"camera":{}}})", R"({"result":3})", R"({"type":{"camera":{}},"result":"3"})",
                            R"({"type":{},"result":3})", R"([1])"}) {
        EXPECT_THROW(AskPermissionResponse::decode(json::parse(bad)), AskPermissionDecodingError) << bad;
    }
    // Unknown keys are ignored.
    EXPECT_EQ(AskPermissionResponse::decode(json::parse(R"({"type":{"camera":{}},"result":2,"note":"x"})")).result.rawValue, 2);
}

TEST(AskPermissionResponse, GrantedEqualityAndOrderingByTargetOnly) {
    for (int64_t s : {0, 1, 2}) EXPECT_FALSE(AskPermissionResponse(AskPermissionTarget::camera, AskAuthorizationStatus{s}).granted());
    EXPECT_TRUE(AskPermissionResponse::authorized(AskPermissionTarget::camera).granted());
    AskPermissionResponse denied(AskPermissionTarget::screen, AskAuthorizationStatus{2});
    auto granted = AskPermissionResponse::authorized(AskPermissionTarget::screen);
    EXPECT_FALSE(denied < granted);
    EXPECT_FALSE(denied > granted);
    EXPECT_FALSE(denied == granted);
    std::vector<AskPermissionResponse> list = {AskPermissionResponse::authorized(AskPermissionTarget::camera),
                                               {AskPermissionTarget::microphone, AskAuthorizationStatus{2}}};
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list[0].type, AskPermissionTarget::microphone);
    AskPermissionResult withError{{0}, {3}, AskPermissionError::noTargetNameSpecified};
    EXPECT_EQ(withError, AskPermissionResult::authorized);
    EXPECT_TRUE(withError.isGranted());
    EXPECT_EQ(AskPermissionResponse(AskPermissionTarget::camera, withError).result.rawValue, 3);
}

TEST(AskPermissionResponse, MalformedStoredListIsIgnoredWithOneErrorLine) {
    auto log = testing::LogLines::attach(Shared2::permissions());
    Logging::setEnabled(true);
    Logging::shared().setLoggingEnabled("permissions", true);
    auto list = AskPermissionResponse::decodeStoredList(json::parse(
        R"([{"type":{"camera":{}},"result":3}, {"type":{"camera":{},"screen":{}},"result":3}, 5, {"type":{"screen":{}},"result":2}])"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].type, AskPermissionTarget::screen);
    EXPECT_EQ(log->lines().size(), 1u);
    EXPECT_TRUE(AskPermissionResponse::decodeStoredList(json::parse(R"({"not":"a list"})")).empty());
    EXPECT_EQ(log->lines().size(), 2u);
    log->detach();
}

}  // namespace
}  // namespace qtr
