/*
 * Keeps a process-wide table of armed fault points keyed by name, guarded by faultMutex.
 * ScopedFault enters its point, FaultHit counts hits and decides which fail, and Fired reads the
 * count back. armedCount lets FaultHit skip the lock while nothing is armed.
 */
#include "platform/fault.h"

#include <atomic>
#include <map>
#include <mutex>

namespace platform {
namespace {

struct Armed {
    int count;
    int skip;
    int hits = 0;
    int fired = 0;
};

std::mutex faultMutex;
std::map<std::string, Armed, std::less<>> armedPoints;
// Fast path: nothing armed, no lock taken.
std::atomic<int> armedCount{0};

}  // namespace

bool FaultHit(const char* point) {
    if (armedCount.load(std::memory_order_acquire) == 0 || point == nullptr) return false;
    std::lock_guard lock(faultMutex);
    auto it = armedPoints.find(std::string_view(point));
    if (it == armedPoints.end()) return false;
    Armed& a = it->second;
    ++a.hits;
    // With skip 2 and count 1, hits 1 and 2 pass, hit 3 fails, and hit 4 onward pass again.
    if (a.hits <= a.skip) return false;
    if (a.count >= 0 && a.hits > a.skip + a.count) return false;
    ++a.fired;
    return true;
}

ScopedFault::ScopedFault(std::string point, int count, int skip) : point_(std::move(point)) {
    std::lock_guard lock(faultMutex);
    // Re-arming a point resets its counters without raising armedCount. The first scope of that
    // name to end removes it.
    auto [it, inserted] = armedPoints.insert_or_assign(point_, Armed{count, skip});
    (void)it;
    if (inserted) armedCount.fetch_add(1, std::memory_order_release);
}

ScopedFault::~ScopedFault() {
    std::lock_guard lock(faultMutex);
    if (armedPoints.erase(point_) > 0) armedCount.fetch_sub(1, std::memory_order_release);
}

int ScopedFault::Fired() const {
    std::lock_guard lock(faultMutex);
    auto it = armedPoints.find(point_);
    return it == armedPoints.end() ? 0 : it->second.fired;
}

}  // namespace platform
