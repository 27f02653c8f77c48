#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// Names a parameterised test after its case's `name` field.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &param) const
    {
        return param.param.name;
    }
};

} // namespace testing_support
