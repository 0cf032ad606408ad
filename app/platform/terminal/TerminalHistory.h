#pragma once

#include "app/platform/terminal/TerminalTypes.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavrit::platform {

// The scroll-back: lines packed one after the other into large blocks, oldest first.
// A line is its characters (with the cell flags of TerminalScreen) and its attributes as
// runs; clusters (a character with combining marks) are kept aside, by line. Appending
// writes sequential memory and allocates once per block, which matters when a program
// prints millions of short lines.
class TerminalHistory {
public:
    struct Run {
        int column;
        PackedAttributes attributes;
    };
    struct Line {
        const Run *runs = nullptr;
        const char32_t *chars = nullptr;
        int runCount = 0;
        int charCount = 0;
        PackedAttributes fill = 0;
        bool wrapped = false;
    };

    int size() const { return int(m_lines.size()); }
    Line line(int index) const;
    const std::vector<std::u32string> &clusters(int index) const;
    void setWrapped(int index, bool wrapped);

    void append(const char32_t *chars, int charCount, const Run *runs, int runCount, PackedAttributes fill,
                bool wrapped, std::vector<std::u32string> clusters);
    void dropOldest(int count);
    // Removes the newest line, handing its clusters over.
    std::vector<std::u32string> takeNewestClusters();
    void dropNewest();
    void clear();

private:
    struct Header {
        quint32 charCount;
        quint32 runCount;
        PackedAttributes fill;
        quint32 flags;
        quint32 pad;
    };
    static constexpr quint32 kWrapped = 1;
    static constexpr quint32 kHasClusters = 2;
    static constexpr size_t kBlockSize = 256 * 1024;

    struct Block {
        std::unique_ptr<std::byte[]> data;
        size_t capacity = 0;
        size_t used = 0;
    };
    struct Ref {
        qint64 block; // sequence number of the block
        quint32 offset;
        bool hasClusters; // here too, so dropping a line does not read its cold memory
    };

    Header *header(const Ref &ref) const;
    Block &blockOf(qint64 sequence) { return m_blocks[size_t(sequence - m_firstBlock)]; }
    const Block &blockOf(qint64 sequence) const { return m_blocks[size_t(sequence - m_firstBlock)]; }
    void releaseBlocks();

    std::deque<Block> m_blocks;
    qint64 m_firstBlock = 0;
    std::deque<Ref> m_lines;
    qint64 m_firstSerial = 0; // serial of m_lines.front()
    std::unordered_map<qint64, std::vector<std::u32string>> m_clusters; // by serial
    Block m_spare;
};

} // namespace kavrit::platform
