#pragma once

#include "remotedb/CCurl_Web_Interface.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The rows of "All": a list of Total() rows of which only blocks of kBlockRows rows near the view
// are held. Each block is fetched with the row before it and the row after it, so that a block
// which no longer joins a held neighbour (rows were inserted or deleted elsewhere since that
// neighbour was fetched) is seen. The other blocks are then dropped and fetched again, so what is
// drawn never shows a row twice or skips one at a block's edge.
class CRowBlocks {
public:
    using Row = RowTextMap::value_type;  // key "<number>_<clsid>", the row text
    static constexpr uint32_t kBlockRows = 500;
    // The view's blocks and those beside it are held; the farthest beyond this are dropped.
    static constexpr size_t kHeldBlocks = 6;

    // What one fetch asks for: a block's rows from start (the row before the block, when there is
    // one) and how many (the block, the row before and the row after).
    struct Fetch {
        uint32_t block = 0;
        uint32_t start = 0;
        uint32_t count = 0;
        uint64_t generation = 0;
    };
    static Fetch FetchOf(uint32_t block, uint64_t generation = 0);
    static uint32_t BlockOf(uint32_t row) { return row / kBlockRows; }

    // Forgets every block; the list is total rows long, none of them known.
    void Reset(uint32_t total);
    uint32_t Total() const { return m_total; }
    // A count of the list: blocks past its end are dropped.
    void SetTotal(uint32_t total);
    // Raised by Reset and whenever the held rows are found out of date: a fetch made before is
    // not taken.
    uint64_t Generation() const { return m_generation; }

    // The first block that the rows first…last in view need and is not held, then the block after
    // them and the block before; none when all of them are held.
    std::optional<Fetch> Wanted(uint32_t first, uint32_t last) const;

    enum class Outcome {
        Stale,   // the fetch was made before the last change: nothing taken
        Taken,   // the block joins its held neighbours
        Moved,   // the list changed since a held neighbour was fetched: only this block is held now
    };
    // Takes the rows a fetch brought, in list order (keys sort as the answer's order). A block
    // shorter than asked for ends the list there; one with a row after it makes the list at least
    // that long.
    Outcome Store(const Fetch& fetch, const RowTextMap& rows);
    // Keeps the kHeldBlocks blocks nearest the view.
    void DropFar(uint32_t first, uint32_t last);

    // The row at a place of the list; null when its block is not held.
    const Row* At(uint32_t index) const;
    // The place of the held row of the contact; false when no held block has it.
    bool Find(const std::string& clsid, uint32_t& index) const;
    size_t HeldBlocks() const { return m_blocks.size(); }

private:
    struct Block {
        RowTextMap rows;
        std::vector<const Row*> order;  // the block's own rows, by place
        std::string before;             // the key of the row before the block (empty: none)
        std::string after;              // the key of the row after it (empty: none came)
    };
    static std::string ClsidOf(const std::string& key);
    // Whether block and the held block next to it (on the side given) agree on their common edge.
    bool Joins(uint32_t block, const Block& taken, bool next) const;

    std::map<uint32_t, Block> m_blocks;
    uint32_t m_total = 0;
    uint64_t m_generation = 1;
};
