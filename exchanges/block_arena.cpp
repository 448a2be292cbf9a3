#include "exchanges/block_arena.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace facedesk {

namespace {

// About a hundred callback entries per chunk: small enough that an entry
// somebody keeps long after the ring let it go pins little memory.
constexpr std::size_t kChunkBytes = 64 * 1024;
// Larger blocks come from malloc: they are rare, and would waste a chunk.
constexpr std::size_t kLargestInChunk = kChunkBytes / 8;
// Each block starts with the chunk it belongs to (null: from malloc), in a
// prefix that keeps the block aligned as malloc's are.
constexpr std::size_t kPrefix = alignof(std::max_align_t);
// Empty chunks kept for reuse; more go back to the system.
constexpr std::size_t kSpareChunks = 16;

struct alignas(std::max_align_t) Chunk {
    // One for each live block, one while a thread still fills it.
    std::atomic<std::size_t> refs{1};
    std::size_t used = sizeof(Chunk);
};

struct Pool {
    std::mutex mutex;
    std::vector<Chunk*> spare;
    std::atomic<std::size_t> chunks{0};
};

// Never destroyed: blocks may be let go by static destructors that run after
// this file's would have.
Pool& pool() {
    static Pool* const p = new Pool;
    return *p;
}

Chunk* newChunk() {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        if (!p.spare.empty()) {
            Chunk* c = p.spare.back();
            p.spare.pop_back();
            return new (c) Chunk;
        }
    }
    void* memory = std::aligned_alloc(alignof(Chunk), kChunkBytes);
    if (memory == nullptr) throw std::bad_alloc();
    p.chunks.fetch_add(1, std::memory_order_relaxed);
    return new (memory) Chunk;
}

void unref(Chunk* c) noexcept {
    if (c->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    c->~Chunk();
    Pool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        if (p.spare.size() < kSpareChunks) {
            try {
                p.spare.push_back(c);
                return;
            } catch (...) {
            }
        }
    }
    p.chunks.fetch_sub(1, std::memory_order_relaxed);
    std::free(c);
}

// The chunk this thread fills; let go when the thread ends.
struct Current {
    Chunk* chunk = nullptr;
    ~Current() {
        if (chunk != nullptr) unref(chunk);
    }
};
thread_local Current current;

std::size_t roundUp(std::size_t n) {
    return (n + kPrefix - 1) / kPrefix * kPrefix;
}

}  // namespace

void* arenaAllocate(std::size_t bytes) {
    Chunk* chunk = nullptr;
    char* block = nullptr;
    if (bytes > kLargestInChunk) {
        block = static_cast<char*>(std::malloc(kPrefix + bytes));
        if (block == nullptr) throw std::bad_alloc();
    } else {
        const std::size_t need = kPrefix + roundUp(bytes);
        Chunk*& c = current.chunk;
        if (c == nullptr || c->used + need > kChunkBytes) {
            Chunk* fresh = newChunk();
            if (c != nullptr) unref(c);
            c = fresh;
        }
        chunk = c;
        block = reinterpret_cast<char*>(c) + c->used;
        c->used += need;
        c->refs.fetch_add(1, std::memory_order_relaxed);
    }
    std::memcpy(block, &chunk, sizeof chunk);
    return block + kPrefix;
}

void arenaRelease(void* p) noexcept {
    if (p == nullptr) return;
    char* block = static_cast<char*>(p) - kPrefix;
    Chunk* chunk;
    std::memcpy(&chunk, block, sizeof chunk);
    if (chunk == nullptr) {
        std::free(block);
    } else {
        unref(chunk);
    }
}

std::size_t arenaChunks() {
    return pool().chunks.load(std::memory_order_relaxed);
}

}  // namespace facedesk
