#pragma once

#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <vector>

namespace kavrit {

// The self-test's random source: a 64-bit linear congruential generator, so a walk replays
// step for step from its seed. Bounded draws use the multiply-and-reject method, which keeps
// them unbiased and independent of any library's distribution code.
class SeededGenerator {
public:
    explicit SeededGenerator(quint64 state) : m_state(state) {}

    quint64 state() const { return m_state; }

    quint64 next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return m_state;
    }

    // An integer in 0 ..< bound; a bound below 1 is treated as 1.
    quint64 next(quint64 bound)
    {
        if (bound < 1)
            bound = 1;
        __extension__ using Wide = unsigned __int128;
        Wide product = Wide(next()) * bound;
        quint64 low = quint64(product);
        if (low < bound) {
            const quint64 threshold = (0 - bound) % bound;
            while (low < threshold) {
                product = Wide(next()) * bound;
                low = quint64(product);
            }
        }
        return quint64(product >> 64);
    }

    template <typename T>
    std::optional<T> randomElement(const std::vector<T> &list)
    {
        if (list.empty())
            return std::nullopt;
        return list[size_t(next(quint64(list.size())))];
    }

private:
    quint64 m_state;
};

} // namespace kavrit
