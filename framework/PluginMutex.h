#pragma once
// The recursive per-instance lock of a plug-in: host control calls, whole audio blocks,
// parameter changes and state restores all take it, so none of them overlaps another.
// Usable with std::lock_guard / std::unique_lock.
//
// What the plug-in tells its host while the lock is held waits for the lock: Defer queues
// a notice, and the thread whose outermost hold ends delivers the queue, in order, right
// after letting go. A host that takes a lock of its own in its callback while its audio
// thread waits for ours therefore never deadlocks against it. Releasing with nothing
// queued (every audio block: processing queues nothing) costs a count and a test.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace orlune {

// One thing the plug-in tells its host.
struct HostNotice {
    enum class Kind : uint8_t { Automation, BeginEdit, EndEdit, ProgramChange, LatencyChange };
    Kind kind = Kind::Automation;
    int index = 0;        // the parameter, for the three parameter kinds
    double value = 0.0;   // the normalised value, for Automation
};

class PluginMutex {
public:
    using Delivery = std::function<void(const HostNotice&)>;

    void lock() {
        mutex_.lock();
        ++depth_;
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        ++depth_;
        return true;
    }
    void unlock() {
        if (--depth_ > 0 || (count_ == 0 && overflow_.empty())) {
            mutex_.unlock();
            return;
        }
        // The queue is copied out on this thread's stack, so delivering needs no storage of
        // its own and a thread that queues a notice (an audio thread changing the latency,
        // say) never allocates; only more than kRoom notices in one hold spill over.
        std::array<HostNotice, kRoom> due;
        const size_t n = count_;
        std::copy_n(pending_.begin(), n, due.begin());
        count_ = 0;
        std::vector<HostNotice> spilled;
        spilled.swap(overflow_);
        mutex_.unlock();
        if (!deliver_) return;
        for (size_t i = 0; i < n; ++i) deliver_(due[i]);
        for (const HostNotice& notice : spilled) deliver_(notice);
    }

    // Where queued notices go; set once by the owner before anyone else can take the lock.
    void SetDelivery(Delivery deliver) { deliver_ = std::move(deliver); }
    // Queues a notice for delivery after the outermost hold ends. The caller holds the lock.
    void Defer(const HostNotice& notice) {
        if (count_ < kRoom && overflow_.empty()) {
            pending_[count_++] = notice;
        } else {
            overflow_.push_back(notice);
        }
    }

private:
    static constexpr size_t kRoom = 128;

    std::recursive_mutex mutex_;
    int depth_ = 0;  // holds by the owning thread; only it reads or writes this
    std::array<HostNotice, kRoom> pending_{};
    size_t count_ = 0;
    std::vector<HostNotice> overflow_;  // in order after pending_
    Delivery deliver_;
};

using PluginLock = std::lock_guard<PluginMutex>;

}  // namespace orlune
