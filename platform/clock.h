// Time of the emulated machine. Every wait, tick count and clock reading of
// the suite goes through here, so tests can install a virtual clock and run
// long waits in no real time.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/win32.h"

namespace win {

void Sleep(DWORD milliseconds);
/// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();

}  // namespace win

namespace platform {

/// The clock seam. The real clock sleeps; a virtual one advances.
class Clock {
public:
    virtual ~Clock() = default;
    virtual void SleepMs(std::uint32_t milliseconds) = 0;
    /// Monotonic milliseconds.
    virtual std::uint64_t NowMs() = 0;
    /// Wall-clock seconds (time()).
    virtual std::time_t Seconds() = 0;
};

/// A clock that starts at a fixed time and moves only when slept on or
/// advanced. Not thread-safe; for single-threaded tests.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(std::uint64_t startMs = 1'000'000, std::time_t startSeconds = 1'100'000'000);
    void SleepMs(std::uint32_t milliseconds) override;
    std::uint64_t NowMs() override;
    std::time_t Seconds() override;
    void Advance(std::uint64_t milliseconds);
    /// Total milliseconds slept through SleepMs.
    std::uint64_t SleptMs() const { return slept_; }

private:
    std::uint64_t now_;
    std::time_t startSeconds_;
    std::uint64_t startMs_;
    std::uint64_t slept_ = 0;
};

/// The clock in use (the real one unless a test installed another).
Clock& CurrentClock();

/// Installs clock for the whole process while the scope lives.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace platform
