/*
 * Routes Win32 Sleep and GetTickCount to a process-wide clock pointer that starts at a
 * steady_clock-based real clock. ScopedClock swaps in another clock and restores the previous one
 * when destroyed, so nested scopes must end in reverse order. VirtualClock keeps its own
 * millisecond counter, which only SleepMs and Advance move.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

class RealClock final : public Clock {
  public:
    void SleepMs(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    std::uint64_t NowMs() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    std::time_t Seconds() override { return std::time(nullptr); }
};

RealClock realClock;
std::atomic<Clock*> currentClock{&realClock};

}  // namespace

VirtualClock::VirtualClock(std::uint64_t startMs, std::time_t startSeconds)
    : now_(startMs), startSeconds_(startSeconds), startMs_(startMs) {}

void VirtualClock::SleepMs(std::uint32_t milliseconds) {
    now_ += milliseconds;
    slept_ += milliseconds;
}

std::uint64_t VirtualClock::NowMs() {
    return now_;
}

std::time_t VirtualClock::Seconds() {
    // Whole elapsed seconds are added to the start value: with startMs 1,000,000 and now_ at
    // 1,002,500, the result is startSeconds + 2.
    return startSeconds_ + static_cast<std::time_t>((now_ - startMs_) / 1000);
}

void VirtualClock::Advance(std::uint64_t milliseconds) {
    // Moves time forward without adding to the slept total.
    now_ += milliseconds;
}

Clock& CurrentClock() {
    return *currentClock.load(std::memory_order_acquire);
}

ScopedClock::ScopedClock(Clock& clock)
    : previous_(currentClock.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() {
    currentClock.store(previous_, std::memory_order_release);
}

}  // namespace platform

namespace win {

void Sleep(DWORD milliseconds) {
    platform::CurrentClock().SleepMs(milliseconds);
}

DWORD GetTickCount() {
    // Keeps only the low 32 bits of the millisecond count, so the value wraps.
    return static_cast<DWORD>(platform::CurrentClock().NowMs());
}

}  // namespace win
