// A fixture run once for each case of a table: the fixture's set-up and
// tear-down around every case, GetParam() the case.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <class Fixture, class Case>
class CaseTest : public Fixture, public ::testing::WithParamInterface<Case>
{
public:
    // Names each case by its member `name`, for INSTANTIATE_TEST_SUITE_P.
    static std::string CaseName(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }
};
