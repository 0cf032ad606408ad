#include "core/sessions/CliQuestion.h"

#include "core/sessions/ClaudePromptSignals.h"
#include "core/sessions/TerminalComposer.h"

#include <QRegularExpression>

#include <algorithm>

namespace kavrit::sessions {

namespace {

// How far above the last written row a menu's last answer may end (a footer, a frame, a
// preview and hints below it, wrapped in a narrow pane), how far above it its pointer is
// looked for, how many rows a menu may span and how far its question may be above it. The
// question's reach covers a dialog drawn taller than a small pane, whose first lines are in
// the scroll-back above it.
constexpr qsizetype footerReach = 15;
constexpr qsizetype pointerReach = 30;
constexpr qsizetype menuReach = 40;
constexpr qsizetype questionReach = 24;
constexpr qsizetype textLimit = 300;

bool isFrame(QChar c)
{
    return ClaudePromptSignals::isFrameGlyph(c.unicode());
}

// Lines, dashed lines, and the half blocks Gemini draws its box's edges with on a terminal of
// many colours.
bool isRuleChar(QChar c)
{
    return c == QChar(0x2500) || c == QChar(0x2501) || c == QChar(0x2550) || c == QLatin1Char('-')
        || c == QChar(0x254C) || c == QChar(0x2504) || c == QChar(0x2580) || c == QChar(0x2584);
}

// The glyphs that point at the current answer.
bool isPointer(QChar c)
{
    return c == QChar(0x276F) || c == QChar(0x203A) || c == QChar(0x00BB) || c == QLatin1Char('>')
        || c == QChar(0x25CF);
}

// What a menu draws before an answer besides its pointer: the current choice's check, a check
// box, and the arrows of a list that scrolls.
bool isMark(QChar c)
{
    switch (c.unicode()) {
    case 0x2714: case 0x2713: case 0x2610: case 0x2611: case 0x2612: case 0x25EF: case 0x25CB:
    case 0x25C9: case 0x25FB: case 0x25FC: case 0x2191: case 0x2193:
        return true;
    default:
        return false;
    }
}

// The glyphs of a CLI's logo: blocks, shades, quadrants and braille.
bool isArtGlyph(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x2580 && u <= 0x259F) || (u >= 0x2800 && u <= 0x28FF);
}

// The row with the frame glyphs at both ends made blanks, so that columns inside a frame
// line up with those outside.
QString unframed(const QString &row)
{
    QString r = row;
    for (qsizetype i = 0; i < r.size() && (r.at(i).isSpace() || isFrame(r.at(i))); ++i)
        if (isFrame(r.at(i)))
            r[i] = QLatin1Char(' ');
    for (qsizetype i = r.size() - 1; i >= 0 && (r.at(i).isSpace() || isFrame(r.at(i))); --i)
        if (isFrame(r.at(i)))
            r[i] = QLatin1Char(' ');
    return r;
}

qsizetype indentOf(const QString &row)
{
    for (qsizetype i = 0; i < row.size(); ++i)
        if (!row.at(i).isSpace())
            return i;
    return -1;
}

bool isRule(const QString &row)
{
    const QString text = row.trimmed();
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isRuleChar);
}

// A dashed line inside a dialog sets off what it quotes (claude's command, a diff).
bool isDashedRule(const QString &row)
{
    const QString text = row.trimmed();
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c == QChar(0x254C) || c == QChar(0x2504); });
}

// The top or bottom of a box drawn inside a dialog's frame, around what it quotes (gemini's
// command): a side of the frame, then a corner.
bool isInnerBoxEdge(const QString &row)
{
    const QString text = row.trimmed();
    if (text.size() < 3 || !(text.front() == QChar(0x2502) || text.front() == QChar(0x2503) || text.front() == QChar(0x2551)))
        return false;
    const QString inside = text.mid(1).trimmed();
    if (inside.isEmpty())
        return false;
    switch (inside.front().unicode()) {
    case 0x256D: case 0x2570: case 0x250C: case 0x2514: case 0x250F: case 0x2517:
        return true;
    default:
        return false;
    }
}

// The column of the side of the frame a row is drawn in, closed on its right ("│ text │"), -1
// when it stands in none.
qsizetype frameSide(const QString &row)
{
    const qsizetype at = indentOf(row);
    if (at < 0)
        return -1;
    const auto side = [](QChar c) { return c == QChar(0x2502) || c == QChar(0x2503) || c == QChar(0x2551); };
    qsizetype end = row.size() - 1;
    while (end > at && row.at(end).isSpace())
        --end;
    return end > at && side(row.at(at)) && side(row.at(end)) ? at : -1;
}

// An approval's refusal, the last of its answers in each CLI ("No", "No, and tell Codex what
// to do differently (esc)", "No, suggest changes (esc)").
bool isNoAnswer(const QString &label)
{
    static const QRegularExpression no(QStringLiteral("^No\\b"));
    return no.match(label).hasMatch();
}

// The line a CLI puts where it cut a dialog too tall for the pane ("... last 4 lines hidden
// (Ctrl+O to show) ..."): none of the dialog's words.
bool isHiddenLinesNote(const QString &row)
{
    static const QRegularExpression note(QStringLiteral("\\b\\d+ (more )?lines? hidden\\b"), QRegularExpression::CaseInsensitiveOption);
    return note.match(row).hasMatch();
}

// A row of a logo: mostly blocks or braille, dots and stars between them, or nothing else (the
// last rows of gemini's logo in a narrow pane hold two glyphs).
bool isArtRow(const QString &row)
{
    int art = 0;
    int other = 0;
    for (const QChar c : row) {
        if (c.isSpace() || c == QLatin1Char('.') || c == QLatin1Char('*'))
            continue;
        if (isArtGlyph(c))
            ++art;
        else
            ++other;
    }
    return (art >= 3 && other * 2 <= art) || (art > 0 && other == 0);
}

