// Fault points. Code of the platform layer asks FaultHit("name") at the
// places where the real system can fail; a test arms a point with
// ScopedFault and checks afterwards that it fired.
//
// Points of the platform layer:
//   "registry.open"   opening the registry database fails (ERROR_CANTOPEN)
//   "registry.write"  a registry write fails (ERROR_CANTWRITE)
//   "registry.busy"   the store answers busy beyond the wait (ERROR_BUSY)
//   "device.open"     CreateFile fails (ERROR_FILE_NOT_FOUND)
//   "device.ioctl"    DeviceIoControl fails (ERROR_GEN_FAILURE)
#pragma once

#include <string>

namespace platform {

/// True when point is armed and this hit is one it should fail.
bool FaultHit(const char* point);

/// Arms point for this process while the scope lives: hits number skip+1 to
/// skip+count fail (count < 0: every hit from skip+1 on).
class ScopedFault {
public:
    explicit ScopedFault(std::string point, int count = 1, int skip = 0);
    ~ScopedFault();
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
    /// How many hits it made fail so far.
    int Fired() const;

private:
    std::string point_;
};

}  // namespace platform
