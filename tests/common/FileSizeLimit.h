#pragma once
// Lowers this process's file size limit (the soft one) while it lives, so that a command
// started meanwhile inherits it: that command's writes past `bytes` fail as on a full
// disk. This process must write no file meanwhile.

#include <sys/resource.h>

namespace orlune::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

}  // namespace orlune::test
