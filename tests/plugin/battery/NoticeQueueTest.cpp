// The plug-in's lock queues what the plug-in tells its host and delivers it after the lock
// is released. A thread that tells the host something while another thread is still
// delivering (an audio thread changing the latency while the editor's change goes out)
// must not allocate.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "AllocationCounter.h"
#include "framework/PluginMutex.h"

using namespace orlune;
using namespace orlune::testing;

TEST(NoticeQueue, TellingWhileAnotherThreadDeliversAllocatesNothing) {
    PluginMutex mutex;
    std::atomic<bool> delivering{false}, release{false};
    std::atomic<int> delivered{0};
    mutex.SetDelivery([&](const HostNotice&) {
        if (delivered++ > 0) return;
        delivering = true;  // the first delivery waits until the other thread is done
        while (!release) std::this_thread::yield();
    });
    std::thread first([&] {
        std::lock_guard<PluginMutex> hold(mutex);
        mutex.Defer({HostNotice::Kind::LatencyChange});
    });
    while (!delivering) std::this_thread::yield();
    AllocationCounter::Take();
    {
        CountAllocations counting;
        for (int i = 0; i < 3; ++i) {
            std::lock_guard<PluginMutex> hold(mutex);
            mutex.Defer({HostNotice::Kind::Automation, i, 0.5});
        }
    }
    EXPECT_EQ(AllocationCounter::Take(), 0);
    release = true;
    first.join();
    EXPECT_EQ(delivered, 4);
}
