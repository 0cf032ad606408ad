/*
 * Shows source text read-only, coloured line by line, with painted line numbers beside it.
 * setSource cuts the text with SourceLines::visibleLines, passes the language to the highlighter
 * and puts the remaining lines in the text view. The document then calls
 * Highlighter::highlightBlock for its blocks, and that colours the runs returned by
 * highlightedLine. The footer is shown only when lines were cut. The numbers are drawn on a
 * separate gutter widget, which follows the scrolling through the view's updateRequest signal.
 */
#include "app/views/docs/SourceViewer.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QVBoxLayout>

namespace kavrit {

namespace SourceHighlight {

QColor tokenColor(TokenKind kind)
{
    // Channels run from 0 to 1, so a red of 0.78 is about 199 of 255.
    const auto rgb = [](double r, double g, double b) {
        return QColor::fromRgbF(float(r), float(g), float(b));
    };
    switch (kind) {
    case TokenKind::plain: return ThemePalette::textPrimary();
    case TokenKind::keyword: return rgb(0.78, 0.57, 0.92);
    case TokenKind::string: return rgb(0.60, 0.85, 0.60);
    case TokenKind::number: return rgb(0.90, 0.70, 0.45);
    case TokenKind::comment: return ThemePalette::withOpacity(ThemePalette::textSecondary(), 0.8);
    case TokenKind::type: return rgb(0.55, 0.80, 0.90);
    case TokenKind::functionCall: return rgb(0.55, 0.70, 0.98);
    case TokenKind::property: return rgb(0.85, 0.80, 0.65);
    case TokenKind::punctuation: return ThemePalette::withOpacity(ThemePalette::textPrimary(), 0.55);
    }
    // Reached only by a value outside the listed kinds. The switch has no default label, so a
    // compiler that checks enum switches can report a kind added later.
    return ThemePalette::textPrimary();
}

// One character decides for + and -, while a hunk header needs both @ signs: "@@ -1 +1 @@" is
// blue, but "@x" falls through to the secondary colour.
QColor diffLineColor(const QString &line)
{
    if (line.startsWith(u'+'))
        return ThemePalette::green();
    if (line.startsWith(u'-'))
        return ThemePalette::red();
    if (line.startsWith(QLatin1String("@@")))
        return QColor::fromRgbF(0.55f, 0.80f, 0.90f);
    return ThemePalette::textSecondary();
}

QList<HighlightRun> highlightedLine(const QString &line, CodeLanguage language)
{
    if (line.isEmpty())
        return {};
    if (language == CodeLanguage::diff)
        return {{0, int(line.size()), diffLineColor(line)}};
    QList<HighlightRun> runs;
    for (const Token &token : CodeHighlight::tokenize(line, language)) {
        // The offset is a pointer difference, so the token's text has to be a view into this same
        // line and not a copy. In "int x" a token for x points 4 characters past the start and
        // gives start 4.
        const int start = int(token.text.data() - line.constData());
        runs.append({start, int(token.text.size()), tokenColor(token.kind)});
    }
    return runs;
}

} // namespace SourceHighlight

namespace SourceLines {

// A final line feed leaves an empty last piece, as in an editor: "a\nb\n" gives "a", "b" and "",
// and an empty text gives one empty line.
QStringList visibleLines(const QString &text, bool *truncated)
{
    QStringList lines;
    qsizetype from = 0;
    bool cut = false;
    while (true) {
        // Tested before the next piece is taken, so cut means that something was left out. With
        // 3,999 line feeds the 4,000 pieces all fit and cut stays false; one more line feed makes
        // it true, even with nothing after it.
        if (lines.size() == lineCap) {
            cut = true;
            break;
        }
        const qsizetype feed = text.indexOf(u'\n', from);
        if (feed < 0) {
            lines.append(text.mid(from));
            break;
        }
        lines.append(text.mid(from, feed - from));
        from = feed + 1;
    }
    if (truncated)
        *truncated = cut;
    return lines;
}

} // namespace SourceLines

// The header names this class as a member's type, which declares it in kavrit itself. Inside the
// unnamed namespace below it would be a different type.
class Highlighter final : public QSyntaxHighlighter {
public:
    Highlighter(QTextDocument *document, CodeLanguage language) : QSyntaxHighlighter(document), m_language(language) {}

