// Near-equality checks of points, sizes and rectangles for the layout tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "QTRVideo2/Layout3/LayoutGeometry.h"

namespace qtr::testing {

inline void expectPoint(layout::Point actual, layout::Point expected, const std::string& what = {}) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}
inline void expectSize(layout::Size actual, layout::Size expected, const std::string& what = {}) {
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}
inline void expectRect(const layout::Rect& actual, const layout::Rect& expected, const std::string& what = {}) {
    expectPoint(actual.origin, expected.origin, what);
    expectSize(actual.size, expected.size, what);
}

}  // namespace qtr::testing
