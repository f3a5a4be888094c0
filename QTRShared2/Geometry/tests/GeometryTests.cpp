#include <gtest/gtest.h>

#include <QLocale>
#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "QTRShared2/Geometry/DescribedFrameSize.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/Geometry/GeometryUtils.h"
#include "QTRShared2/Geometry/NumberText.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace {

using qtr::DescribedFrameSize;
using qtr::GeometryUtils;
using qtr::Point;
using qtr::Rect;
using qtr::Size;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Collects what the "geometry" category logger writes.
class Captured final : public qtr::log::Destination {
public:
    Captured() : Destination("test.capture") {}
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

protected:
    void write(const qtr::log::LogDetails&, std::string_view message) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(message);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class Geometry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qtr::Logging::setEnabled(true);
        auto logger = qtr::Shared2::geometry();
        logger->setOutputLevel(qtr::log::Level::warning);
        capture = std::make_shared<Captured>();
        capture->setOutputLevel(qtr::log::Level::verbose);
        logger->addDestination(capture);
        qtr::Logging::shared().setLoggingEnabled(logger, true);  // category entries start off
    }
    void SetUp() override {
        capture->clear();
        setSharedDigits(0, 0);
    }
    static void setSharedDigits(int minimum, int maximum) {
        qtr::NumberFormatter::withSharedFormatter([&](qtr::NumberFormatter& f) {
            f.minimumFractionDigits = minimum;
            f.maximumFractionDigits = maximum;
        });
    }
    static inline std::shared_ptr<Captured> capture;
};

// Component by component, raw fields, NaN matching NaN.
void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
    auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_TRUE(same(actual.origin.x, expected.origin.x) && same(actual.origin.y, expected.origin.y) &&
                same(actual.size.width, expected.size.width) && same(actual.size.height, expected.size.height))
        << what << ": got (" << actual.origin.x << ", " << actual.origin.y << ", " << actual.size.width << ", "
        << actual.size.height << "), want (" << expected.origin.x << ", " << expected.origin.y << ", "
        << expected.size.width << ", " << expected.size.height << ")";
}

TEST_F(Geometry, SizePredicatesAndAspectRatio) {
    struct Case {
        Size size;
        bool isZero, isEmpty;
        double aspect;
    };
    const Case cases[] = {
        {{0, 5}, true, false, 0},
        {{0, 0}, true, true, 1},
        {{4, 0}, true, false, kInf},
        {{0, 4}, true, false, 0},
        {{16, 9}, false, false, 16.0 / 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.size.isZero(), c.isZero) << c.size.width << "x" << c.size.height;
        EXPECT_EQ(c.size.isEmpty(), c.isEmpty) << c.size.width << "x" << c.size.height;
        EXPECT_EQ(c.size.aspectRatio(), c.aspect) << c.size.width << "x" << c.size.height;
    }
}

TEST_F(Geometry, ToleranceComparisons) {
    EXPECT_TRUE(Point(1, 1).equalTo(Point(1.5, 0.5), 0.5));  // equal to the tolerance counts
    EXPECT_FALSE(Point(1, 1).equalTo(Point(1.5001, 1), 0.5));
    EXPECT_FALSE(Point(1, 1).equalTo(std::nullopt, 100));
    EXPECT_TRUE(Point(kNaN, 1).equalTo(Point(3, 1), 0.1));  // a NaN difference is never greater
    EXPECT_TRUE(Size(10, 10).equalTo(Size(10.25, 9.75), 0.25));
    EXPECT_FALSE(Size(10, 10).equalTo(std::nullopt, 1));
    EXPECT_TRUE(Rect(0, 0, 10, 10).equalTo(Rect(1, -1, 9, 11), 1));
    EXPECT_FALSE(Rect(0, 0, 10, 10).equalTo(Rect(0, 0, 10, 12), 1));
    EXPECT_TRUE(Rect(0, 0, -10, 10).equalTo(Rect(0, 0, 10, 10), 0));  // widths compare as absolute values
}

