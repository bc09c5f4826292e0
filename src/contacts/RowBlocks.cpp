/*
 * Pages a long list through a map of blocks keyed by block number. Wanted names one missing block
 * as a Fetch, the caller gets those rows, and Store checks them against the held neighbours before
 * keeping them; At and Find then read only what is held. The generation ties the steps together:
 * Reset, and a Store that finds the list changed, raise it, so answers to earlier fetches are
 * refused.
 */
#include "contacts/RowBlocks.h"

#include <algorithm>
#include <cstdlib>

CRowBlocks::Fetch CRowBlocks::FetchOf(uint32_t block, uint64_t generation)
{
    Fetch fetch;
    fetch.block = block;
    fetch.generation = generation;
    // Block 2 begins at row 1000, so it asks for 502 rows from 999; block 0 has no row before it
    // and asks for 501 from 0.
    const uint32_t first = block * kBlockRows;
    fetch.start = first > 0 ? first - 1 : 0;
    fetch.count = kBlockRows + 1 + (first > 0 ? 1 : 0);
    return fetch;
}

void CRowBlocks::Reset(uint32_t total)
{
    m_blocks.clear();
    m_total = total;
    ++m_generation;
}

void CRowBlocks::SetTotal(uint32_t total)
{
    m_total = total;
    // With a total of 1000 the last block is 1, so blocks from 2 on go. Zero is handled apart
    // because total - 1 would wrap.
    m_blocks.erase(m_blocks.lower_bound(total == 0 ? 0 : BlockOf(total - 1) + 1), m_blocks.end());
}

std::optional<CRowBlocks::Fetch> CRowBlocks::Wanted(uint32_t first, uint32_t last) const
{
    if (m_total == 0)
        return std::nullopt;
    last = std::min(last, m_total - 1);
    first = std::min(first, last);
    const uint32_t from = BlockOf(first);
    const uint32_t to = BlockOf(last);
    const uint32_t lastBlock = BlockOf(m_total - 1);
    std::vector<uint32_t> wanted;
    for (uint32_t block = from; block <= to; ++block)
        wanted.push_back(block);
    // Neighbours come after the blocks in view, so visible gaps are filled first.
    if (to < lastBlock)
        wanted.push_back(to + 1);
    if (from > 0)
        wanted.push_back(from - 1);
    for (uint32_t block : wanted)
        if (m_blocks.find(block) == m_blocks.end())
            return FetchOf(block, m_generation);
    return std::nullopt;
}

std::string CRowBlocks::ClsidOf(const std::string& key)
{
    // Cuts at the first underscore only: "12_A_B" gives "A_B".
    const size_t underscore = key.find('_');
    return underscore == std::string::npos ? key : key.substr(underscore + 1);
}

bool CRowBlocks::Joins(uint32_t block, const Block& taken, bool next) const
{
    // Block 0 has nothing before it, and block - 1 would wrap.
    if (!next && block == 0)
        return true;
    const auto neighbour = m_blocks.find(next ? block + 1 : block - 1);
    if (neighbour == m_blocks.end())
        return true;
    // Store never keeps a block without rows, so front() and back() are valid here. Only the clsid
    // is compared, so a differing number does not break a join.
    const Block& held = neighbour->second;
    if (next) {
        return !taken.after.empty() && ClsidOf(taken.after) == ClsidOf(held.order.front()->first) &&
               ClsidOf(held.before) == ClsidOf(taken.order.back()->first);
    }
    return ClsidOf(taken.before) == ClsidOf(held.order.back()->first) &&
           (held.after.empty() || ClsidOf(held.after) == ClsidOf(taken.order.front()->first));
}

CRowBlocks::Outcome CRowBlocks::Store(const Fetch& fetch, const RowTextMap& rows)
{
    if (fetch.generation != m_generation)
        return Outcome::Stale;
    const uint32_t first = fetch.block * kBlockRows;
    const size_t skip = fetch.start < first ? 1 : 0;
    // The answer's rows: the one before the block (when asked for), the block's, the one after.
    auto row = rows.begin();
    Block kept;
    if (skip && row != rows.end())
        kept.before = (row++)->first;
    for (size_t place = 0; place < kBlockRows && row != rows.end(); ++place, ++row)
        kept.order.push_back(&*kept.rows.insert(kept.rows.end(), *row));
    if (row != rows.end())
        kept.after = row->first;
    if (kept.order.empty()) {
        // The list now ends before this block: what is held was counted in a longer one.
        m_blocks.clear();
        // For block 2, no rows at all cap the total at 999, and the row before alone caps it at
        // 1000.
        m_total = std::min<uint32_t>(m_total, kept.before.empty() ? fetch.start : first);
        ++m_generation;
        return Outcome::Moved;
    }

    // Both sides must be checked before the clear below removes the neighbours.
    const bool joins = Joins(fetch.block, kept, false) && Joins(fetch.block, kept, true);
    const uint32_t ownEnd = first + static_cast<uint32_t>(kept.order.size());
    Outcome outcome = Outcome::Taken;
    if (!joins) {
        m_blocks.clear();
        ++m_generation;
        outcome = Outcome::Moved;
    }
    // Block 1 with 120 rows and none after ends the list at 620.
    if (kept.after.empty())
        SetTotal(ownEnd);
    else if (m_total <= ownEnd)
        m_total = ownEnd + 1;
    // The rows stay where they are (the map's nodes) when the block moves into place.
    m_blocks[fetch.block] = std::move(kept);
    return outcome;
}

void CRowBlocks::DropFar(uint32_t first, uint32_t last)
{
    if (m_blocks.size() <= kHeldBlocks)
        return;
    const int64_t middle = (static_cast<int64_t>(BlockOf(first)) + BlockOf(last)) / 2;
    std::vector<std::pair<int64_t, uint32_t>> byDistance;
    for (const auto& entry : m_blocks)
        byDistance.emplace_back(std::llabs(static_cast<int64_t>(entry.first) - middle), entry.first);
    // At equal distance the lower block number sorts first and is kept.
    std::sort(byDistance.begin(), byDistance.end());
    for (size_t i = kHeldBlocks; i < byDistance.size(); ++i)
        m_blocks.erase(byDistance[i].second);
}

const CRowBlocks::Row* CRowBlocks::At(uint32_t index) const
{
    const auto block = m_blocks.find(BlockOf(index));
    if (block == m_blocks.end())
        return nullptr;
    const size_t place = index - block->first * kBlockRows;
    return place < block->second.order.size() ? block->second.order[place] : nullptr;
}

bool CRowBlocks::Find(const std::string& clsid, uint32_t& index) const
{
    // Scans the held rows one by one; index is untouched when nothing matches.
    for (const auto& entry : m_blocks)
        for (size_t place = 0; place < entry.second.order.size(); ++place)
            if (ClsidOf(entry.second.order[place]->first) == clsid) {
                index = entry.first * kBlockRows + static_cast<uint32_t>(place);
                return true;
            }
    return false;
}
