// A fixture run once for each case of a table: the fixture's set-up and
// tear-down around every case, GetParam() the case.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <class Fixture, class Case>
class CaseTest : public Fixture, public ::testing::WithParamInterface<Case>
{
};

// Names each case of a table by its member `name`, for INSTANTIATE_TEST_SUITE_P.
struct CaseName
{
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &info) const
    {
        return info.param.name;
    }
};
