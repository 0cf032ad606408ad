#pragma once

#include "core/docs/CodeHighlight.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

enum class MarkdownTableAlignment { leading, center, trailing };

struct MarkdownTable {
    QStringList headers; // at least two
    QList<MarkdownTableAlignment> alignments;
    QList<QStringList> rows; // each exactly as wide as the headers
    bool operator==(const MarkdownTable &) const = default;
};

struct MarkdownBlock {
    enum class Kind { heading, paragraph, bullet, quote, code, table, rule };
    Kind kind = Kind::paragraph;
    QString text;                 // heading, paragraph, bullet, quote
    int level = 0;                // heading
    bool ordered = false;         // bullet
    std::optional<qint64> ordinal; // ordered bullet, when the number fits
    CodeLanguage language = CodeLanguage::other; // code
    QStringList lines;            // code
    MarkdownTable table;          // table

    static MarkdownBlock heading(int level, const QString &text);
    static MarkdownBlock paragraph(const QString &text);
    static MarkdownBlock bullet(const QString &text, bool ordered, std::optional<qint64> ordinal);
    static MarkdownBlock quote(const QString &text);
    static MarkdownBlock code(CodeLanguage language, const QStringList &lines);
    static MarkdownBlock tableBlock(const MarkdownTable &table);
    static MarkdownBlock rule();
    bool operator==(const MarkdownBlock &other) const;
};

// A line-oriented block reader of its own: no nesting, no indented code, no inline markup.
namespace MarkdownBlocks {

QList<MarkdownBlock> parse(const QString &text);
// The language named after a fence's three backticks.
CodeLanguage language(const QString &fence);

} // namespace MarkdownBlocks
} // namespace kavrit
