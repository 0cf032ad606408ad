/*
 * Turns the text of a rules file into tokens, then walks them once with a small recursive parser
 * that knows a single call, `prefix_rule`, with literal arguments. Control goes from `readFile` to
 * `read`, which runs `tokens` and hands the list to `Reader`. The parser's methods share one
 * position, `m_i`, and move it forward only, so nothing is retried after a failed step. A failure
 * at any depth comes back as false or an empty optional and ends in `unread`.
 */
#include "core/tools/CodexRules.h"

#include <QFile>
#include <QList>
#include <QStringDecoder>

#include <optional>

namespace kavrit::CodexRules {

namespace {

// The kind keeps a quoted word apart from a bare one: `"allow"` is a text and `allow` a name with
// the same value, and only the text is taken as a decision or a pattern word.
struct Token {
    enum class Kind { name, text, mark };
    Kind kind;
    QString value;
};

// Names, strings (their value) and marks; comments and blanks left out. A string that does not
// close is none: the file is then not read whole.
std::optional<QList<Token>> tokens(const QString &rules)
{
    QList<Token> list;
    qsizetype i = 0;
    while (i < rules.size()) {
        const QChar c = rules.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'#') {
            while (i < rules.size() && rules.at(i) != u'\n')
                ++i;
        } else if (c == u'"' || c == u'\'') {
            QString value;
            // Only the quote that opened the string closes it, so "it's" is one string with the
            // apostrophe inside.
            for (++i; i < rules.size() && rules.at(i) != c; ++i) {
                // An escape stands for something else than its letters: not read as written.
                if (rules.at(i) == u'\\' || rules.at(i) == u'\n')
                    return std::nullopt;
                value += rules.at(i);
            }
            if (i >= rules.size())
                return std::nullopt;
            ++i;
            list.append({Token::Kind::text, value});
        } else if (c.isLetterOrNumber() || c == u'_') {
            const qsizetype from = i;
            while (i < rules.size() && (rules.at(i).isLetterOrNumber() || rules.at(i) == u'_'))
                ++i;
            list.append({Token::Kind::name, rules.mid(from, i - from)});
        } else {
            // Any other character becomes a mark of its own, even one the grammar has no use for.
            // The `+` of `"a" + "b"` is thus kept, and the reader stops at it where it wants a
            // comma or a closing bracket.
            list.append({Token::Kind::mark, QString(c)});
            ++i;
        }
    }
    return list;
}

class Reader {
public:
    explicit Reader(const QList<Token> &list) : m_list(list) {}

    // The whole file as literal rules, each rule's pattern added to `allowed`; false at the
    // first thing that is not one.
    bool rules(QStringList &allowed)
    {
        while (m_i < m_list.size()) {
            if (mark(u';')) {
                ++m_i;
                continue;
            }
            if (!rule(allowed))
                return false;
        }
        return true;
    }

private:
    // Looks at the current token without moving, while `take` also steps past it. Both are false
    // at the end of the list, which is what ends the loops below on an unclosed bracket.
    bool mark(char16_t c) const
    {
        return m_i < m_list.size() && m_list.at(m_i).kind == Token::Kind::mark && m_list.at(m_i).value == QChar(c);
    }
    bool name() const { return m_i < m_list.size() && m_list.at(m_i).kind == Token::Kind::name; }
    bool text() const { return m_i < m_list.size() && m_list.at(m_i).kind == Token::Kind::text; }
    bool take(char16_t c)
    {
        if (!mark(c))
            return false;
        ++m_i;
        return true;
    }

    // `prefix_rule(key = literal, ...)`, keyword arguments only.
    bool rule(QStringList &allowed)
    {
        if (!name() || m_list.at(m_i).value != QLatin1String("prefix_rule"))
            return false;
        ++m_i;
        if (!take(u'('))
            return false;
        // Stays unset until a `pattern` key is read, so a rule without one is told apart and
        // refused at the end. The decision starts as "allow" because a rule that names none lets
        // its commands run.
        std::optional<QStringList> words;
        QString decision = QStringLiteral("allow");
        while (!take(u')')) {
            if (!name())
                return false;
            const QString key = m_list.at(m_i++).value;
            if (!take(u'='))
                return false;
            if (key == QLatin1String("pattern")) {
                words = pattern();
                if (!words || words->isEmpty())
                    return false;
            } else if (key == QLatin1String("decision")) {
                if (!text())
                    return false;
                decision = m_list.at(m_i++).value;
                if (decision != QLatin1String("allow") && decision != QLatin1String("prompt")
                    && decision != QLatin1String("forbidden"))
                    return false;
            } else if (!literal()) {
                return false;
            }
            // A comma is consumed, but a closing bracket is only looked at, since the loop's own
            // condition must take it. This permits a trailing comma and refuses two arguments with
            // nothing between them.
            if (!take(u',') && !mark(u')'))
                return false;
        }
        if (!words)
            return false;
        // `pattern=["git", ["push", "pull"]]` arrives here as the words "git" and "push|pull" and
        // is added as "git push|pull". A rule that prompts or forbids is valid but adds nothing.
        if (decision == QLatin1String("allow"))
            allowed.append(words->join(u' '));
        return true;
    }

    // A list of words, an inner list of words as alternatives.
    std::optional<QStringList> pattern()
    {
        if (!take(u'['))
            return std::nullopt;
        QStringList words;
        while (!take(u']')) {
            if (text()) {
                words.append(m_list.at(m_i++).value);
            } else if (take(u'[')) {
                QStringList alternatives;
                while (!take(u']')) {
                    if (!text())
                        return std::nullopt;
                    alternatives.append(m_list.at(m_i++).value);
                    if (!take(u',') && !mark(u']'))
                        return std::nullopt;
                }
                if (alternatives.isEmpty())
                    return std::nullopt;
                words.append(alternatives.join(u'|'));
            } else {
                return std::nullopt;
            }
            if (!take(u',') && !mark(u']'))
                return std::nullopt;
        }
        return words;
    }

    // A string, a number, a truth value or a list of them, as written.
    bool literal()
    {
        if (text()) {
            ++m_i;
            return true;
        }
        if (name()) {
            const QString &word = m_list.at(m_i).value;
            bool number = false;
            // The tokenizer makes names of digits too, so the number is recognised here. One that
            // does not fit 64 bits fails the conversion and is refused like an unknown name.
            word.toLongLong(&number);
            if (!number && word != QLatin1String("True") && word != QLatin1String("False") && word != QLatin1String("None"))
                return false;
            ++m_i;
            return true;
        }
        if (!take(u'['))
            return false;
        while (!take(u']')) {
            if (!literal())
                return false;
            if (!take(u',') && !mark(u']'))
                return false;
        }
        return true;
    }

    // Held by reference: the token list must outlive the reader, as the local in `read` does.
    const QList<Token> &m_list;
    qsizetype m_i = 0;
};

} // namespace

Reading read(const QString &rules)
{
    Reading reading;
    const auto list = tokens(rules);
    if (!list) {
        reading.unread = true;
        return reading;
    }
    Reader reader(*list);
    // Rules read before the failing one stay in `allowed`, so a caller must look at `unread`
    // before taking the list as complete.
    reading.unread = !reader.rules(reading.allowed);
    return reading;
}

Reading readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, true};
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Storing the result in a QString is what runs the decoding, so the error check has to come
    // after it.
    const QString text = decoder(file.readAll());
    if (decoder.hasError())
        return {{}, true};
    return read(text);
}

} // namespace kavrit::CodexRules
