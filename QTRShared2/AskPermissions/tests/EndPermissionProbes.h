// For the test binaries whose tests make the application's permission model (its windows, its
// settings): once every test has run, the model's probe is ended before the process exits, so
// no probe still runs on its worker while the statics it reads are destroyed. Included in one
// file of such a binary, it registers itself.
#pragma once

#include <gtest/gtest.h>

#include "QTRShared2/AskPermissions/AskPermissionModel.h"

namespace qtr::testing {

class EndPermissionProbes final : public ::testing::Environment {
public:
    void TearDown() override { AskPermissionModel::endSharedProbes(); }
};

inline ::testing::Environment* const endPermissionProbes = ::testing::AddGlobalTestEnvironment(new EndPermissionProbes);

}  // namespace qtr::testing
