#pragma once

#include "core/docs/MarkdownBlocks.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextDocument>

#include <memory>
#include <variant>
#include <vector>

namespace kavrit {

// The colours of chat prose, sRGB.
namespace ChatProseColors {
QColor textPrimary();     // (0.94, 0.945, 0.96)
QColor textSecondary();   // (0.58, 0.60, 0.65)
QColor accent();          // (0.82, 0.996, 0.09)
QColor green();           // (0.42, 0.84, 0.57)
QColor white(double opacity);
QColor token(TokenKind kind);
} // namespace ChatProseColors

// One run of consecutive non-table blocks as styled text, with the character ranges of its
// code blocks, quotes and rules, which the prose view decorates. The document is built once
// and shared: views compare layouts by the identity of `text`.
struct ChatProseLayout {
    struct Range {
        int start = 0;
        int length = 0;
        bool operator==(const Range &) const = default;
    };

    // Type sizes in points: the chat's, or the file preview's smaller document scale.
    struct Style {
        double body = 14;
        double heading1 = 16.5;
        QFont::Weight heading1Weight = QFont::Bold;
        double heading2 = 14.5;
        double heading3 = 13;
        QFont::Weight heading3Weight = QFont::DemiBold;
        double code = 11;
        static Style chat() { return {}; }
        static Style document() { return {12.5, 15, QFont::DemiBold, 13, 13, QFont::Medium, 11.5}; }
    };

    std::shared_ptr<QTextDocument> text;
    std::vector<Range> codeRanges;
    std::vector<Range> quoteRanges;
    std::vector<Range> ruleRanges;

    ChatProseLayout();
    explicit ChatProseLayout(const QList<MarkdownBlock> &blocks, const Style &style = Style::chat());

    // The text as laid out, no-break spaces kept, line feeds between paragraphs.
    QString plainText() const;

    // The "[ ] " and "[x] " prefixes of task items: the glyph and the rest of the item.
    struct TaskMarker {
        bool done = false;
        QString rest;
    };
    static std::optional<TaskMarker> taskMarker(const QString &text);
};

// A run of text or a table of a message.
struct ChatProseSegment {
    std::variant<ChatProseLayout, MarkdownTable> value;

    bool isTable() const { return std::holds_alternative<MarkdownTable>(value); }
    const ChatProseLayout &layout() const { return std::get<ChatProseLayout>(value); }
    const MarkdownTable &table() const { return std::get<MarkdownTable>(value); }
    // Stable within one run: the text's hash, or the header row's hash plus the row count.
    size_t id() const;

    static std::vector<ChatProseSegment> segments(const QList<MarkdownBlock> &blocks,
                                                  const ChatProseLayout::Style &style = ChatProseLayout::Style::chat());
};

// The laid-out segments of every distinct text, the 160 newest kept (first in, first out).
// GUI thread only.
namespace MarkdownRenderCache {
constexpr int capacity = 160;
// Assistant messages and plans. Copies share the cached documents.
std::vector<ChatProseSegment> blocks(const QString &markdown);
// Text the user typed: one text segment; inline markdown is read, block structure is not.
std::vector<ChatProseSegment> plainText(const QString &text);
// How many texts have been built since the start, for checking that the cache serves.
int builds();
int size();
void clear();
} // namespace MarkdownRenderCache

} // namespace kavrit
