#include "core/tools/CodexRules.h"

#include <QList>

#include <optional>

namespace kavrit::CodexRules {

namespace {

struct Token {
    enum class Kind { name, text, mark };
    Kind kind;
    QString value;
};

// Names, strings (their value) and marks; comments and blanks left out.
QList<Token> tokens(const QString &rules)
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
            for (++i; i < rules.size() && rules.at(i) != c; ++i) {
                if (rules.at(i) == u'\\' && i + 1 < rules.size())
                    ++i;
                value += rules.at(i);
            }
            ++i;
            list.append({Token::Kind::text, value});
        } else if (c.isLetterOrNumber() || c == u'_') {
            const qsizetype from = i;
            while (i < rules.size() && (rules.at(i).isLetterOrNumber() || rules.at(i) == u'_'))
                ++i;
            list.append({Token::Kind::name, rules.mid(from, i - from)});
        } else {
            list.append({Token::Kind::mark, QString(c)});
            ++i;
        }
    }
    return list;
}

bool isMark(const QList<Token> &list, qsizetype i, char16_t mark)
{
    return i < list.size() && list.at(i).kind == Token::Kind::mark && list.at(i).value == QChar(mark);
}

// The list that opens at `i`: its words, an inner list's as alternatives; `i` moves past it.
std::optional<QStringList> pattern(const QList<Token> &list, qsizetype &i)
{
    if (!isMark(list, i, u'['))
        return std::nullopt;
    QStringList words;
    for (++i; i < list.size() && !isMark(list, i, u']'); ++i) {
        if (list.at(i).kind == Token::Kind::text) {
            words.append(list.at(i).value);
        } else if (isMark(list, i, u'[')) {
            QStringList alternatives;
            for (++i; i < list.size() && !isMark(list, i, u']'); ++i)
                if (list.at(i).kind == Token::Kind::text)
                    alternatives.append(list.at(i).value);
            words.append(alternatives.join(u'|'));
        } else if (!isMark(list, i, u',')) {
            return std::nullopt;
        }
    }
    if (i >= list.size())
        return std::nullopt;
    ++i;
    return words;
}

} // namespace

QStringList allowed(const QString &rules)
{
    const QList<Token> list = tokens(rules);
    QStringList prefixes;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).kind != Token::Kind::name || list.at(i).value != QLatin1String("prefix_rule") || !isMark(list, i + 1, u'('))
            continue;
        std::optional<QStringList> words;
        QString decision = QStringLiteral("allow");
        int depth = 0;
        for (i += 2; i < list.size() && !(depth == 0 && isMark(list, i, u')')); ++i) {
            const bool key = list.at(i).kind == Token::Kind::name && isMark(list, i + 1, u'=');
            if (key && depth == 0 && list.at(i).value == QLatin1String("pattern")) {
                i += 2;
                words = pattern(list, i);
                --i;
            } else if (key && depth == 0 && list.at(i).value == QLatin1String("decision") && i + 2 < list.size()
                       && list.at(i + 2).kind == Token::Kind::text) {
                decision = list.at(i + 2).value;
                i += 2;
            } else if (isMark(list, i, u'(') || isMark(list, i, u'[')) {
                ++depth;
            } else if (isMark(list, i, u')') || isMark(list, i, u']')) {
                --depth;
            }
        }
        const bool closed = i < list.size();
        if (closed && words && !words->isEmpty() && decision == QLatin1String("allow"))
            prefixes.append(words->join(u' '));
    }
    return prefixes;
}

} // namespace kavrit::CodexRules
