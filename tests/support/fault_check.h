// Fault points that prove they fired.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fault.h"

namespace testsupport {

/// Success when fault made at least atLeast hits fail.
::testing::AssertionResult FaultFired(const platform::ScopedFault& fault, int atLeast = 1);

/// Arms a fault point for its scope and records a test failure at the
/// caller's line when the scope ends without the point having fired.
/// Declare it with EXPECT_FAULT_FIRES.
class ExpectedFault {
  public:
    ExpectedFault(const char* file, int line, std::string point, int count = 1, int skip = 0);
    ~ExpectedFault();
    ExpectedFault(const ExpectedFault&) = delete;
    ExpectedFault& operator=(const ExpectedFault&) = delete;
    int Fired() const { return fault_.Fired(); }

  private:
    platform::ScopedFault fault_;
    std::string point_;
    const char* file_;
    int line_;
};

}  // namespace testsupport

/// EXPECT_FAULT_FIRES(var, "registry.write"[, count[, skip]]): arms the point
/// until var goes out of scope, and fails the test if it never fired.
#define EXPECT_FAULT_FIRES(var, ...) \
    ::testsupport::ExpectedFault var(__FILE__, __LINE__, __VA_ARGS__)
