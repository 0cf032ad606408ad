#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavrit {

enum class CodeLanguage { swift, javascript, typescript, python, json, html, css, shell, rust, go, ruby, yaml, markdown,
                          other, diff };

enum class MarkdownTableAlignment { leading, center, trailing };

struct MarkdownTable {
    QStringList headers;
    std::vector<MarkdownTableAlignment> alignments;
    std::vector<QStringList> rows;
    bool operator==(const MarkdownTable &) const = default;
};

// One block of a markdown text, as chat prose shows it.
struct MarkdownBlock {
    enum class Kind { heading, paragraph, bullet, quote, code, table, rule };

    Kind kind = Kind::paragraph;
    QString text;                     // heading, paragraph, bullet, quote
    int level = 0;                    // heading
    bool ordered = false;             // bullet
    std::optional<int> ordinal;       // bullet
    CodeLanguage language = CodeLanguage::other;
    QStringList lines;                // code, without the fences
    MarkdownTable table;

    bool operator==(const MarkdownBlock &) const = default;
};

namespace MarkdownBlocks {
// The blocks in document order; plain text gives paragraphs. Never fails.
std::vector<MarkdownBlock> parse(const QString &markdown);
CodeLanguage language(const QString &fenceInfo);
} // namespace MarkdownBlocks

struct CodeToken {
    enum class Kind { plain, keyword, string, number, comment, type, functionCall, property, punctuation };
    Kind kind = Kind::plain;
    QString text;
    bool operator==(const CodeToken &) const = default;
};

namespace CodeHighlight {
// Pieces of one line that, in order, make up the whole line.
std::vector<CodeToken> tokenize(const QString &line, CodeLanguage language);
} // namespace CodeHighlight

} // namespace kavrit