TEST_F(Geometry, NullInfiniteAndStandardisation) {
    const Rect null = Rect::null();
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.isEmpty());
    EXPECT_EQ(null.width(), 0);
    EXPECT_TRUE(null.isNaNOrInfinite());
    EXPECT_TRUE(Rect::infinite().isInfinite());
    EXPECT_TRUE(Rect::infinite().isNaNOrInfinite());
    EXPECT_FALSE(Rect(0, 0, 10, 10).isNaNOrInfinite());
    EXPECT_TRUE(Rect(0, kInf, 10, 10).isNaNOrInfinite());
    EXPECT_TRUE(Rect(0, 0, 10, kNaN).hasNaN());

    const Rect flipped(10, 20, -4, -6);
    expectRect(flipped.standardized(), Rect(6, 14, 4, 6), "standardized");
    EXPECT_EQ(flipped.width(), 4);
    EXPECT_EQ(flipped.minX(), 6);
    EXPECT_EQ(flipped.maxX(), 10);
    EXPECT_EQ(flipped.midY(), 17);
    EXPECT_EQ(flipped, Rect(6, 14, 4, 6));
    EXPECT_EQ(flipped.hashValue(), Rect(6, 14, 4, 6).hashValue());
    EXPECT_EQ(Rect::null(), Rect(kInf, 5, 3, 3));
}

