#pragma once
// Counts of this process's open descriptors and threads, to show that a
// subsystem leaves none behind.
#include <cstddef>

namespace facedesk::test {

std::size_t openDescriptors();
std::size_t runningThreads();

}  // namespace facedesk::test
