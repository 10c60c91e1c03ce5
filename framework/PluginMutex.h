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

    // The queue keeps room for more notices than one hold raises, and a delivering thread
    // copies them out onto its own stack (4 KB), so the queue never gives up its storage: a
    // thread that tells the host something (an audio thread changing the latency, say) does
    // not allocate, even while another thread is delivering.
    PluginMutex() { pending_.reserve(kRoom); }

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
        if (--depth_ > 0 || pending_.empty()) {
            mutex_.unlock();
            return;
        }
        std::array<HostNotice, kRoom> due;
        const size_t n = std::min(pending_.size(), due.size());
        std::copy_n(pending_.begin(), n, due.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        const bool more = !pending_.empty();
        mutex_.unlock();
        if (deliver_) {
            for (size_t i = 0; i < n; ++i) deliver_(due[i]);
        }
        if (more) {  // more than the room: the rest, by the same rule
            lock();
            unlock();
        }
    }

    // Where queued notices go; set once by the owner before anyone else can take the lock.
    void SetDelivery(Delivery deliver) { deliver_ = std::move(deliver); }
    // Queues a notice for delivery after the outermost hold ends. The caller holds the lock.
    void Defer(const HostNotice& notice) { pending_.push_back(notice); }

private:
    static constexpr size_t kRoom = 256;

    std::recursive_mutex mutex_;
    int depth_ = 0;  // holds by the owning thread; only it reads or writes this
    std::vector<HostNotice> pending_;
    Delivery deliver_;
};

using PluginLock = std::lock_guard<PluginMutex>;

}  // namespace orlune