TEST_F(Geometry, IntersectionAndUnion) {
    struct Case {
        const char* what;
        Rect a, b, intersection, unionRect;
    };
    const Rect null = Rect::null();
    const Case cases[] = {
        {"overlap", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        {"disjoint", {0, 0, 10, 10}, {20, 0, 5, 5}, null, {0, 0, 25, 10}},
        {"touching", {0, 0, 10, 10}, {10, 0, 10, 10}, {10, 0, 0, 10}, {0, 0, 20, 10}},
        {"inside", {0, 0, 100, 100}, {10, 10, 5, 5}, {10, 10, 5, 5}, {0, 0, 100, 100}},
        {"negative size", {10, 10, -10, -10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        {"with null", {0, 0, 10, 10}, null, null, {0, 0, 10, 10}},
        {"with infinite", {1, 2, 3, 4}, Rect::infinite(), {1, 2, 3, 4}, Rect::infinite()},
    };
    for (const auto& c : cases) {
        const Rect i = c.a.intersection(c.b);
        if (c.intersection.isNull()) {
            EXPECT_TRUE(i.isNull()) << c.what;
        } else {
            expectRect(i, c.intersection, std::string(c.what) + " intersection");
        }
        expectRect(c.a.unionWith(c.b), c.unionRect, std::string(c.what) + " union");
        expectRect(c.b.unionWith(c.a), c.unionRect, std::string(c.what) + " union reversed");
    }
    EXPECT_TRUE(Rect(0, 0, 10, 10).clippedToOurBounds(Rect(50, 50, 1, 1)).isNull());
    EXPECT_FALSE(Rect(0, 0, 10, 10).intersects(Rect(10, 0, 10, 10)));
    EXPECT_TRUE(Rect(0, 0, 10, 10).intersects(Rect(9, 0, 10, 10)));
    EXPECT_TRUE(capture->lines().empty());
}

TEST_F(Geometry, NaNAndNonFiniteRectanglesGiveDefinedResultsAndAWarning) {
    const Rect good(0, 0, 10, 10);
    const Rect bad[] = {{kNaN, 0, 10, 10}, {0, 0, kNaN, 10}, {0, 0, kInf, 10}, {-kInf, 0, 5, 5}};
    for (const Rect& r : bad) {
        EXPECT_TRUE(good.intersection(r).isNull());
        EXPECT_TRUE(r.intersection(good).isNull());
        expectRect(good.unionWith(r), good, "union keeps the usable rectangle");
        expectRect(r.ensureRectIsInside(good), r, "ensureRectIsInside leaves it unchanged");
        (void)r.hashValue();
    }
    expectRect(good.ensureRectIsInside(Rect(kNaN, 0, 1, 1)), good, "NaN bounds leave it unchanged");
    expectRect(Rect::infinite().ensureRectIsInside(good), good, "the infinite rectangle is pulled inside");
    EXPECT_FALSE(capture->lines().empty());
    EXPECT_NE(capture->lines().front().find("NaN or not finite"), std::string::npos);

    // Hashing never traps: NaN, infinities and out-of-range sizes hash to a defined value.
    capture->clear();
    const Size huge(1e300, 1), nan(kNaN, kNaN);
    EXPECT_EQ(huge.hashValue(), Size(1e300, 1).hashValue());
    EXPECT_EQ(nan.hashValue(), Size(kNaN, kNaN).hashValue());
    EXPECT_EQ(Size(10, 20).hashValue(), 390);
    EXPECT_EQ(Size(-0.5, 0.25).hashValue(), -18);  // integer part of −18.25
    EXPECT_EQ(capture->lines().size(), 1u);  // the warning is throttled, not repeated per call
    std::unordered_set<Size> sizes{Size(kNaN, 1), Size(kInf, 1), Size(1, 1)};
    EXPECT_EQ(sizes.size(), 3u);
    EXPECT_EQ(Point(0.0, 1).hashValue(), Point(-0.0, 1).hashValue());
}

TEST_F(Geometry, PointAndSizeArithmetic) {
    const Point p(3, -4);
    EXPECT_EQ(p + Point(1, 1), Point(4, -3));
    EXPECT_EQ(p + Size(2, 2), Point(5, -2));
    EXPECT_EQ(p * Point(2, 3), Point(6, -12));
    EXPECT_EQ(p.add(1, 2), Point(4, -2));
    EXPECT_EQ(p.subtract(Size(3, 3)), Point(0, -7));
    EXPECT_EQ(p.divide(2), Point(1.5, -2));
    EXPECT_EQ(p.absDifference(Point(5, 5)), Point(2, 9));
    EXPECT_EQ(p.abs(), Point(3, 4));
    EXPECT_EQ(p.min(), -4);
    EXPECT_EQ(Point(2, 2).min(), 2);
    EXPECT_EQ(Point(15, -20).clampNegativeOrPositive(Size(10, 10)), Point(10, -10));
    EXPECT_EQ(Point::one(), Point(1, 1));
    EXPECT_EQ(Size::one(), Size(1, 1));

    const Size z(10, 20);
    EXPECT_EQ(z.halfTheDifference(Size(4, 4)), Size(3, 8));
    EXPECT_EQ(Size(kNaN, 5).max(Size(3, kNaN)), Size(3, 5));
    EXPECT_EQ(Size(1, 9).max(Size(3, 2)), Size(3, 9));
    EXPECT_EQ(z.midPoint(), Point(5, 10));
    EXPECT_EQ(z.area(), 200);
    EXPECT_EQ(Size(1923, 5).roundWidthToMultiple(16), Size(1920, 5));
    EXPECT_EQ(Size(1923, 5).roundWidthToMultiple(0), Size(1923, 5));
    expectRect(z.insetWidthHeightBy({1, 2, 3, 4}), Rect(2, 3, 6, 19), "insets");
    EXPECT_EQ(z / 2, Size(5, 10));
}

TEST_F(Geometry, RectangleOperations) {
    const Rect r(10, 20, 30, 40);
    expectRect(r.withZeroOrigin(), Rect(0, 0, 30, 40), "withZeroOrigin");
    EXPECT_EQ(r.midPoint(), Point(25, 40));
    EXPECT_EQ(r.topLeft(), Point(10, 60));
    EXPECT_EQ(Rect(0, 0, -3, 4).area(), 12);
    expectRect(r.addSize({1, 2}), Rect(10, 20, 31, 42), "addSize");
    expectRect(r.divide({3, 4}), Rect(10, 20, 10, 10), "divide");
    expectRect(r.multiplyWidthHeight(2), Rect(10, 20, 60, 80), "multiplyWidthHeight");
    expectRect(r.multiplyWidthBy(2), Rect(10, 20, 60, 40), "multiplyWidthBy");
    expectRect(r.multiplyBy({2, 3}), Rect(10, 20, 60, 120), "multiplyBy");
    expectRect(r.multiplyAllBy({2, 3}), Rect(20, 60, 60, 120), "multiplyAllBy");
    expectRect(r.scaleBy(0.5), Rect(5, 10, 15, 20), "scaleBy number");
    expectRect(r.scaleBy(Point(2, 3)), Rect(20, 60, 60, 120), "scaleBy point");
    expectRect(Rect(1, 2, 1923, 4).roundWidthToMultiple(16), Rect(1, 2, 1920, 4), "roundWidthToMultiple");
}

TEST_F(Geometry, EnsureRectIsInside) {
    struct Case {
        Rect r, bounds, expected;
    };
    const Case cases[] = {
        {{90, 0, 20, 20}, {0, 0, 100, 100}, {80, 0, 20, 20}},
        {{-10, -10, 200, 50}, {0, 0, 100, 100}, {0, 0, 100, 50}},
        {{10, 10, 20, 20}, {0, 0, 100, 100}, {10, 10, 20, 20}},
        {{150, 150, 20, 20}, {100, 100, 50, 50}, {130, 130, 20, 20}},
        {{0, 95, 10, 10}, {0, 0, 100, 100}, {0, 90, 10, 10}},
    };
    for (const auto& c : cases) expectRect(c.r.ensureRectIsInside(c.bounds), c.expected, c.r.asString());
}

TEST_F(Geometry, QuadrantConversions) {
    const Rect screen(100, 50, 1920, 1080);
    const Rect r(200, 300, 400, 100);
    expectRect(r.toQuad1(screen), Rect(200, 1080 - 250 - 100, 400, 100), "toQuad1");
    expectRect(r.toQuad1(screen).toQuad1(screen), r, "toQuad1 twice");
    expectRect(r.toQuad1Relative(screen), Rect(100, 250, 400, 100), "toQuad1Relative");
    expectRect(r.toQuad4RelativeFromQuad1Absolute(screen), Rect(100, 730, 400, 100), "toQuad4Relative");
    EXPECT_EQ(Point(5, 10).toQuad4(100), Point(5, 90));
    EXPECT_EQ(Point(5, 10).toQuad4(100).toQuad4(100), Point(5, 10));
    const auto to4 = Point::transformToQuadrant4(100);
    EXPECT_EQ(to4.apply(Point(5, 10)), Point(5, 90));
    EXPECT_EQ(Point::transformFromQuadrant4(100).apply(Point(5, 90)), Point(5, 10));
}

TEST_F(Geometry, TextForms) {
    const Rect r(10, 20, 300, 400);
    EXPECT_EQ(r.asString(), "[10x20 - 300x400]");
    EXPECT_EQ(r.descriptionWithAccuracy(1), "(10.0x20.0, 300.0x400.0)");
    EXPECT_EQ(Size(3, 4).asString(), "3.0x4.0");  // the shared formatter kept one digit
    setSharedDigits(0, 0);

    struct Case {
        std::string actual, expected;
    };
    const Case cases[] = {
        {Rect(0, 0, 0, 10).descriptionAsPointsOrEmpty(), "n/a"},
        {Rect::null().descriptionAsPointsOrEmpty(), "n/a"},
        {Rect(1.4, 2.6, 3, 4).descriptionAsPointsOrEmpty(), "(1x3, 3x4)"},
        {Size(0, 10).descriptionAsPointsOrEmpty(), "0x10"},
        {Size(0, 0).descriptionAsPointsOrEmpty(), "n/a"},
        {Size(1920.456, 1080).descriptionWithAccuracy(2), "1920.46x1080"},  // at most two digits
        {Size(1920, 1080).humanReadableString(), "Full HD - 1920x1080"},
        {Size(1921, 1079).humanReadableString(), "Full HD - 1920x1080"},
        {Size(1922, 1080).humanReadableString(), "1922x1080"},
        {Point(1920.5, -3).descriptionWithAccuracy(2), "(1,920.50, -3.00)"},
        {Point(1.25, 2).descriptionAsPoints(), "(1, 2)"},
        {DescribedFrameSize::sizeWithVertical(1080).id(), "Full HD, (1920.0, 1080.0)"},
        {DescribedFrameSize::sizeWithVertical(1080).description(), "Full HD - 1920x1080"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);

    setSharedDigits(0, 0);
    EXPECT_EQ(Size(0.5, 2).asString(), "0x2");  // half to even at 0 digits
    EXPECT_EQ(Size(1.5, 2.5).asString(), "2x2");
    EXPECT_EQ(Size(16777217, 1).asString(), "16777216x1");  // formatted as 32-bit floats
    EXPECT_EQ(Size(0.25, 1).descriptionWithAccuracy(2), ".25x1");  // no number style: no leading zero
}

TEST_F(Geometry, NumberTexts) {
    struct Case {
        std::string actual, expected;
    };
    const Case cases[] = {
        {qtr::descriptionWithAccuracy(1920.5, 2), "1,920.50"},
        {qtr::descriptionWithAccuracy(1234567.891, 1), "1,234,567.9"},
        {qtr::descriptionWithAccuracy(-0.125, 2), "-0.12"},  // ties to even
        {qtr::descriptionWithAccuracy(0.5, 0), "0"},
        {qtr::descriptionWithAccuracy(2.5, 0), "2"},
        {qtr::descriptionWithAccuracy(3.5, 0), "4"},
        {qtr::descriptionWithAccuracy(kNaN, 2), "NaN"},
        {qtr::descriptionWithAccuracy(-kInf, 2), "-∞"},
        {qtr::stringWithFractionDigits(1920.5, 2), "1920.50"},
        {qtr::stringWithFractionDigits(12.0, 0), "12"},
        {qtr::stringWithFractionDigits(0.5, 2), ".50"},  // no number style: no minimum integer digit
        {qtr::stringWithFractionDigits(0.1f, 10), ".1000000015"},  // the float's own value
        {qtr::stringWithFractionDigits(0.1, 10), ".1000000000"},
        {qtr::plainNumberText(1920), "1920.0"},
        {qtr::plainNumberText(0.1), "0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(qtr::descriptionWithAccuracy(1920.5, 2), "1.920,50");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    EXPECT_EQ(qtr::safeDefault(kNaN, 3.0), 3.0);
    EXPECT_EQ(qtr::safeDefault(-kInf, 3.0), 3.0);
    EXPECT_EQ(qtr::safeDefault(2.0, 3.0), 2.0);
    EXPECT_EQ(qtr::safeDefault(std::numeric_limits<float>::infinity(), 1.5f), 1.5f);
}

TEST_F(Geometry, DescribedFrameSizes) {
    const auto table = DescribedFrameSize::humanReadableFrameSizes();
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table[0], (DescribedFrameSize{"Half HD", {720, 576}}));
    EXPECT_EQ(table[6], (DescribedFrameSize{"8K Video", {7680, 4320}}));
    EXPECT_EQ(DescribedFrameSize::humanReadableSizes()[2], Size(1920, 1080));
    EXPECT_EQ(DescribedFrameSize::defaultSize(), (DescribedFrameSize{"High Definition", {1280, 720}}));
    EXPECT_EQ(DescribedFrameSize::sizeWithVertical(1080).name, "Full HD");  // never "2K Video"
    EXPECT_EQ(DescribedFrameSize::sizeWithVertical(999).name, "High Definition");
    const DescribedFrameSize fallback{"Odd", {10, 999}};
    EXPECT_EQ(DescribedFrameSize::sizeWithVertical(999, fallback), fallback);
    EXPECT_FALSE(Size(1922, 1080).closestDescribedFrameSize());
    EXPECT_EQ(Size(719, 577).closestDescribedFrameSize()->name, "Half HD");  // a difference of exactly 1 matches
    EXPECT_EQ(Size(2048, 1080).closestDescribedFrameSize()->name, "2K Video");

    const DescribedFrameSize fullHD = DescribedFrameSize::sizeWithVertical(1080);
    const nlohmann::json coded = fullHD;
    EXPECT_EQ(coded.dump(), R"({"name":"Full HD","size":[1920.0,1080.0]})");
    EXPECT_EQ(coded.get<DescribedFrameSize>(), fullHD);
    EXPECT_THROW(nlohmann::json::parse(R"({"name":"x"})").get<DescribedFrameSize>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"name":"x","size":[1]})").get<DescribedFrameSize>(), nlohmann::json::exception);
    EXPECT_EQ(fullHD.hashValue(), DescribedFrameSize::sizeWithVertical(1080).hashValue());
    EXPECT_NE(fullHD.hashValue(), (DescribedFrameSize{"Full HD ", {1920, 1080}}).hashValue());
}

TEST_F(Geometry, Fitting) {
    struct Case {
        const char* what;
        Rect r, dest, expected;
        bool warns;
    };
    const Case cases[] = {
        {"wide into square, centred vertically", {0, 0, 200, 100}, {50, 50, 400, 400}, {0, 100, 400, 200}, false},
        {"tall into square, centred horizontally", {0, 0, 100, 200}, {0, 0, 400, 400}, {100, 0, 200, 400}, false},
        {"same aspect", {5, 5, 16, 9}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, false},
        {"empty into empty", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, true},
        {"NaN into empty", {0, 0, kNaN, 5}, {0, 0, 0, 10}, {0, 0, 0, 0}, true},
        {"empty into usable", {0, 0, 0, 0}, {7, 8, 100, 50}, {7, 8, 100, 50}, false},
        {"usable into empty", {1, 2, 30, 40}, {0, 0, 0, 0}, {1, 2, 30, 40}, false},
    };
    for (const auto& c : cases) {
        capture->clear();
        expectRect(GeometryUtils::fit(c.r, c.dest), c.expected, c.what);
        const auto lines = capture->lines();
        EXPECT_EQ(lines.size(), c.warns ? 1u : 0u) << c.what;
        if (c.warns && !lines.empty()) {
            EXPECT_EQ(lines[0], "WARNING: you're getting a rect; but BOTH inputs are non-sensible. RETURNING A ZERO RECT");
        }
    }

    EXPECT_DOUBLE_EQ(GeometryUtils::scaleNeededToFitSource({200, 100}, {400, 400}), 2.0);
    EXPECT_DOUBLE_EQ(GeometryUtils::scaleNeededToFitSource({0, 0}, {400, 400}), 1.0);
    EXPECT_EQ(GeometryUtils::offsetToCenter({400, 200}, {400, 400}), Point(0, 100));
    EXPECT_EQ(GeometryUtils::offsetToCenter({200, 400}, {400, 400}), Point(100, 0));
    EXPECT_EQ(GeometryUtils::scale({10, 10}, {1920, 1080}, {960, 1080}), Size(5, 5));
    EXPECT_EQ(GeometryUtils::scale({10, 10}, {0, 0}, {960, 1080}), Size(10, 10));
    EXPECT_NEAR(GeometryUtils::distanceFromZeroToFitSize({0, 1080}, 90), -540, 1e-9);
}

}  // namespace
