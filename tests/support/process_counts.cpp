#include "tests/support/process_counts.h"

#include <dirent.h>

namespace facedesk::test {

namespace {
std::size_t entriesIn(const char* dir) {
    std::size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') ++n;
        }
        closedir(d);
    }
    return n;
}
}  // namespace

// The directory listing itself holds one descriptor while it runs, the same
// one every time, so before/after comparisons are unaffected.
std::size_t openDescriptors() {
    return entriesIn("/proc/self/fd");
}
std::size_t runningThreads() {
    return entriesIn("/proc/self/task");
}

}  // namespace facedesk::test
