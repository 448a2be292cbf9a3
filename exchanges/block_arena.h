#pragma once
// Memory for packed exchanges, handed out in the order entries are made, from
// chunks of a fixed size. The ring lets entries go in the same order, so a
// chunk empties as a whole and is filled again from its start. With malloc,
// each new entry took the block of the one that just left the ring, cold and
// somewhere else each time, and every free paid for bins and neighbours: on
// the callback server that cost about as much as everything else recording
// does together.
#include <cstddef>

namespace facedesk {

// Any thread. Blocks are aligned as malloc's are; arenaRelease may be called
// on any thread, also after the allocating one has ended.
void* arenaAllocate(std::size_t bytes);
void arenaRelease(void* block) noexcept;

// Chunks taken from the system and not yet given back (spares included).
std::size_t arenaChunks();

// For std::allocate_shared.
template <typename T>
struct ArenaAllocator {
    using value_type = T;
    ArenaAllocator() = default;
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(arenaAllocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { arenaRelease(p); }
    template <typename U>
    bool operator==(const ArenaAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace facedesk
