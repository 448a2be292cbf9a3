// The arena packed entries live in: blocks never overlap, survive the thread
// that made them, and chunks come back once their blocks are gone.
#include "exchanges/block_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace facedesk {
namespace {

struct Block {
    unsigned char* data;
    std::size_t size;
    unsigned char fill;
};

Block make(std::size_t size, unsigned char fill) {
    auto* data = static_cast<unsigned char*>(arenaAllocate(size));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % alignof(std::max_align_t), 0u);
    std::memset(data, fill, size);
    return {data, size, fill};
}

bool intact(const Block& b) {
    return std::all_of(b.data, b.data + b.size, [&](unsigned char c) { return c == b.fill; });
}

// Chunks a quiet arena may still hold: the spares it keeps for reuse.
constexpr std::size_t kIdleSlack = 16;

TEST(BlockArena, ThreadsShareARingAndChunksComeBack) {
    const std::size_t before = arenaChunks();
    std::mutex mutex;
    std::deque<Block> ring;  // as the exchange log keeps entries: oldest out first
    std::size_t damaged = 0;
    std::size_t mostChunks = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                // Mostly entry-sized, now and then one too big for a chunk.
                const std::size_t size = i % 997 == 0 ? 20000 : 1 + (i * 37 + t * 11) % 1500;
                Block b = make(size, static_cast<unsigned char>(i * 4 + t));
                Block leaving{};
                {
                    std::lock_guard lock(mutex);
                    ring.push_back(b);
                    if (ring.size() > 500) {
                        leaving = ring.front();
                        ring.pop_front();
                    }
                    mostChunks = std::max(mostChunks, arenaChunks());
                }
                // Let go on whichever thread, as the ring does.
                if (leaving.data != nullptr) {
                    if (!intact(leaving)) ++damaged;
                    arenaRelease(leaving.data);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const Block& b : ring) {
        if (!intact(b)) ++damaged;
        arenaRelease(b.data);
    }
    EXPECT_EQ(damaged, 0u);
    // 500 blocks of under 1.5 KB fill a dozen chunks; a leak would need
    // hundreds of them.
    EXPECT_LT(mostChunks, before + 64);
    EXPECT_LE(arenaChunks(), before + kIdleSlack);
}

TEST(BlockArena, BlocksOutliveTheThreadThatMadeThem) {
    const std::size_t before = arenaChunks();
    std::vector<Block> kept;
    std::thread([&] {
        for (int i = 0; i < 300; ++i) kept.push_back(make(700, static_cast<unsigned char>(i)));
        kept.push_back(make(100000, 0xAB));
    }).join();
    for (const Block& b : kept) {
        EXPECT_TRUE(intact(b));
        arenaRelease(b.data);
    }
    EXPECT_LE(arenaChunks(), before + kIdleSlack);
}

}  // namespace
}  // namespace facedesk
