/*
 * Splits the first simple command of a shell line into words without running a shell. One cursor
 * moves forward through the text: the outer loop steps over blanks and redirections and asks for a
 * word at a time, and the word reader hands quotes, dollars and backquotes to helpers that leave
 * the cursor past what they read. They share a flag that turns false when a quote or substitution
 * never closes, which stops the whole reading. A part that needs the shell marks its word, whose
 * text then holds just what came before it.
 */
#include "core/sessions/CommandWords.h"

namespace kavrit::sessions::CommandWords {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// What ends a simple command: the next one, a pipe, a group, a new line.
bool endsCommand(QChar c)
{
    return c == u';' || c == u'&' || c == u'|' || c == u'(' || c == u')' || c == u'\n';
}

// A newline is not a blank but ends a command, so it ends a word through endsCommand.
bool endsWord(QChar c)
{
    return isBlank(c) || endsCommand(c) || c == u'<' || c == u'>';
}

// ASCII only, so a letter such as "é" ends a variable's name and belongs to the text after it.
bool isNameCharacter(QChar c)
{
    return c == u'_' || (c.unicode() < 128 && c.isLetterOrNumber());
}

// Good for one read: the cursor and the `complete` flag are not reset.
class Reader {
public:
    explicit Reader(const QString &text) : s(text), n(text.size()) {}

    Command read()
    {
        Command out;
        bool redirected = false;
        while (true) {
            while (i < n && isBlank(s.at(i)))
                ++i;
            // A backslash before a newline continues the line, so between words it counts as a
            // blank. Left to readWord, it would give an empty word when a blank follows it.
            if (i + 1 < n && s.at(i) == u'\\' && s.at(i + 1) == u'\n') {
                i += 2;
                continue;
            }
            // "#" is tested here, at the start of a word, so "a#b" stays one word.
            if (i >= n || s.at(i) == u'#' || endsCommand(s.at(i)))
                break;
            if (s.at(i) == u'<' || s.at(i) == u'>') {
                // A here-document's lines follow: nothing after it is this command's.
                if (s.mid(i, 2) == QLatin1String("<<") && s.mid(i, 3) != QLatin1String("<<<"))
                    break;
                // Takes the whole operator, such as ">>", ">&" or "<<<", so that its target is the
                // next word read.
                ++i;
                while (i < n && (s.at(i) == u'<' || s.at(i) == u'>' || s.at(i) == u'&' || s.at(i) == u'|'))
                    ++i;
                redirected = true;
                continue;
            }
            Word word = readWord();
            // The unfinished word is not added, but the words before it stay in the result.
            if (!complete) {
                out.complete = false;
                break;
            }
            // "2>" names a descriptor, and the word after a redirection is its file.
            const bool descriptor = i < n && (s.at(i) == u'<' || s.at(i) == u'>') && !word.text.isEmpty()
                && std::all_of(word.text.begin(), word.text.end(), [](QChar c) { return c.isDigit(); })
                && word.end - word.begin == word.text.size();
            if (descriptor)
                continue;
            // Clears the flag while testing it, so one word is dropped per redirection: "cmd >out
            // arg" keeps "cmd" and "arg".
            if (std::exchange(redirected, false))
                continue;
            // Moves for kept words only: in "cmd a >out" the end is right after "a".
            out.end = word.end;
            out.words.append(std::move(word));
        }
        return out;
    }

private:
    // Starts on a character that is neither blank nor an end. Adjoining pieces join into one word:
    // a"b c"'d' gives the text "ab cd". Begin and end still span the quotes.
    Word readWord()
    {
        Word w;
        w.begin = i;
        // Adds nothing once the word expands, so "x$Y-z" keeps the text "x".
        const auto add = [&w](const QString &part) {
            if (!w.expands)
                w.text += part;
        };
        while (i < n && complete && !endsWord(s.at(i))) {
            const QChar c = s.at(i);
            const bool first = i == w.begin;
            if (c == u'\\') {
                if (i + 1 >= n) {
                    add(QStringLiteral("\\"));
                    ++i;
                } else {
                    // An escaped newline vanishes with its backslash; another escaped character
                    // stands for itself.
                    if (s.at(i + 1) != u'\n')
                        add(QString(s.at(i + 1)));
                    i += 2;
                }
            } else if (c == u'\'') {
                // Backslashes mean nothing inside single quotes, so the next quote closes.
                const qsizetype close = s.indexOf(u'\'', i + 1);
                if (close < 0) {
                    complete = false;
                    break;
                }
                add(s.mid(i + 1, close - i - 1));
                i = close + 1;
            } else if (c == u'"') {
                ++i;
                doubleQuoted(w);
            } else if (c == u'$') {
                dollar(w, false);
            } else if (c == u'`') {
                w.expands = true;
                ++i;
                skipBackquoted();
            } else if (c == u'*' || c == u'?' || c == u'[' || c == u'{') {
                // A glob or a brace: what it gives depends on the files and the shell.
                w.expands = true;
                ++i;
            } else if (first && c == u'~') {
                // "~" and "~/..." stand for the home folder, "~name" for another user's.
                if (i + 1 < n && s.at(i + 1) != u'/' && !endsWord(s.at(i + 1)))
                    w.expands = true;
                add(QStringLiteral("~"));
                ++i;
            } else if (first && c == u'=' && i + 1 < n && !endsWord(s.at(i + 1))) {
                // zsh puts a program's path for "=name".
                w.expands = true;
                ++i;
            } else {
                add(QString(c));
                ++i;
            }
        }
        w.end = i;
        return w;
    }

