#include <gtest/gtest.h>

#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Utils/ProcessInfo.h"
#include "QtrTestPaths.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;

const fs::path data = QTR_TEST_DATA_DIR;

TEST(ProcessorBrand, BrandTextFromCpuinfo) {
    EXPECT_EQ(Machine::processorBrand(data / "proc-x86"), std::optional<std::string>("Intel(R) Xeon(R) CPU @ 2.20GHz"));
    // ARM: "Model" ranks above "Hardware" whatever their order in the file.
    EXPECT_EQ(Machine::processorBrand(data / "proc-arm"), std::optional<std::string>("Raspberry Pi 4 Model B Rev 1.4"));
    EXPECT_EQ(Machine::processorBrand(data / "absent"), std::optional<std::string>(""));
}

TEST(ProcessorBrand, EmptyLongAndInvalidAnswers) {
    TempHome home;
    TempHome::write(home.home() / "empty/cpuinfo", "");
    EXPECT_EQ(Machine::processorBrand(home.home() / "empty"), std::optional<std::string>(""));
    TempHome::write(home.home() / "long/cpuinfo", "model name\t: " + std::string(256, 'x') + "\n");
    EXPECT_EQ(Machine::processorBrand(home.home() / "long"), std::optional<std::string>(""));
    TempHome::write(home.home() / "fits/cpuinfo", "model name\t: " + std::string(255, 'x') + "\n");
    EXPECT_EQ(Machine::processorBrand(home.home() / "fits")->size(), 255u);
    TempHome::write(home.home() / "bad/cpuinfo", "model name\t: Brand \xC3\x28 bytes\n");
    EXPECT_EQ(Machine::processorBrand(home.home() / "bad"), std::nullopt);
}

TEST(ProcessorBrand, Utf8Validation) {
    struct Case { std::string bytes; bool valid; };
    for (const Case& c : {Case{"plain", true}, Case{"\xC3\xA9t\xC3\xA9", true}, Case{"\xF0\x9F\x8E\xA5", true},
                          Case{"\xC0\xAF", false} /* overlong */, Case{"\xED\xA0\x80", false} /* surrogate */,
                          Case{"\xE2\x82", false} /* truncated */, Case{"\xFF", false}}) {
        EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << c.bytes;
    }
}

TEST(ProcessInfo, ReleaseComparisons) {
    EXPECT_FALSE(isOperatingSystemAtLeast({14, 4, 1}, {14, 4, 4}));
    EXPECT_TRUE(isOperatingSystemAtLeast({14, 5, 0}, {14, 4, 4}));
    EXPECT_TRUE(isOperatingSystemAtLeast({10, 15, 7}, {10, 15, 0}));
    EXPECT_FALSE(isOperatingSystemAtLeast({10, 15, 7}, {10, 16, 0}));
    EXPECT_TRUE(isOperatingSystemAtLeast({11, 0, 0}, {10, 16, 0}));
    // On Linux the release tests answer as for the baseline release.
    EXPECT_FALSE(ProcessInfo::isCatalina());
    EXPECT_TRUE(ProcessInfo::isBigSurOrLater());
    EXPECT_TRUE(ProcessInfo::isVenturaOrLater());
    EXPECT_FALSE(ProcessInfo::isSonomaOrLater());
    EXPECT_FALSE(ProcessInfo::isSonoma144OrLater());
    const auto kernel = ProcessInfo::operatingSystemVersion();
    EXPECT_GT(kernel.majorVersion, 0);
    EXPECT_EQ(kernel.text(), std::to_string(kernel.majorVersion) + "." + std::to_string(kernel.minorVersion) + "." +
                                 std::to_string(kernel.patchVersion));
}

TEST(ProcessInfo, ProcessorClassTests) {
    struct Case { std::string arch, brand; bool m3, m1MaxOrPro; };
    for (const Case& c : {Case{"arm64", "Apple M1 Pro", false, true}, Case{"arm64", "Apple M3", true, false},
                          Case{"arm64", "Apple M2 Max", false, false}, Case{"arm64", "Apple M1", false, false},
                          Case{"x86_64", "Apple M1 Max M3", false, false}}) {
        EXPECT_EQ(ProcessInfo::isAppleSiliconM3(c.arch, c.brand), c.m3) << c.brand;
        EXPECT_EQ(ProcessInfo::isAppleSiliconM1MaxOrPro(c.arch, c.brand), c.m1MaxOrPro) << c.brand;
    }
    const std::string arch = ProcessInfo::machineArchName();
    EXPECT_FALSE(arch.empty());
    EXPECT_EQ(arch.find('\0'), std::string::npos);
    EXPECT_EQ(ProcessInfo::isAppleSilicon(), arch == "arm64");
}

TEST(ProcessInfo, DeveloperToolsByPresenceOfVariables) {
    ScopedEnv env;
    env.set("__XCODE_BUILT_PRODUCTS_DIR_PATHS", std::nullopt);
    env.set("OS_ACTIVITY_DT_MODE", std::nullopt);
    EXPECT_FALSE(ProcessInfo::isWithinXCode());
    env.set("OS_ACTIVITY_DT_MODE", "");
    EXPECT_TRUE(ProcessInfo::isWithinXCode());
}

TEST(TestUtils, WrittenFlagStandsForTheRestOfTheProcess) {
    // The test environment marks the run as a test.
    EXPECT_TRUE(TestUtils::runningInTest());
    TestUtils::setRunningInTest(false);
    EXPECT_FALSE(TestUtils::runningInTest());
    TestUtils::setRunningInTest(true);
    EXPECT_TRUE(TestUtils::runningInTest());
}

TEST(Machine, ModelIdentifierSources) {
    EXPECT_EQ(Machine::modelIdentifier(data / "sys-dmi"), "Standard PC (Q35 + ICH9, 2009)");
    EXPECT_EQ(Machine::modelIdentifier(data / "sys-dt"), "Raspberry Pi 4 Model B");
    EXPECT_EQ(Machine::modelIdentifier(data / "absent"), "Unknown");
    TempHome home;
    TempHome::write(home.home() / "sys/class/dmi/id/product_name", "\xFF\xFE\n");
    EXPECT_EQ(Machine::modelIdentifier(home.home()), "Unknown");
}

TEST(BuildDate, ExecutableTimeOrNow) {
    const auto built = BuildDate::buildDate();
    EXPECT_LE(built, std::chrono::system_clock::now());
    const auto before = std::chrono::system_clock::now();
    const auto missing = BuildDate::buildDate("/nonexistent/executable");
    EXPECT_GE(missing, before);
}

}  // namespace
}  // namespace qtr
