#pragma once
// The recursive per-instance lock of a plug-in: host control calls, whole audio blocks,
// parameter changes and state restores all take it, so none of them overlaps another.
// Usable with std::lock_guard / std::unique_lock.

#include <mutex>

namespace orlune {

class PluginMutex {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

using PluginLock = std::lock_guard<PluginMutex>;

}  // namespace orlune