    // Called with the cursor just past the opening quote; leaves it past the closing one, or
    // clears `complete`.
    void doubleQuoted(Word &w)
    {
        while (i < n && s.at(i) != u'"') {
            const QChar c = s.at(i);
            // A backslash escapes just these characters here. Before another one it is kept:
            // "a\tb" in double quotes holds a backslash and a "t".
            if (c == u'\\' && i + 1 < n && QStringLiteral("$`\"\\\n").contains(s.at(i + 1))) {
                if (s.at(i + 1) != u'\n' && !w.expands)
                    w.text += s.at(i + 1);
                i += 2;
            } else if (c == u'$') {
                dollar(w, true);
            } else if (c == u'`') {
                w.expands = true;
                ++i;
                skipBackquoted();
            } else {
                if (!w.expands)
                    w.text += c;
                ++i;
            }
            if (!complete)
                return;
        }
        if (i >= n)
            complete = false;
        else
            ++i;
    }

    // At a "$": a parameter, a substitution or a quoting of its own; a "$" before anything else
    // is itself.
    void dollar(Word &w, bool inDoubleQuotes)
    {
        // A null character stands for the end of the text and falls through to the last branch,
        // where the "$" is plain.
        const QChar next = i + 1 < n ? s.at(i + 1) : QChar();
        if (next == u'(') {
            // Only the first "(" is stepped over; in "$((1+2))" the second is counted as a nested
            // one.
            i += 2;
            skipUntilClose(u'(', u')');
        } else if (next == u'{') {
            i += 2;
            skipUntilClose(u'{', u'}');
        } else if (!inDoubleQuotes && next == u'\'') {
            i += 2;
            // Unlike plain single quotes, this form has escapes, so \' does not close it. The step
            // of 2 can carry the cursor past the end, hence the ">=" below.
            while (i < n && s.at(i) != u'\'')
                i += s.at(i) == u'\\' ? 2 : 1;
            if (i >= n)
                complete = false;
            else
                ++i;
        } else if (!inDoubleQuotes && next == u'"') {
            i += 2;
            Word ignored;
            doubleQuoted(ignored);
        } else if (isNameCharacter(next)) {
            i += 1;
            // A positional parameter is one digit: "$12" is "$1" followed by the text "2".
            if (next.isDigit())
                ++i;
            else
                while (i < n && isNameCharacter(s.at(i)))
                    ++i;
        } else if (!next.isNull() && QStringLiteral("@*#?-$!").contains(next)) {
            i += 2;
        } else {
            if (!w.expands)
                w.text += u'$';
            ++i;
            return;
        }
        // Set last, after the parts were stepped over; the plain "$" above returns before it.
        w.expands = true;
    }

    void skipBackquoted()
    {
        while (i < n && s.at(i) != u'`')
            i += s.at(i) == u'\\' ? 2 : 1;
        if (i >= n)
            complete = false;
        else
            ++i;
    }

    // Past the close that matches an open already read, over quotes and nested ones.
    void skipUntilClose(QChar open, QChar close)
    {
        int depth = 1;
        while (i < n && complete) {
            const QChar c = s.at(i);
            if (c == u'\\') {
                i += 2;
            } else if (c == u'\'') {
                const qsizetype end = s.indexOf(u'\'', i + 1);
                if (end < 0)
                    complete = false;
                i = end < 0 ? n : end + 1;
            } else if (c == u'"') {
                ++i;
                Word ignored;
                doubleQuoted(ignored);
            } else if (c == u'`') {
                ++i;
                skipBackquoted();
            } else {
                ++i;
                if (c == open)
                    ++depth;
                else if (c == close && --depth == 0)
                    return;
            }
        }
        // Reached when the text ran out or an inner quote stayed open, before the depth came back
        // to 0.
        complete = false;
    }

    // A reference, not a copy: the text must outlive the reader.
    const QString &s;
    const qsizetype n;
    qsizetype i = 0;
    bool complete = true;
};

} // namespace

Command read(const QString &command)
{
    return Reader(command).read();
}

} // namespace kavrit::sessions::CommandWords
