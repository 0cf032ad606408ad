#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

// Inline markdown of one block (emphasis, strong emphasis, code spans, links, escapes),
// read into plain text with styled runs. Unmatched markers stay as they are.
struct InlineMarkdown {
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        bool code = false;
        bool emphasis = false;
        bool strong = false;
        std::optional<QString> link;
        bool operator==(const Run &) const = default;
    };

    QString text;
    std::vector<Run> runs;   // only the styled ones, in order

    bool operator==(const InlineMarkdown &) const = default;

    static InlineMarkdown parse(const QString &source);
};

} // namespace kavrit
