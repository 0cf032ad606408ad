#pragma once

#include "core/docs/CodeHighlight.h"

#include <QColor>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

class QLabel;

namespace kavrit {

// One coloured stretch of a highlighted line, in UTF-16 offsets of the line.
struct HighlightRun {
    int start = 0;
    int length = 0;
    QColor color;
    bool operator==(const HighlightRun &) const = default;
};

namespace SourceHighlight {
QColor tokenColor(TokenKind kind);
// The colour of a whole line of a diff, by its first characters.
QColor diffLineColor(const QString &line);
// The runs that colour one line, covering it in order; each line stands alone, so nothing
// (an open block comment, a multi-line string) carries over. Empty for an empty line.
QList<HighlightRun> highlightedLine(const QString &line, CodeLanguage language);
} // namespace SourceHighlight

namespace SourceLines {
constexpr int lineCap = 4000;
// The pieces between line feeds (a carriage return stays in its line), cut to the cap.
QStringList visibleLines(const QString &text, bool *truncated = nullptr);
} // namespace SourceLines

// Read-only source as numbered, coloured lines, at most 4,000 of them; the text is
// selectable, the line numbers are drawn beside it and never copied.
class SourceViewer : public QWidget {
    Q_OBJECT
public:
    SourceViewer(const QString &text, CodeLanguage language, bool wraps, QWidget *parent = nullptr);

    void setSource(const QString &text, CodeLanguage language);
    void setWraps(bool wraps);
    bool wraps() const { return m_wraps; }
    // The lines shown, joined by line feeds.
    QString shownText() const;
    int shownLineCount() const;
    bool isTruncated() const { return m_truncated; }
    QPlainTextEdit *textView() const { return m_text; }
    QLabel *footer() const { return m_footer; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    QPlainTextEdit *m_text;
    QLabel *m_footer;
    class Highlighter *m_highlighter;
    bool m_wraps;
    bool m_truncated = false;

};

} // namespace kavrit
