#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool AppendToExistingFile(const char* name, const std::string& text) {
    // No O_CREAT: a missing file stays missing. O_APPEND keeps each line whole when several
    // copies of the program log into the same directory. O_NONBLOCK: a FIFO in its place must
    // not hold up the caller; O_NOFOLLOW: a link planted in a shared folder is not followed.
    const int fd = ::open(name, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    bool written = false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    ::close(fd);
    return written;
}

std::tm UtcTime(std::time_t when) {
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    return utc;
}

}  // namespace platform
