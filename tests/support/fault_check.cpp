/*
 * Turns the hit count of a platform::ScopedFault into test outcomes: FaultFired as an assertion
 * result, and ExpectedFault as a scope guard that reports a point that never fired at the caller's
 * file and line.
 */
#include "support/fault_check.h"

namespace testsupport {

::testing::AssertionResult FaultFired(const platform::ScopedFault& fault, int atLeast) {
    const int fired = fault.Fired();
    if (fired >= atLeast) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the fault point fired " << fired << " time(s), expected at least " << atLeast;
}

// fault_ is declared before point_, so it is built from point before point is moved.
ExpectedFault::ExpectedFault(const char* file, int line, std::string point, int count, int skip)
    : fault_(point, count, skip), point_(std::move(point)), file_(file), line_(line) {}

ExpectedFault::~ExpectedFault() {
    if (fault_.Fired() == 0) {
        ADD_FAILURE_AT(file_, line_)
            << "fault point \"" << point_ << "\" was armed but never fired";
    }
}

}  // namespace testsupport
