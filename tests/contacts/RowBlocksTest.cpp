#include "contacts/RowBlocks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRows = CRowBlocks::kBlockRows;

// The list as the endpoint holds it: contact names in order.
std::vector<std::string> List(uint32_t count, const std::string& prefix = "c")
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

// What a fetch brings from the list: its rows keyed as the table keys an answer's rows.
RowTextMap Answer(const std::vector<std::string>& list, const CRowBlocks::Fetch& fetch)
{
    RowTextMap rows;
    for (uint32_t i = fetch.start; i < list.size() && i < fetch.start + fetch.count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%08u", i - fetch.start + 1);
        rows[std::string(number) + "_" + list[i]] = list[i] + "$";
    }
    return rows;
}

CRowBlocks::Outcome Fetch(CRowBlocks& blocks, const std::vector<std::string>& list, uint32_t block)
{
    const CRowBlocks::Fetch fetch = CRowBlocks::FetchOf(block, blocks.Generation());
    return blocks.Store(fetch, Answer(list, fetch));
}

std::string ClsidAt(const CRowBlocks& blocks, uint32_t index)
{
    const CRowBlocks::Row* row = blocks.At(index);
    return row ? row->first.substr(row->first.find('_') + 1) : "-";
}

} // namespace

// The view's blocks are asked for first, then the one after and the one before; a block comes
// with the row on either side of it.
TEST(RowBlocks, TheViewsBlocksComeFirstWithTheRowsBesideThem)
{
    CRowBlocks blocks;
    blocks.Reset(2200);
    const auto wanted = [&](uint32_t first, uint32_t last) {
        const auto fetch = blocks.Wanted(first, last);
        return fetch ? std::to_string(fetch->block) + " " + std::to_string(fetch->start) + "+" +
                           std::to_string(fetch->count)
                     : std::string("none");
    };
    EXPECT_EQ(wanted(0, 20), "0 0+501");
    const std::vector<std::string> list = List(2200);
    ASSERT_EQ(Fetch(blocks, list, 0), CRowBlocks::Outcome::Taken);
    EXPECT_EQ(wanted(0, 20), "1 499+502") << "the block after the view";
    EXPECT_EQ(wanted(990, 1010), "1 499+502");
    ASSERT_EQ(Fetch(blocks, list, 1), CRowBlocks::Outcome::Taken);
    ASSERT_EQ(Fetch(blocks, list, 2), CRowBlocks::Outcome::Taken);
    EXPECT_EQ(wanted(990, 1010), "3 1499+502");
    EXPECT_EQ(wanted(2190, 2199), "4 1999+502");
    ASSERT_EQ(Fetch(blocks, list, 4), CRowBlocks::Outcome::Taken);
    EXPECT_EQ(wanted(2190, 2199), "3 1499+502") << "the block before the view";
    EXPECT_EQ(ClsidAt(blocks, 499) + ClsidAt(blocks, 500) + ClsidAt(blocks, 2199) + ClsidAt(blocks, 1600),
              "c499c500c2199-");
}

// A block that does not join a held neighbour (the list changed between their fetches) is the
// only one kept; a block that comes short ends the list, one with a row after it lengthens it;
// a fetch made before the last change is not taken.
TEST(RowBlocks, BlocksThatNoLongerJoinAreDropped)
{
    struct Case {
        const char* name;
        std::vector<std::string> later;  // the list when block 1 is fetched
        CRowBlocks::Outcome outcome;
        uint32_t total;
        size_t held;
    };
    std::vector<std::string> deleted = List(1200);
    deleted.erase(deleted.begin() + 10);
    std::vector<std::string> inserted = List(1200);
    inserted.insert(inserted.begin() + 10, "new");
    std::vector<std::string> insideBlock1 = List(1200);
    insideBlock1.insert(insideBlock1.begin() + 700, "new");
    std::vector<std::string> appended = List(1200);
    appended.push_back("new");
    const Case cases[] = {
        {"unchanged", List(1200), CRowBlocks::Outcome::Taken, 1200, 2},
        // A block with a row after it tells only that the list goes on: the total stays.
        {"a row deleted in block 0", deleted, CRowBlocks::Outcome::Moved, 1200, 1},
        {"a row inserted in block 0", inserted, CRowBlocks::Outcome::Moved, 1200, 1},
        {"a row inserted in block 1 only", insideBlock1, CRowBlocks::Outcome::Taken, 1200, 2},
        {"a row appended", appended, CRowBlocks::Outcome::Taken, 1200, 2},
        {"cut short inside block 1", List(800), CRowBlocks::Outcome::Taken, 800, 2},
        {"ending right before block 1", List(500), CRowBlocks::Outcome::Moved, 500, 0},
        {"cut short before block 1", List(400), CRowBlocks::Outcome::Moved, 499, 0},
        {"renamed", List(1200, "d"), CRowBlocks::Outcome::Moved, 1200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRowBlocks blocks;
        blocks.Reset(1200);
        ASSERT_EQ(Fetch(blocks, List(1200), 0), CRowBlocks::Outcome::Taken);
        const CRowBlocks::Fetch fetch = CRowBlocks::FetchOf(1, blocks.Generation());
        EXPECT_EQ(blocks.Store(fetch, Answer(c.later, fetch)), c.outcome);
        EXPECT_EQ(blocks.Total(), c.total);
        EXPECT_EQ(blocks.HeldBlocks(), c.held);
        EXPECT_EQ(blocks.Store(fetch, Answer(c.later, fetch)),
                  c.outcome == CRowBlocks::Outcome::Moved ? CRowBlocks::Outcome::Stale : c.outcome)
            << "fetched before the change was seen";
    }
}

// Only the blocks nearest the view stay held; the others are fetched again when needed.
TEST(RowBlocks, OnlyTheBlocksNearTheViewAreHeld)
{
    CRowBlocks blocks;
    const std::vector<std::string> list = List(20 * kRows);
    blocks.Reset(static_cast<uint32_t>(list.size()));
    for (uint32_t block = 0; block < 10; ++block)
        ASSERT_EQ(Fetch(blocks, list, block), CRowBlocks::Outcome::Taken);
    blocks.DropFar(7 * kRows, 7 * kRows + 30);
    EXPECT_EQ(blocks.HeldBlocks(), CRowBlocks::kHeldBlocks);
    EXPECT_EQ(ClsidAt(blocks, 0), "-");
    EXPECT_EQ(ClsidAt(blocks, 7 * kRows), "c3500");
    uint32_t index = 0;
    ASSERT_TRUE(blocks.Find("c4321", index));
    EXPECT_EQ(index, 4321u);
    EXPECT_FALSE(blocks.Find("c12", index));
}
