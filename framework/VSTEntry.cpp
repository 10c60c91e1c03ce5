#include "framework/VSTEntry.h"

namespace orlune {

std::mutex& InstanceCreationMutex() {
    static std::mutex mutex;  // created once, even when two threads arrive together
    return mutex;
}

}  // namespace orlune