// A CLI's welcome with its version ("Welcome to Claude Code v2.1.0", "Gemini CLI v0.72.0",
// ">_ OpenAI Codex (v0.177.3)"), over each of its first-run screens: what stands above it is an
// earlier screen's, or its start-up tips.
bool isWelcomeRow(const QString &row)
{
    static const QRegularExpression welcome(QStringLiteral("^(welcome to .+ v?|\\S+ cli v|>_ .+\\(v)\\d+\\.\\d+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return welcome.match(row.trimmed()).hasMatch();
}

// A line that only tells which keys do what ("enter to confirm · esc to cancel"). A key's name
// that opens a title ("Enter Gemini API Key") tells none.
bool isKeyHint(const QString &line)
{
    static const QRegularExpression hint(
        QStringLiteral("^(\\(?(press|use) |ctrl|shift|\\? for shortcuts|\u2191|\u2190)"
                       "|^(esc|enter|return|tab)\\b(.*(\u00B7| to |/)|$)"
                       "|\\bto (navigate|confirm|cancel|select|continue|go back|save)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return hint.match(line.trimmed()).hasMatch();
}

bool isNavigationHint(const QString &line)
{
    const QString lower = line.toLower();
    return lower.contains(QStringLiteral("\u2191/\u2193")) || lower.contains(QStringLiteral("\u2191\u2193"))
        || lower.contains(QStringLiteral("to navigate"));
}

bool isNoticeLine(const QString &line)
{
    static const QRegularExpression notice(QStringLiteral("^press (enter|return) to continue\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    return notice.match(line.trimmed()).hasMatch();
}

// What the CLI shows of a key is not repeated: a question's text may reach a notification.
QString masked(const QString &text)
{
    static const QRegularExpression key(QStringLiteral("\\b(sk-|sk_|AIza|ghp_|gho_|xox[bp]-)[A-Za-z0-9._-]*"));
    QString result = text;
    result.replace(key, QStringLiteral("\\1…"));
    return result;
}

const QRegularExpression &numbered()
{
    static const QRegularExpression expression(QStringLiteral("^([1-9])\\.\\s+(\\S.*)$"));
    return expression;
}

// A row that opens with a marker: a pointer, or the "*" of an input box. Its label starts
// after the marker and any mark drawn between them.
struct Marked {
    QChar marker;
    qsizetype labelAt = 0;
    QString label;
    bool marked = false;   // a mark stands between the pointer and the label
};

std::optional<Marked> marked(const QString &row)
{
    const qsizetype at = indentOf(row);
    if (at < 0)
        return std::nullopt;
    const QChar c = row.at(at);
    if (!isPointer(c) && c != QLatin1Char('*'))
        return std::nullopt;
    if (at + 1 < row.size() && !row.at(at + 1).isSpace())
        return std::nullopt;
    const auto skipBlanks = [&row](qsizetype i) {
        while (i < row.size() && row.at(i).isSpace())
            ++i;
        return i;
    };
    qsizetype labelAt = skipBlanks(at + 1);
    const bool mark = labelAt + 1 < row.size() && isMark(row.at(labelAt)) && row.at(labelAt + 1).isSpace();
    if (mark)
        labelAt = skipBlanks(labelAt + 1);
    return Marked{c, labelAt, row.mid(labelAt).trimmed(), mark};
}

bool endsSentence(const QString &line)
{
    if (line.isEmpty())
        return true;
    const QChar end = line.back();
    return end == QLatin1Char('.') || end == QLatin1Char('?') || end == QLatin1Char('!') || end == QLatin1Char(':')
        || end == QChar(0xFF1F) || end == QChar(0x3002);
}

bool asks(const QString &text)
{
    return text.endsWith(QLatin1Char('?')) || text.endsWith(QChar(0xFF1F));
}

class Screen {
public:
    explicit Screen(const QStringList &rows)
    {
        m_rows.reserve(rows.size());
        for (const QString &row : rows) {
            m_rows.append(unframed(row));
            m_frames.append(frameSide(row));
            m_quoteEdges.append(isDashedRule(row) || isInnerBoxEdge(row) || isHiddenLinesNote(row));
            qsizetype end = m_rows.last().size();
            while (end > 0 && m_rows.last().at(end - 1).isSpace())
                --end;
            m_width = std::max(m_width, end);
        }
    }
    qsizetype size() const { return m_rows.size(); }
    const QString &at(qsizetype i) const { return m_rows.at(i); }
    // A line inside a dialog around what it quotes: no edge of the dialog.
    bool quoteEdge(qsizetype i) const { return m_quoteEdges.at(i); }
    // Row `i` is no word of the dialog (a field's content): its words are read without it.
    void leaveOut(qsizetype i) { m_quoteEdges[i] = true; }
    // The column of the frame row `i` stands in, -1 for none.
    qsizetype frame(qsizetype i) const { return m_frames.at(i); }
    // Whether row `i` carries row `i - 1` on as a CLI wraps its words: its first word would not
    // have fitted at the end of the row before (codex wraps an answer's description to the
    // pane's first column).
    bool wrapsOn(qsizetype i) const
    {
        if (i <= 0 || blank(i) || blank(i - 1))
            return false;
        const QString before = at(i - 1).trimmed();
        const QString here = at(i).trimmed();
        qsizetype word = here.indexOf(QLatin1Char(' '));
        if (word < 0)
            word = here.size();
        return before.contains(QLatin1Char(' ')) && indentOf(at(i - 1)) + before.size() + 1 + word > m_width - 2;
    }
    bool blank(qsizetype i) const { return indentOf(m_rows.at(i)) < 0; }
    bool rule(qsizetype i) const { return i >= 0 && isRule(m_rows.at(i)); }
    qsizetype lastWritten() const
    {
        qsizetype last = size() - 1;
        while (last >= 0 && blank(last))
            --last;
        return last;
    }

    // The CLI's input box: a marker row right under a rule (claude, codex, a framed box), or
    // Gemini's ">" or "*" under its rule and its mode's line, blank rows between. A numbered
    // answer is never one, nor a marker that stands alone under text (a field that takes a
    // code).
    bool inputBox(qsizetype i, const Marked &m) const
    {
        if (m.marker == QChar(0x25CF) || numbered().match(m.label).hasMatch())
            return false;
        if (rule(i - 1))
            return true;
        if (m.marker != QLatin1Char('>') && m.marker != QLatin1Char('*'))
            return false;
        int lines = 0;
        for (qsizetype j = i - 1; j >= 0 && lines < 2; --j) {
            if (blank(j))
                continue;
            if (rule(j))
                return true;
            if (marked(at(j)))
                return false;
            ++lines;
        }
        return false;
    }

    // Whether the rows above `top`, up to the first rule or marker row, stand right under the
    // CLI's input box: what a dialog the CLI drew over left there, not a question of its own,
    // which has its own rule or frame between.
    bool underInputBox(qsizetype top) const
    {
        bool words = false;
        for (qsizetype i = top - 1; i >= std::max<qsizetype>(0, top - questionReach); --i) {
            if (blank(i))
                continue;
            if (rule(i)) {
                if (i > 0)
                    if (const auto m = marked(at(i - 1)); m && inputBox(i - 1, *m))
                        return true;
                if (words)
                    return false;
                continue;
            }
            if (const auto m = marked(at(i)))
                return inputBox(i, *m);
            if (isArtRow(at(i)))
                return false;
            words = true;
        }
        return false;
    }

private:
    QStringList m_rows;
    QList<qsizetype> m_frames;
    QList<bool> m_quoteEdges;
    qsizetype m_width = 0;
};

QString questionWords(const QString &row)
{
    // A header's leading glyph ("? Get started", "☐ Storage") is no word of the question.
    qsizetype from = 0;
    while (from < row.size() && !row.at(from).isLetterOrNumber())
        ++from;
    const QString text = row.mid(from).trimmed();
    return text.isEmpty() ? row.trimmed().left(textLimit) : text.left(textLimit);
}

// A paragraph of a dialog: its lines trimmed, how deep each was indented, and the width of
// the dialog's widest row (its rule, its frame), which the CLI wraps its lines to.
struct Paragraph {
    QStringList lines;
    QList<qsizetype> indents;
    qsizetype width = 0;
};

// Whether the line before ran to the dialog's edge inside a path, which a CLI breaks where its
// line is full as it does any word too long for one ("…/home/o" over "rch/clone/…"): the two
// are one word, joined as the CLI wrote it.
bool breaksWord(const Paragraph &p, qsizetype line)
{
    const QString &before = p.lines.at(line - 1);
    const QString &here = p.lines.at(line);
    if (before.isEmpty() || here.isEmpty() || p.width <= 0 || p.indents.at(line - 1) + before.size() < p.width - 2)
        return false;
    // The rest goes on as a path, or stands alone on its line; a line that opens with a word
    // ("Opened from …") is a line of its own under a path that filled its line.
    const QString tail = before.mid(before.lastIndexOf(QLatin1Char(' ')) + 1);
    const QString head = here.left(here.indexOf(QLatin1Char(' ')));
    return (tail.contains(QLatin1Char('/')) || here.startsWith(QLatin1Char('/')))
        && (head.contains(QLatin1Char('/')) || !here.contains(QLatin1Char(' ')));
}

// What stands between a line and the one before it once joined: nothing inside a broken path.
QLatin1StringView gapBefore(const Paragraph &p, qsizetype line)
{
    return breaksWord(p, line) ? QLatin1StringView() : QLatin1StringView(" ");
}

// Whether a line carries on the one before it: the rest of a path broken at the edge, deeper
// indented (a wrapped command), or the one before ends no sentence and this one opens in lower
// case, or with a word that would not have fitted on the line before (a title wrapped in a
// narrow pane).
bool continues(const Paragraph &p, qsizetype line)
{
    const QString &before = p.lines.at(line - 1);
    const QString &here = p.lines.at(line);
    if (breaksWord(p, line) || p.indents.at(line) > p.indents.at(0))
        return true;
    if (endsSentence(before) || here.isEmpty() || !here.at(0).isLetter())
        return false;
    if (here.at(0).isLower())
        return true;
    // Words wrap at a blank (a path that fills its line stands alone); a CLI wraps a little
    // short of the terminal's last column.
    const qsizetype word = here.indexOf(QLatin1Char(' ')) < 0 ? here.size() : here.indexOf(QLatin1Char(' '));
    return before.contains(QLatin1Char(' ')) && p.width > 0
        && p.indents.at(line - 1) + before.size() + 1 + word > p.width - 2;
}

// The paragraph's first line and the lines that carry it on, on one line.
QString leading(const Paragraph &p)
{
    QString text = p.lines.value(0);
    for (qsizetype i = 1; i < p.lines.size() && continues(p, i); ++i)
        text += gapBefore(p, i) + p.lines.at(i);
    return text;
}

// The paragraph's text: wrapped lines joined by a blank (a broken path by nothing), the others
// by a line break.
QString joined(const Paragraph &p)
{
    QString text = p.lines.value(0);
    for (qsizetype i = 1; i < p.lines.size(); ++i)
        text += (continues(p, i) ? QString(gapBefore(p, i)) : QStringLiteral("\n")) + p.lines.at(i);
    return text;
}

QString flat(const Paragraph &p)
{
    QString text = p.lines.value(0);
    for (qsizetype i = 1; i < p.lines.size(); ++i)
        text += gapBefore(p, i) + p.lines.at(i);
    return text;
}

// The dialog's paragraphs above `top`, nearest last: up to its rule or frame (the lines around
// what it quotes are inside it), a marker row, a logo or the CLI's welcome, through the
// scroll-back above a small pane. A framed dialog whose top a short pane cut ends where its
// frame does: what stands above is the CLI's start (its logo, its tips), no word of it.
QList<Paragraph> paragraphsAbove(const Screen &screen, qsizetype top)
{
    QList<Paragraph> paragraphs;
    bool gap = true;
    qsizetype from = top;
    const qsizetype frame = screen.frame(top);
    for (qsizetype i = top - 1; i >= std::max<qsizetype>(0, top - questionReach); --i) {
        if (screen.blank(i)) {
            gap = true;
            continue;
        }
        if (screen.quoteEdge(i)) {
            gap = true;
            continue;
        }
        if (screen.rule(i)) {
            from = i;
            if (!paragraphs.isEmpty())
                break;
            continue;
        }
        if (marked(screen.at(i)) || isArtRow(screen.at(i)) || isWelcomeRow(screen.at(i))
            || (frame >= 0 && screen.frame(i) != frame))
            break;
        if (gap)
            paragraphs.prepend({});
        gap = false;
        from = i;
        paragraphs.first().lines.prepend(screen.at(i).trimmed());
        paragraphs.first().indents.prepend(indentOf(screen.at(i)));
    }
    qsizetype width = 0;
    for (qsizetype i = from; i <= screen.lastWritten(); ++i) {
        const QString &row = screen.at(i);
        qsizetype end = row.size();
        while (end > 0 && row.at(end - 1).isSpace())
            --end;
        width = std::max(width, end);
    }
    for (Paragraph &p : paragraphs)
        p.width = width;
    // The title is the first line and the lines that carry it on; the rest of its paragraph
    // stands apart (a CLI short of rows draws its dialog without blank lines). So does a line
    // that asks and carries nothing on, from what stands above it (the folder over "Trust this
    // folder?").
    const auto split = [&paragraphs](qsizetype at, qsizetype end) {
        Paragraph &p = paragraphs[at];
        Paragraph rest{p.lines.mid(end), p.indents.mid(end), p.width};
        p.lines = p.lines.mid(0, end);
        p.indents = p.indents.mid(0, end);
        paragraphs.insert(at + 1, rest);
    };
    if (!paragraphs.isEmpty()) {
        const Paragraph &first = paragraphs.first();
        qsizetype end = 1;
        while (end < first.lines.size() && continues(first, end))
            ++end;
        if (end < first.lines.size())
            split(0, end);
    }
    static const QRegularExpression asking(QStringLiteral("[?\uFF1F](\\s|$)"));
    for (qsizetype at = 1; at < paragraphs.size(); ++at) {
        const Paragraph &p = paragraphs.at(at);
        for (qsizetype line = 1; line < p.lines.size(); ++line)
            if (p.lines.at(line).contains(asking) && !continues(p, line)) {
                split(at, line);
                break;
            }
    }
    return paragraphs;
}

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    return std::any_of(words.begin(), words.end(), [&text](const char *word) { return text.contains(QLatin1String(word)); });
}

using Topic = CliQuestion::Topic;

// A line that asks leave for an action: to proceed, to run, to make an edit, to allow.
bool asksForAction(const QString &line)
{
    static const QRegularExpression action(
        QStringLiteral("\\b(proceed|run the following|run this command|make this edit|make the following edits?|create|allow|"
                       "fetch|apply this change|execute|delete|write to|overwrite)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return asks(line) && action.match(line).hasMatch();
}

// What a question is about, from its words and its answers. An approval is known by what it
// asks (to proceed, to run, to make an edit, to allow) or by its title naming a tool, before
// any word of the set-up questions is looked for: what it quotes (`npm login`, a file
// "trust_store.py", a URL) never makes it one.
Topic topicOf(const QString &title, const QString &question, const QList<Paragraph> &paragraphs, const QStringList &options)
{
    static const QRegularExpression tool(
        QStringLiteral("^(bash command|tool use|edit file|create file|write file|read file|delete file|fetch|web search|"
                       "notebook edit|shell|edit|writefile)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QString body;
    for (const Paragraph &p : paragraphs)
        body += flat(p) + QLatin1Char('\n');
    const QString asked = (title + QLatin1Char('\n') + question).toLower();
    const QString all = asked + QLatin1Char('\n') + body.toLower();
    const QString answers = options.join(QLatin1Char('\n')).toLower();
    if (asked.startsWith(QLatin1String("security notes")))
        return Topic::securityNotes;
    // Only a line that asks tells what it asks for: a paragraph read as the title (a folder's
    // trust said in a short pane: "... could execute code") asks nothing.
    if (asksForAction(question) || tool.match(title.trimmed()).hasMatch())
        return Topic::action;
    if (all.contains(QLatin1String("bypass permissions")))
        return Topic::bypass;
    if (all.contains(QLatin1String("text style")) || answers.contains(QLatin1String("dark mode")))
        return Topic::theme;
    if (asked.contains(QLatin1String("trust")) || all.contains(QLatin1String("folder access")))
        return Topic::trust;
    if (asked.contains(QLatin1String("api key")))
        return Topic::apiKey;
    if (containsAny(all, {"login", "log in", "sign in", "authenticate"})
        || containsAny(answers, {"sign in", "log in", "api key"}))
        return Topic::login;
    return Topic::other;
}

// The title, the question, what it asks about and its topic, from the paragraphs above `top`.
void describe(CliQuestion &result, const Screen &screen, qsizetype top)
{
    QList<Paragraph> paragraphs = paragraphsAbove(screen, top);
    if (paragraphs.isEmpty()) {
        result.topic = topicOf({}, {}, {}, result.options);
        return;
    }
    result.title = questionWords(flat(paragraphs.first()));
    result.question = result.title;
    // The question: the nearest paragraph that ends with "?", else one that opens with a
    // sentence that does ("Trust this folder? Codex can read ..."), else the prompt right
    // above the answers ("Select login method:"). One that asks leave for an action outranks a
    // nearer one that asks something else (the reason codex quotes under its question, which
    // its model words as a question too).
    qsizetype asking = 0;
    for (qsizetype i = paragraphs.size() - 1; i > 0 && !asking; --i)
        if (asksForAction(flat(paragraphs.at(i))))
            asking = i;
    for (qsizetype i = paragraphs.size() - 1; i > 0 && !asking; --i)
        if (asks(flat(paragraphs.at(i))))
            asking = i;
    // codex draws its approval without a frame, its question first and what it asks about under
    // it: what stands above the question (the task, its tool calls) is no part of the dialog.
    if (asking > 0 && asking < paragraphs.size() - 1 && asksForAction(flat(paragraphs.at(asking)))) {
        paragraphs = paragraphs.mid(asking);
        asking = 0;
        result.title = questionWords(flat(paragraphs.first()));
        result.question = result.title;
    }
    if (!asking && !asks(result.title)) {
        static const QRegularExpression opening(QStringLiteral("^[^?]*\\?(?=\\s)"));
        for (qsizetype i = paragraphs.size() - 1; i > 0 && !asking; --i) {
            const QRegularExpressionMatch m = opening.match(flat(paragraphs.at(i)));
            if (m.hasMatch()) {
                asking = i;
                result.question = questionWords(m.captured(0));
            }
        }
        if (!asking && paragraphs.size() > 1 && result.kind == CliQuestion::Kind::menu
            && flat(paragraphs.last()).endsWith(QLatin1Char(':'))) {
            asking = paragraphs.size() - 1;
            result.question = questionWords(flat(paragraphs.last()));
        }
    } else if (asking) {
        result.question = questionWords(flat(paragraphs.at(asking)));
    }
    const qsizetype detailEnd = asking ? asking : paragraphs.size();
    const QList<Paragraph> between = paragraphs.mid(1, detailEnd - 1);
    result.topic = topicOf(result.title, result.question, paragraphs, result.options);

    // What it asks about, in the CLI's words: for an action or a notice all that stands
    // between its title and its question (the command, the reason, the notes); for a set-up
    // question the paragraph under its title (the folder, the key).
    QStringList detail;
    const bool whole = !result.isSetup() || result.kind == CliQuestion::Kind::notice;
    for (const Paragraph &p : between) {
        detail.append(joined(p));
        if (!whole)
            break;
    }
    result.detail = masked(detail.join(QLatin1Char('\n'))).left(textLimit);

    // Claude's first-run steps draw no rule above them: what stands there (its welcome, a step
    // before that a short pane left in the scroll-back) is not theirs. Their title is the line
    // that names the step, as at any pane height.
    // The nearest paragraph that opens with the step's name.
    const auto named = [&](const char *pattern) -> qsizetype {
        const QRegularExpression names(QLatin1String(pattern), QRegularExpression::CaseInsensitiveOption);
        for (qsizetype i = paragraphs.size() - 1; i >= 0; --i)
            if (names.match(paragraphs.at(i).lines.first()).hasMatch())
                return i;
        return -1;
    };
    if (result.topic == Topic::theme) {
        if (const qsizetype at = named("text style"); at >= 0) {
            result.title = questionWords(leading(paragraphs.at(at)));
            result.question = result.title;
            result.detail.clear();
        }
    } else if (result.kind == CliQuestion::Kind::notice) {
        if (const qsizetype at = named("^security notes"); at >= 0) {
            QStringList notes;
            for (const Paragraph &p : paragraphs.mid(at + 1))
                notes.append(joined(p));
            result.title = questionWords(leading(paragraphs.at(at)));
            result.topic = Topic::securityNotes;
            result.detail = masked(notes.join(QLatin1Char('\n'))).left(textLimit);
        }
    }
}

// The rows of gemini's key field filled with a key, right above its submit hint at `hint`: the
// box's edges around one word of key characters, wrapped in a narrow pane (gemini takes no
// other characters into it). Its placeholder ("Paste your API key here") is none: an empty
// field waits for the user to type a key.
std::optional<std::pair<qsizetype, qsizetype>> filledKeyField(const Screen &screen, qsizetype hint)
{
    static const QRegularExpression submit(QStringLiteral("^\\(?press (enter|return) to submit\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression key(QStringLiteral("^[A-Za-z0-9._-]{8,}$"));
    if (!submit.match(screen.at(hint).trimmed()).hasMatch())
        return std::nullopt;
    qsizetype bottom = hint - 1;
    while (bottom >= 0 && screen.blank(bottom))
        --bottom;
    if (bottom < 1 || !screen.quoteEdge(bottom))
        return std::nullopt;
    qsizetype top = bottom - 1;
    QString text;
    for (; top >= 0 && !screen.quoteEdge(top) && !screen.blank(top); --top)
        text.prepend(screen.at(top).trimmed());
    if (top == bottom - 1 || !key.match(text).hasMatch())
        return std::nullopt;
    return std::pair(top + 1, bottom - 1);
}

// What a key field's content may show of it: the known prefix of a key, never the rest.
QString maskedKey(const QString &key)
{
    static const QRegularExpression prefix(QStringLiteral("^(sk-|sk_|AIza|ghp_|gho_|xox[bp]-)"));
    const QRegularExpressionMatch m = prefix.match(key);
    return (m.hasMatch() ? m.captured(1) : QString()) + QStringLiteral("…");
}

// The answers a notice's hint names besides its Return: its way back, when Esc has one
// ("Enter to submit, Esc to cancel": "Submit", "Cancel"); none for a Return alone.
QStringList noticeAnswers(const QString &hint)
{
    static const QRegularExpression enter(QStringLiteral("\\b(?:enter|return) to (\\w+)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression esc(QStringLiteral("\\besc(?:ape)? to (\\w+)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch forward = enter.match(hint);
    const QRegularExpressionMatch back = esc.match(hint);
    if (!forward.hasMatch() || !back.hasMatch())
        return {};
    const auto word = [](QString w) {
        w[0] = w.at(0).toUpper();
        return w;
    };
    return {word(forward.captured(1)), word(back.captured(1))};
}

// A notice that only asks for Return, on the last written rows, or gemini's key field filled
// with a key it found (from GEMINI_API_KEY or its keychain), which asks to submit it or go back.
std::optional<CliQuestion> notice(const Screen &screen, qsizetype last)
{
    // gemini's key hint may wrap over three lines in a narrow pane, its frame's edge under it.
    for (qsizetype i = last, seen = 0; i >= 0 && seen < 4; --i) {
        if (screen.blank(i))
            continue;
        ++seen;
        const auto field = filledKeyField(screen, i);
        if (!(seen < 3 && isNoticeLine(screen.at(i))) && !field)
            continue;
        CliQuestion result;
        result.kind = CliQuestion::Kind::notice;
        if (!field) {
            describe(result, screen, i);
            const QString ask = screen.at(i).trimmed().left(textLimit);
            if (result.title.isEmpty())
                result.title = ask;
            result.question = ask;
            return result;
        }
        // The field's content is no word of the dialog; its hint, wrapped in a narrow pane, is
        // one line again.
        Screen words = screen;
        QString key;
        for (qsizetype j = field->first; j <= field->second; ++j) {
            key += screen.at(j).trimmed();
            words.leaveOut(j);
        }
        QString hint = screen.at(i).trimmed();
        for (qsizetype j = i + 1; j <= last && !screen.blank(j) && !screen.rule(j); ++j)
            hint += QLatin1Char(' ') + screen.at(j).trimmed();
        describe(result, words, i);
        result.question = hint.left(textLimit);
        if (result.title.isEmpty())
            result.title = result.question;
        // What it asks about, whatever a short pane cut of its words: the key, masked.
        result.topic = CliQuestion::Topic::apiKey;
        result.detail = (result.detail.isEmpty() ? QString() : result.detail + QLatin1Char('\n')) + maskedKey(key);
        result.options = noticeAnswers(hint);
        return result;
    }
    return std::nullopt;
}

// A first-run dialog a short pane draws without any of its answers, its key hints on its last
// rows (claude's theme in a pane of nine rows: its words, the preview under them, then "enter
// to continue · ctrl+t to disable highlighting"): its words, cut. A field's hint ("Press enter
// to save") or a notice's is none, nor are words that ask no first-run question.
std::optional<CliQuestion> answersLeftOut(const Screen &screen, qsizetype last)
{
    static const QRegularExpression choose(QStringLiteral("\\benter to (continue|confirm|select)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The hint, wrapped over two rows in a narrow pane.
    qsizetype hint = -1;
    for (qsizetype i = last; i >= std::max<qsizetype>(0, last - 1) && hint < 0; --i)
        if (isKeyHint(screen.at(i)) && choose.match(screen.at(i)).hasMatch())
            hint = i;
    if (hint < 0)
        return std::nullopt;
    CliQuestion result;
    result.kind = CliQuestion::Kind::unrecognised;
    describe(result, screen, hint);
    if (result.title.isEmpty() || !result.isSetup())
        return std::nullopt;
    result.cut = true;
    return result;
}

// The rows of a field the user types into (a key, a code), never the CLI's words: a box whose
// top carries its label ("╭API key──╮", codex), its edges included, and a box inside a
// dialog's frame (gemini's "Paste your API key here").
QList<bool> fieldRows(const QStringList &rows)
{
    QList<bool> field(rows.size(), false);
    const auto corner = [](QChar c, bool top) {
        return top ? c == QChar(0x256D) || c == QChar(0x250C) || c == QChar(0x250F)
                   : c == QChar(0x2570) || c == QChar(0x2514) || c == QChar(0x2517);
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString drawn = rows.at(i).trimmed();
        if (drawn.size() > 1 && isFrame(drawn.front())) {
            const QString inside = drawn.mid(1).trimmed();
            if (!inside.isEmpty() && isFrame(inside.front()))
                field[i] = true;
        }
        const bool labelled = !drawn.isEmpty() && corner(drawn.front(), true)
            && std::any_of(drawn.begin(), drawn.end(), [](QChar c) { return c.isLetter(); });
        if (!labelled)
            continue;
        const qsizetype column = indentOf(rows.at(i));
        qsizetype j = i;
        for (; j < rows.size(); ++j) {
            field[j] = true;
            if (j > i && indentOf(rows.at(j)) == column && corner(rows.at(j).at(column), false))
                break;
        }
        i = j;
    }
    return field;
}

} // namespace

QString CliQuestion::text() const
{
    if (title.isEmpty() || question == title)
        return question.isEmpty() ? title : question;
    if (question.isEmpty())
        return title;
    const QChar end = title.back();
    const bool closed = end == QLatin1Char('.') || end == QLatin1Char('?') || end == QLatin1Char('!') || end == QLatin1Char(':');
    return title + (closed ? QStringLiteral(" ") : QStringLiteral(". ")) + question;
}

namespace {

// The dialog's words in the order it shows them, whatever lines they were read into.
QString wordsInOrder(const CliQuestion &q)
{
    return (q.title + u' ' + q.detail + u' ' + q.question).simplified();
}

} // namespace

bool CliQuestion::sameAs(const CliQuestion &other) const
{
    if (kind != other.kind || topic != other.topic || cut != other.cut)
        return false;
    // A CLI shows each of these once, on one screen of its own: a short pane's or a redraw's read
    // of its words (a title cut short, a line of the themes taken for the question) is still that
    // screen. The list of themes shows as many as there is room for.
    if (!cut)
        switch (topic) {
        case Topic::theme: return true;
        case Topic::apiKey:
        case Topic::securityNotes:
        case Topic::bypass: return options == other.options;
        default: break;
        }
    // The list of themes scrolls in a short pane, and a cut dialog's answers: each shows as
    // many as there is room for.
    if (topic != Topic::theme && !cut && options.size() != other.options.size())
        return false;
    if (title == other.title && question == other.question && (isSetup() || detail == other.detail))
        return true;
    // A set-up screen is the one with the same answers: a redraw that read its title or its
    // question otherwise (a wrapped folder's line taken into one) leaves the other as it was.
    if (isSetup())
        return !options.isEmpty() && options == other.options && (title == other.title || question == other.question);
    // A redraw may part the same dialog's lines otherwise (the command read into the question,
    // or set off above it): the same words in the same order are the same question.
    return wordsInOrder(*this) == wordsInOrder(other);
}

bool CliQuestion::isSetup() const
{
    switch (topic) {
    case Topic::theme:
    case Topic::login:
    case Topic::apiKey:
    case Topic::securityNotes:
    case Topic::trust:
    case Topic::bypass:
        return true;
    case Topic::action:
    case Topic::other:
        return false;
    }
    return false;
}

namespace CliQuestions {

bool isKeyHint(const QString &line)
{
    return sessions::isKeyHint(line);
}

std::optional<QString> leftTask(const QStringList &screenRows)
{
    // Its key hints on the last written row (cut with "…" in a narrow pane), its name on its top
    // row, shortened in a narrow pane ("Command Center").
    static const QRegularExpression hints(QStringLiteral("^\\? help \u00B7 .*\\b(move|enter open)\\b"));
    static const QRegularExpression name(QStringLiteral("^(agent )?command center\\b"), QRegularExpression::CaseInsensitiveOption);
    qsizetype last = screenRows.size() - 1;
    while (last >= 0 && screenRows.at(last).trimmed().isEmpty())
        --last;
    if (last < 0 || !hints.match(screenRows.at(last).trimmed()).hasMatch())
        return std::nullopt;
    for (qsizetype i = last - 1; i >= 0; --i)
        if (const QRegularExpressionMatch m = name.match(screenRows.at(i).trimmed()); m.hasMatch())
            return m.captured(0);
    return std::nullopt;
}

std::optional<CliQuestion> read(const QStringList &drawnRows)
{
    // codex's stars over its input box would make its blank rows words and its footer answers.
    const QStringList screenRows = TerminalComposer::withoutTwinkles(drawnRows);
    if (leftTask(screenRows))
        return std::nullopt;
    const Screen screen(screenRows);
    const qsizetype last = screen.lastWritten();
    if (last < 0)
        return std::nullopt;

    // The lowest marker row decides: the input box means the CLI takes prompts. One above the
    // CLI's welcome is an earlier screen's, left in the scroll-back when it drew this one.
    std::optional<qsizetype> pointer;
    Marked mark;
    for (qsizetype i = last; i >= std::max<qsizetype>(0, last - pointerReach); --i) {
        if (isWelcomeRow(screen.at(i)))
            break;
        const auto m = marked(screen.at(i));
        if (!m)
            continue;
        if (screen.inputBox(i, *m))
            return std::nullopt;
        if (m->marker == QLatin1Char('*'))
            continue;   // a list bullet
        pointer = i;
        mark = *m;
        break;
    }
    if (!pointer) {
        if (auto asked = notice(screen, last))
            return asked;
        return answersLeftOut(screen, last);
    }
    if (mark.label.isEmpty())   // a field's prompt, not an answer
        return last - *pointer <= footerReach ? std::nullopt : notice(screen, last);

    const qsizetype column = mark.labelAt;
    const QRegularExpressionMatch first = numbered().match(mark.label);
    const bool isNumbered = first.hasMatch();
    struct Answer {
        qsizetype row;
        QString label;
        int number = 0;
    };
    // What a row draws before the label column besides blanks: a pointer or a mark.
    const auto leadOf = [&](qsizetype i) {
        const QString &row = screen.at(i);
        for (qsizetype c = 0; c < std::min(column, row.size()); ++c)
            if (!row.at(c).isSpace())
                return row.at(c);
        return QChar();
    };
    QList<Answer> answers;
    answers.append({*pointer, isNumbered ? first.captured(2) : mark.label, isNumbered ? first.captured(1).toInt() : 0});
    // The other answers stand at the pointer's label column, marks (the current choice, a
    // scroll arrow) before them. Numbered answers may have blank lines and deeper descriptions
    // between them; unnumbered ones follow each other.
    const auto answerAt = [&](qsizetype i) -> std::optional<Answer> {
        const QString &row = screen.at(i);
        const QString text = row.mid(column).trimmed();
        if (!isNumbered)
            return Answer{i, text, 0};
        const QRegularExpressionMatch m = numbered().match(text);
        if (!m.hasMatch())
            return std::nullopt;
        return Answer{i, m.captured(2), m.captured(1).toInt()};
    };
    const auto markedLead = [&](const QString &row) {
        if (row.size() <= column || row.at(column).isSpace())
            return false;
        for (qsizetype c = 0; c < column; ++c)
            if (!row.at(c).isSpace() && !isMark(row.at(c)))
                return false;
        return true;
    };
    qsizetype end = *pointer;
    const auto walk = [&](qsizetype from, qsizetype to, int step) {
        for (qsizetype i = from; step < 0 ? i >= to : i <= to; i += step) {
            if (screen.blank(i)) {
                if (isNumbered)
                    continue;
                return;
            }
            const qsizetype indent = indentOf(screen.at(i));
            // Unnumbered answers follow each other: a deeper row under one, not its own rest,
            // ends them (a line the CLI wrote past its drawing, left on its box's bottom row).
            if (indent > column && !isNumbered && step > 0 && !screen.wrapsOn(i))
                return;
            if (indent > column)
                continue;
            if (indent < column && !markedLead(screen.at(i))) {
                // A description wrapped to the pane's first column is still the answer's.
                if (isNumbered && step > 0 && screen.wrapsOn(i))
                    continue;
                return;
            }
            // An unnumbered answer too long for a narrow pane goes on at its label, in lower
            // case: the rest of the one above, joined to it below. Another answer opens with a
            // capital.
            if (!isNumbered && screen.wrapsOn(i) && !screen.at(i).trimmed().front().isUpper()) {
                if (step > 0)
                    end = i;
                continue;
            }
            const auto answer = answerAt(i);
            if (!answer)
                return;
            if (step < 0) {
                answers.prepend(*answer);
            } else {
                answers.append(*answer);
                end = i;
            }
        }
    };
    walk(*pointer - 1, std::max<qsizetype>(0, *pointer - menuReach), -1);
    walk(*pointer + 1, last, 1);
    // An answer too long for the pane goes on under it, at its label or deeper.
    for (Answer &answer : answers)
        for (qsizetype i = answer.row + 1; i <= last && indentOf(screen.at(i)) >= column && screen.wrapsOn(i)
             && !std::any_of(answers.cbegin(), answers.cend(), [i](const Answer &a) { return a.row == i; });
             ++i)
            answer.label += QLatin1Char(' ') + screen.at(i).trimmed();
    // A menu ends near the last written row; a pointer further up is an earlier screen's.
    if (last - end > footerReach)
        return notice(screen, last);
    // A framed dialog closed with the CLI's words under it (gemini restarting once trusted): it
    // was answered, and what stands under it is the CLI's next screen.
    if (screen.frame(*pointer) >= 0) {
        qsizetype bottom = end + 1;
        while (bottom <= last && !(screen.frame(bottom) < 0 && screen.rule(bottom)))
            ++bottom;
        for (qsizetype i = bottom + 1; i <= last; ++i)
            if (!screen.blank(i) && !screen.rule(i) && !isKeyHint(screen.at(i)))
                return std::nullopt;
    }
    // A list that scrolls in a short pane may show its pointer's answer alone: its key hints
    // under it, or the current choice's check beside it.
    bool scrolls = mark.marked;
    for (qsizetype i = end + 1; i <= last && !scrolls; ++i)
        scrolls = isNavigationHint(screen.at(i));
    // Shorter still, claude draws a dialog without its blank lines and of its answers only the
    // pointer's, its key hints right under it ("❯ No, exit" over "enter to confirm · esc to
    // cancel"): the others are left out.
    const bool leftOut = answers.size() < 2 && !scrolls && end < last && isKeyHint(screen.at(end + 1));
    if (answers.size() < 2 && !scrolls && !leftOut)
        return std::nullopt;
    if (screen.underInputBox(answers.first().row))
        return std::nullopt;
    // A list that scrolls marks the first and the last shown with an arrow: its window may
    // begin further down.
    const bool arrows = std::any_of(answers.cbegin(), answers.cend(), [&](const Answer &a) {
        const QChar lead = leadOf(a.row);
        return lead == QChar(0x2191) || lead == QChar(0x2193);
    });
    bool cut = arrows;
    bool endsElsewhere = false;
    if (isNumbered && answers.size() > 1) {
        const auto has = [&](int n) {
            return std::any_of(answers.cbegin(), answers.cend(), [n](const Answer &a) { return a.number == n; });
        };
        if (!(has(1) && has(2)) && !(cut && leadOf(answers.first().row) == QChar(0x2191)))
            return std::nullopt;
        // codex cuts a dialog too tall for the pane in its middle ("[… 7 lines] ^a view all")
        // and its answers at the bottom, with no arrow: an approval not ending with its "No"
        // under such a note has answers below the pane.
        static const QRegularExpression elided(QStringLiteral("^\\[\u2026 \\d+ lines?\\]"));
        for (qsizetype i = answers.first().row - 1; !cut && i >= std::max<qsizetype>(0, answers.first().row - questionReach); --i)
            cut = elided.match(screen.at(i).trimmed()).hasMatch() && !isNoAnswer(answers.last().label);
        // The pointer on the lowest shown hides claude's arrow there: an approval's answers end
        // with its "No", so one ending otherwise goes on below the pane.
        endsElsewhere = answers.last().row == *pointer && !isNoAnswer(answers.last().label);
    }

    CliQuestion result;
    for (const Answer &answer : std::as_const(answers)) {
        if (answer.row == *pointer)
            result.selected = int(result.options.size());
        result.options.append(answer.label.left(textLimit));
    }
    describe(result, screen, answers.first().row);
    // A pane too short for an approval's answers scrolls them or cuts them off: its others,
    // "No" among them, are not on screen. A card with some of its answers could not decline
    // it; it is the user's, in the terminal, until the pane shows them. So is any dialog whose
    // answers the pane left out but one: a card would offer that one alone.
    if (((cut || endsElsewhere) && result.topic == Topic::action) || leftOut) {
        result.kind = CliQuestion::Kind::unrecognised;
        result.cut = true;
    }
    return result;
}

CliQuestion unrecognised(const QStringList &drawnRows)
{
    const QStringList screenRows = TerminalComposer::withoutTwinkles(drawnRows);
    const QList<bool> field = fieldRows(screenRows);
    // The CLI's last words, bottom up: key hints, rules, frames, logos and fields left out. Out
    // of a frame, the last paragraph, up to three lines; in a dialog's frame its paragraphs up
    // to its top, which a short pane may have cut.
    QList<QStringList> paragraphs;
    std::optional<qsizetype> frame;
    bool top = false;
    bool gap = true;
    for (qsizetype i = screenRows.size() - 1; i >= 0; --i) {
        const QString &row = screenRows.at(i);
        const QString line = unframed(row).trimmed();
        const bool words = !paragraphs.isEmpty();
        if (frame && *frame >= 0 && frameSide(row) != *frame) {
            top = isRule(line);
            break;
        }
        if (field.at(i) || line.isEmpty()) {
            if (words && (!frame || *frame < 0))
                break;
            gap = true;
            continue;
        }
        if (isKeyHint(line) || isHiddenLinesNote(line) || (line.size() == 1 && isPointer(line.at(0)))) {
            // A hint wrapped in a narrow pane: what was taken below it is its end.
            if (words && paragraphs.first().first().at(0).isLower()) {
                paragraphs.removeFirst();
                // What stands above the hint is a paragraph of its own.
                gap = true;
            }
            continue;
        }
        const bool drawing = isRule(line) || isArtRow(line)
            || std::all_of(line.begin(), line.end(), [](QChar c) { return isFrame(c) || isRuleChar(c) || c.isSpace(); });
        if (drawing) {
            if (words)
                break;
            continue;
        }
        if (!frame)
            frame = frameSide(row);
        if (gap) {
            if (*frame < 0 && words)
                break;
            paragraphs.prepend({});
        }
        gap = false;
        paragraphs.first().prepend(line);
        if (*frame < 0 && paragraphs.first().size() >= 3)
            break;
    }
    const auto text = [](const QStringList &lines) { return masked(lines.mid(0, 6).join(QLatin1Char(' '))).left(textLimit); };
    // The line that asks is the nearest to the bottom that ends a sentence, else that says
    // anything but a link, else the last; the title is the dialog's first, where its top is
    // shown.
    QString question;
    for (const bool sentence : {true, false})
        for (auto p = paragraphs.crbegin(); p != paragraphs.crend() && question.isEmpty(); ++p)
            if (const QString said = text(*p); (!sentence || endsSentence(said)) && !said.startsWith(QLatin1String("http")))
                question = said;
    if (question.isEmpty() && !paragraphs.isEmpty())
        question = text(paragraphs.last());
    CliQuestion result;
    result.kind = CliQuestion::Kind::unrecognised;
    result.question = question;
    result.title = top && paragraphs.size() > 1 ? text(paragraphs.first()) : question;
    return result;
}

std::optional<CliQuestion> cutOff(const QStringList &drawnRows)
{
    const QStringList screenRows = TerminalComposer::withoutTwinkles(drawnRows);
    if (screenRows.isEmpty())
        return std::nullopt;
    const QString last = unframed(screenRows.last()).trimmed();
    // A key hint a narrow pane wrapped ends on the last row too.
    const QString above = screenRows.size() > 1 ? unframed(screenRows.at(screenRows.size() - 2)).trimmed() : QString();
    if (!std::any_of(last.begin(), last.end(), [](QChar c) { return c.isLetter(); }) || isRule(last) || isKeyHint(last)
        || isKeyHint(above) || isArtRow(last) || isHiddenLinesNote(last) || fieldRows(screenRows).last() || leftTask(screenRows))
        return std::nullopt;
    // Read as a dialog whose answers stand under its last row.
    const Screen screen(QStringList(screenRows) << QString());
    CliQuestion result;
    result.kind = CliQuestion::Kind::unrecognised;
    describe(result, screen, screenRows.size());
    // Only a dialog that asks, or one of the CLI's first-run questions, is known to go on.
    if (result.title.isEmpty() || (!asks(result.question) && result.topic == CliQuestion::Topic::other))
        return std::nullopt;
    result.cut = true;
    return result;
}

QByteArray moveKeys(const CliQuestion &question, int option, const MenuKeys &keys)
{
    if (option < 0 || option >= question.options.size())
        return {};
    const int steps = option - question.selected;
    return (steps > 0 ? keys.down : keys.up).repeated(std::abs(steps));
}

int answerOn(const CliQuestion &question, int option, const CliQuestion &shown)
{
    if (question.kind != CliQuestion::Kind::menu || shown.kind != CliQuestion::Kind::menu)
        return option;
    if (option < 0 || option >= question.options.size())
        return -1;
    const QString words = question.options.at(option).simplified();
    for (qsizetype i = 0; i < shown.options.size(); ++i)
        if (shown.options.at(i).simplified() == words)
            return int(i);
    return -1;
}

QByteArray noticeKey(const CliQuestion &question, int option, const MenuKeys &keys)
{
    if (question.kind != CliQuestion::Kind::notice)
        return {};
    if (option == 0)
        return keys.enter;
    return option == 1 && question.options.size() > 1 ? keys.back : QByteArray();
}

} // namespace CliQuestions

} // namespace kavrit::sessions
