/*
 * Packs scroll-back lines into large memory blocks and finds them again by index. append() writes
 * a header, the runs and the characters behind one another, and line() hands out pointers into
 * that same memory, so a Line is valid only until its line is dropped or the history cleared.
 * Blocks and lines leave at the front while others arrive at the back, so a Ref names its block by
 * a running sequence number and clusters are keyed by a running serial. Dropping lines frees whole
 * blocks, one of which is kept as a spare for append().
 */
#include "app/platform/terminal/TerminalHistory.h"

#include <cstring>

namespace kavrit::platform {

namespace {

// Rounds up to a multiple of 8, so that the header of the next line starts aligned: 13 becomes 16,
// and 16 stays 16.
constexpr size_t align8(size_t n)
{
    return (n + 7) & ~size_t(7);
}

} // namespace

TerminalHistory::Header *TerminalHistory::header(const Ref &ref) const
{
    const Block &block = blockOf(ref.block);
    return reinterpret_cast<Header *>(block.data.get() + ref.offset);
}

TerminalHistory::Line TerminalHistory::line(int index) const
{
    Line out;
    if (index < 0 || index >= size())
        return out;
    const Header *h = header(m_lines[size_t(index)]);
    const auto *bytes = reinterpret_cast<const std::byte *>(h);
    out.runs = reinterpret_cast<const Run *>(bytes + sizeof(Header));
    out.chars = reinterpret_cast<const char32_t *>(bytes + sizeof(Header) + h->runCount * sizeof(Run));
    out.runCount = int(h->runCount);
    out.charCount = int(h->charCount);
    out.fill = h->fill;
    out.wrapped = h->flags & kWrapped;
    return out;
}

const std::vector<std::u32string> &TerminalHistory::clusters(int index) const
{
    static const std::vector<std::u32string> none;
    if (index < 0 || index >= size())
        return none;
    if (!m_lines[size_t(index)].hasClusters)
        return none;
    // A line's serial stays the same while older lines are dropped; with a first serial of 100,
    // index 3 is serial 103.
    const auto it = m_clusters.find(m_firstSerial + index);
    return it == m_clusters.end() ? none : it->second;
}

void TerminalHistory::setWrapped(int index, bool wrapped)
{
    if (index < 0 || index >= size())
        return;
    Header *h = header(m_lines[size_t(index)]);
    h->flags = wrapped ? (h->flags | kWrapped) : (h->flags & ~kWrapped);
}

void TerminalHistory::append(const char32_t *chars, int charCount, const Run *runs, int runCount,
                             PackedAttributes fill, bool wrapped, std::vector<std::u32string> clusters)
{
    const size_t bytes = align8(sizeof(Header) + size_t(runCount) * sizeof(Run) + size_t(charCount) * sizeof(char32_t));
    // A line is never split over two blocks. One larger than kBlockSize gets a block of just its
    // size, and the rest of the previous block stays unused.
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < bytes) {
        Block block;
        if (m_spare.data && m_spare.capacity >= bytes) {
            block = std::move(m_spare);
            block.used = 0;
        } else {
            block.capacity = std::max(kBlockSize, bytes);
            block.data = std::make_unique<std::byte[]>(block.capacity);
        }
        m_blocks.push_back(std::move(block));
    }
    Block &block = m_blocks.back();
    const Ref ref{m_firstBlock + qint64(m_blocks.size()) - 1, quint32(block.used), !clusters.empty()};
    std::byte *p = block.data.get() + block.used;
    block.used += bytes;
    // The block was last written a whole scroll-back ago: fetch ahead of the writes.
    if (block.used + 512 <= block.capacity)
        __builtin_prefetch(p + 512, 1);

    Header h{quint32(charCount), quint32(runCount), fill, wrapped ? kWrapped : 0, 0};
    if (!clusters.empty()) {
        h.flags |= kHasClusters;
        // size() does not count the new line yet, so this is the serial it gets from the push_back
        // below.
        m_clusters[m_firstSerial + size()] = std::move(clusters);
    }
    std::memcpy(p, &h, sizeof(Header));
    if (runCount > 0)
        std::memcpy(p + sizeof(Header), runs, size_t(runCount) * sizeof(Run));
    if (charCount > 0)
        std::memcpy(p + sizeof(Header) + size_t(runCount) * sizeof(Run), chars, size_t(charCount) * sizeof(char32_t));
    m_lines.push_back(ref);
}

void TerminalHistory::dropOldest(int count)
{
    for (int i = 0; i < count && !m_lines.empty(); ++i) {
        if (m_lines.front().hasClusters)
            m_clusters.erase(m_firstSerial);
        // The clusters are erased first, while m_firstSerial still names the line being removed.
        m_lines.pop_front();
        ++m_firstSerial;
    }
    releaseBlocks();
}

// Moves the clusters out but leaves the line in place, so it has to come before dropNewest(),
// which erases them.
std::vector<std::u32string> TerminalHistory::takeNewestClusters()
{
    if (m_lines.empty())
        return {};
    const qint64 serial = m_firstSerial + size() - 1;
    const auto it = m_clusters.find(serial);
    if (it == m_clusters.end())
        return {};
    std::vector<std::u32string> out = std::move(it->second);
    m_clusters.erase(it);
    return out;
}

void TerminalHistory::dropNewest()
{
    if (m_lines.empty())
        return;
    const Ref ref = m_lines.back();
    if (ref.hasClusters)
        m_clusters.erase(m_firstSerial + size() - 1);
    m_lines.pop_back();
    // The newest line is the last thing in its block: give the space back.
    Block &block = blockOf(ref.block);
    block.used = ref.offset;
    // An emptied last block becomes the spare, so that dropping and appending across a block
    // boundary does not allocate each time.
    if (block.used == 0 && ref.block == m_firstBlock + qint64(m_blocks.size()) - 1) {
        m_spare = std::move(block);
        m_blocks.pop_back();
    }
}

void TerminalHistory::clear()
{
    m_lines.clear();
    m_clusters.clear();
    // Sequence numbers go on counting, and the next block takes the number after the last one
    // freed.
    m_firstBlock += qint64(m_blocks.size());
    m_blocks.clear();
}

void TerminalHistory::releaseBlocks()
{
    // Blocks before the one holding the oldest line are free.
    const qint64 keepFrom = m_lines.empty() ? m_firstBlock + qint64(m_blocks.size()) : m_lines.front().block;
    while (!m_blocks.empty() && m_firstBlock < keepFrom) {
        // Only blocks of the regular size are kept; an oversized one is freed with its line.
        if (m_blocks.front().capacity == kBlockSize)
            m_spare = std::move(m_blocks.front());
        m_blocks.pop_front();
        ++m_firstBlock;
    }
}

} // namespace kavrit::platform