    void setLanguage(CodeLanguage language)
    {
        // rehighlight runs over the whole document, so an unchanged language must not start it.
        if (language == m_language)
            return;
        m_language = language;
        rehighlight();
    }

protected:
    void highlightBlock(const QString &text) override
    {
        for (const HighlightRun &run : SourceHighlight::highlightedLine(text, m_language))
            setFormat(run.start, run.length, run.color);
    }

private:
    CodeLanguage m_language;
};

namespace {

constexpr int gutterNumberWidth = 44;
constexpr int gutterPadding = 8;

// The text view with the line numbers painted in its left margin.
class SourceTextView final : public QPlainTextEdit {
public:
    explicit SourceTextView(QWidget *parent) : QPlainTextEdit(parent), m_gutter(new QWidget(this))
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFrameShape(QFrame::NoFrame);
        // The left margin of 8 + 44 + 8 = 60 pixels keeps the text clear of the gutter, which lies
        // over that margin.
        setViewportMargins(gutterWidth(), gutterPadding, 0, gutterPadding);
        m_gutter->installEventFilter(this);
        // A scroll moves the painted numbers by dy and leaves only the exposed strip to paint.
        // Otherwise the changed rows are repainted; rect is in viewport coordinates, which
        // resizeEvent makes equal to the gutter's in height.
        connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
            if (dy)
                m_gutter->scroll(0, dy);
            else
                m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
        });
    }

    static int gutterWidth() { return gutterPadding + gutterNumberWidth + gutterPadding; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        const QRect r = contentsRect();
        // The top has the same padding as the viewport margin, so y 0 is the same row in both
        // widgets. Change one without the other and the numbers drift from their lines.
        m_gutter->setGeometry(r.left(), r.top() + gutterPadding, gutterWidth(), r.height() - 2 * gutterPadding);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_gutter && event->type() == QEvent::Paint) {
            // A painter may open on the gutter here because its paint event is being delivered.
            // Returning true ends that event.
            paintGutter();
            return true;
        }
        return QPlainTextEdit::eventFilter(watched, event);
    }

private:
    void paintGutter()
    {
        QPainter p(m_gutter);
        p.setFont(ThemePalette::font(10.5, QFont::Normal, ThemePalette::Design::monospaced));
        p.setPen(ThemePalette::withOpacity(ThemePalette::textSecondary(), 0.5));
        QTextBlock block = firstVisibleBlock();
        // Negative when the first visible block is wrapped and partly scrolled out, so its number
        // moves off the top with its first row.
        qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
        // Taken from the text view's font, not the painter's smaller one, so a number is centred
        // on the first row of its line. A wrapped line is one block and gets one number.
        const int lineHeight = fontMetrics().height();
        while (block.isValid() && top <= m_gutter->height()) {
            if (block.isVisible())
                p.drawText(QRectF(gutterPadding, top, gutterNumberWidth, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                           QString::number(block.blockNumber() + 1));
            top += blockBoundingRect(block).height();
            block = block.next();
        }
    }

    QWidget *m_gutter;
};

} // namespace

SourceViewer::SourceViewer(const QString &text, CodeLanguage language, bool wraps, QWidget *parent)
    : QWidget(parent), m_text(new SourceTextView(this)), m_footer(new QLabel(this)),
      m_highlighter(new Highlighter(m_text->document(), language)), m_wraps(wraps)
{
    setObjectName(QStringLiteral("sourceViewer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_text, 1);
    column->addWidget(m_footer);
    m_text->setFont(ThemePalette::font(11.5, QFont::Normal, ThemePalette::Design::monospaced));
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ThemePalette::textPrimary());
    m_text->setPalette(palette);
    // With the transparent base this lets the background of the surrounding widget show through.
    m_text->viewport()->setAutoFillBackground(false);
    m_footer->setFont(ThemePalette::font(12));
    m_footer->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemePalette::textSecondary())));
    m_footer->setContentsMargins(8, 12, 8, 12);
    setWraps(wraps);
    setSource(text, language);
}

void SourceViewer::setSource(const QString &text, CodeLanguage language)
{
    const QStringList lines = SourceLines::visibleLines(text, &m_truncated);
    // Set before the text, so new text is coloured once in the right language. When only the
    // language changes, this call alone recolours the lines.
    m_highlighter->setLanguage(language);
    const QString shown = lines.join(u'\n');
    // Setting the text again would drop the selection and the scroll position.
    if (shown != m_text->toPlainText())
        m_text->setPlainText(shown);
    m_footer->setVisible(m_truncated);
    retranslate();
}

void SourceViewer::setWraps(bool wraps)
{
    m_wraps = wraps;
    m_text->setLineWrapMode(wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m_text->setHorizontalScrollBarPolicy(wraps ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

QString SourceViewer::shownText() const
{
    return m_text->toPlainText();
}

int SourceViewer::shownLineCount() const
{
    // A document has at least one block, so this is 1 for an empty text.
    return m_text->document()->blockCount();
}

void SourceViewer::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void SourceViewer::retranslate()
{
    m_footer->setText(L("shell.editor.truncated").replace(QLatin1String("%d"), QString::number(SourceLines::lineCap)));
}

} // namespace kavrit
