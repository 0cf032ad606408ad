/*
 * Splits a line of source text into coloured tokens in one left-to-right scan, driven by a table
 * of comment markers, quotes and keywords per language. tokenize fetches the rules through traits,
 * wraps the text in Characters so that positions count user-perceived characters, and emits views
 * into the caller's text. Each pass of its loop takes one stretch and moves past it, so the tokens
 * adjoin and cover the text. The other functions turn CodeLanguage into raw names and back, or
 * pick it from a path; the raw names depend on the order of the enumerators. Shared state is
 * limited to constant tables.
 */
#include "core/docs/CodeHighlight.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>

#include <vector>

namespace kavrit {
namespace {

// Lexical rules of one language. With a default-constructed Traits, tokenize finds only blanks,
// numbers, words and punctuation.
struct Traits {
    QList<QString> lineComments;
    std::optional<std::pair<QString, QString>> blockComment;
    QSet<QChar> quotes;
    QSet<QString> keywords;
    // First characters that may open a comment, a string or an at-rule. tokenize tries markers and
    // quotes only behind this set, so a start left out here is not recognised at all.
    QSet<QChar> specialStarts;
};

QSet<QString> words(std::initializer_list<const char *> list)
{
    QSet<QString> set;
    for (const char *w : list)
        set.insert(QString::fromLatin1(w));
    return set;
}

Traits makeTraits(QList<QString> lineComments, std::optional<std::pair<QString, QString>> block, QString quotes,
                  QSet<QString> keywords, QString extraStarts = QString())
{
    Traits t;
    t.lineComments = std::move(lineComments);
    t.blockComment = std::move(block);
    for (QChar q : quotes)
        t.quotes.insert(q);
    t.keywords = std::move(keywords);
    // Has to follow the loop above, which fills the quotes.
    t.specialStarts = t.quotes;
    for (const QString &marker : t.lineComments)
        t.specialStarts.insert(marker[0]);
    if (t.blockComment)
        t.specialStarts.insert(t.blockComment->first[0]);
    for (QChar c : extraStarts)
        t.specialStarts.insert(c);
    return t;
}

// Every enumerator needs an entry, even an empty one: the result of find is dereferenced without a
// test for a missing key. The table is built once, on the first call, and callers may keep the
// reference.
const Traits &traits(CodeLanguage language)
{
    static const QHash<CodeLanguage, Traits> table = [] {
        const auto slashes = QList<QString>{QStringLiteral("//")};
        const auto hash = QList<QString>{QStringLiteral("#")};
        const auto cBlock = std::make_optional(std::pair{QStringLiteral("/*"), QStringLiteral("*/")});
        const QString dq = QStringLiteral("\"");
        const QString dqApos = QStringLiteral("\"'");
        const QString allQuotes = QStringLiteral("\"'`");
        // Shared by JavaScript and TypeScript; the + used for TypeScript builds a new set and
        // leaves this one unchanged.
        const QSet<QString> script = words(
            {"var", "let", "const", "function", "return", "if", "else", "for", "while", "do", "switch", "case",
             "default", "break", "continue", "new", "delete", "typeof", "instanceof", "in", "of", "this", "class",
             "extends", "super", "import", "export", "from", "as", "async", "await", "yield", "try", "catch",
             "finally", "throw", "null", "undefined", "true", "false", "static"});
        QHash<CodeLanguage, Traits> t;
        t[CodeLanguage::swift] = makeTraits(
            slashes, cBlock, dq,
            words({"let", "var", "func", "class", "struct", "enum", "protocol", "extension", "import", "if",
                   "else", "guard", "switch", "case", "default", "for", "while", "repeat", "return", "break",
                   "continue", "defer", "do", "try", "catch", "throw", "throws", "as", "is", "in", "where", "init",
                   "self", "super", "nil", "true", "false", "static", "public", "private", "internal", "override",
                   "mutating", "lazy", "weak", "async", "await", "some", "any", "typealias", "subscript"}));
        t[CodeLanguage::javascript] = makeTraits(slashes, cBlock, allQuotes, script);
        t[CodeLanguage::typescript] =
            makeTraits(slashes, cBlock, allQuotes, script + words({"interface", "type", "enum", "implements"}));
        t[CodeLanguage::python] = makeTraits(
            hash, std::nullopt, dqApos,
            words({"def", "class", "return", "if", "elif", "else", "for", "while", "break", "continue", "pass",
                   "import", "from", "as", "with", "lambda", "try", "except", "finally", "raise", "yield",
                   "global", "assert", "del", "in", "is", "not", "and", "or", "None", "True", "False", "async",
                   "await"}));
        t[CodeLanguage::json] = makeTraits({}, std::nullopt, dq, words({"true", "false", "null"}));
        t[CodeLanguage::html] = makeTraits({}, std::pair{QStringLiteral("<!--"), QStringLiteral("-->")}, dqApos, {});
        // The keywords carry their "@", because the at-rule branch of tokenize looks up the word
        // with the sign included. The extra start leads to that branch, as "@" is neither a quote
        // nor a comment marker.
        t[CodeLanguage::css] = makeTraits(
            slashes, cBlock, dqApos,
            words({"@media", "@import", "@charset", "@supports", "@keyframes", "@font-face", "@page", "@layer",
                   "@container", "@use", "@mixin", "@include", "@extend"}),
            QStringLiteral("@"));
        t[CodeLanguage::shell] = makeTraits(
            hash, std::nullopt, dqApos,
            words({"if", "then", "else", "fi", "for", "do", "done", "while", "case", "esac", "function", "export",
                   "local", "return", "in", "elif", "until"}));
        t[CodeLanguage::rust] = makeTraits(
            slashes, cBlock, dq,
            words({"fn", "let", "mut", "const", "static", "struct", "enum", "trait", "impl", "for", "while",
                   "loop", "if", "else", "match", "return", "break", "continue", "pub", "use", "mod", "crate",
                   "self", "Self", "super", "as", "in", "ref", "move", "async", "await", "dyn", "where", "unsafe",
                   "type", "true", "false"}));
        t[CodeLanguage::go] = makeTraits(
            slashes, cBlock, dq,
            words({"func", "var", "const", "type", "struct", "interface", "map", "chan", "if", "else", "for",
                   "range", "switch", "case", "default", "break", "continue", "return", "go", "defer", "package",
                   "import", "select", "true", "false", "nil"}));
        t[CodeLanguage::ruby] = makeTraits(
            hash, std::nullopt, dqApos,
            words({"def", "end", "class", "module", "if", "elsif", "else", "unless", "case", "when", "while",
                   "until", "for", "do", "begin", "rescue", "ensure", "return", "break", "next", "redo", "retry",
                   "yield", "super", "self", "nil", "true", "false", "and", "or", "not", "require"}));
        t[CodeLanguage::yaml] = makeTraits(hash, std::nullopt, dqApos, words({"true", "false", "null"}));
        // No rules for these three. tokenize returns before the lookup for markdown and other,
        // while diff does go through the scan.
        t[CodeLanguage::markdown] = Traits{};
        t[CodeLanguage::other] = Traits{};
        t[CodeLanguage::diff] = Traits{};
        return t;
    }();
    return *table.find(language);
}

// The text as user-perceived characters: the start of each, and the end of the text last.
class Characters {
public:
    // Builds the boundary list, one entry longer than the number of characters, so that character
    // k runs from m_starts[k] to m_starts[k + 1]. An "a" followed by "e" with a combining accent
    // gives 0, 1 and 3: two characters in three code units.
    explicit Characters(QStringView text) : m_text(text)
    {
        // ASCII text has one character per code unit, so the boundary search can be skipped. CR LF
        // is the exception, because the pair forms a single character.
        bool simple = true;
        for (qsizetype i = 0; i < text.size() && simple; ++i) {
            const char16_t c = text[i].unicode();
            simple = c < 0x80 && !(c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n');
        }
        if (simple) {
            m_starts.resize(text.size() + 1);
            for (qsizetype i = 0; i <= text.size(); ++i)
                m_starts[i] = i;
            return;
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
        m_starts.push_back(0);
        while (true) {
            const qsizetype next = finder.toNextBoundary();
            if (next < 0 || next > text.size())
                break;
            // Only growing positions are kept, so no character is empty.
            if (next > m_starts.back())
                m_starts.push_back(next);
        }
        // The end of the text must be the last entry, even if the finder stopped short of it,
        // since count and at rely on it.
        if (m_starts.back() != text.size())
            m_starts.push_back(text.size());
    }

    qsizetype count() const { return qsizetype(m_starts.size()) - 1; }
    qsizetype start(qsizetype k) const { return m_starts[k]; }
    QStringView at(qsizetype k) const { return m_text.mid(m_starts[k], m_starts[k + 1] - m_starts[k]); }
    // The code point that begins character k and decides the class of the whole character;
    // combining marks after it are ignored. A surrogate pair is joined first, because half of it
    // says nothing about the character.
    char32_t first(qsizetype k) const
    {
        const QChar c = m_text[m_starts[k]];
        if (c.isHighSurrogate() && m_starts[k] + 1 < m_text.size() && m_text[m_starts[k] + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, m_text[m_starts[k] + 1]);
        return c.unicode();
    }
    // Whether character k is exactly the one code unit c.
    bool is(qsizetype k, QChar c) const { return m_starts[k + 1] - m_starts[k] == 1 && m_text[m_starts[k]] == c; }
    // None for a character of several code units, so a quote with a combining mark on it does not
    // count as a quote.
    std::optional<QChar> single(qsizetype k) const
    {
        if (m_starts[k + 1] - m_starts[k] != 1)
            return std::nullopt;
        return m_text[m_starts[k]];
    }
    // Whether the characters from k spell the marker, one character per marker unit.
    bool matches(qsizetype k, const QString &marker) const
    {
        // Without this test the loop would read past the end of the boundary list.
        if (k + marker.size() > count())
            return false;
        for (qsizetype j = 0; j < marker.size(); ++j)
            if (!is(k + j, marker[j]))
                return false;
        return true;
    }

private:
    // Not owned: the text has to outlive this object.
    QStringView m_text;
    std::vector<qsizetype> m_starts;
};

bool isWhite(char32_t c) { return QChar::isSpace(c); }
bool isNumeric(char32_t c) { return QChar::isNumber(c); }
// Letter numbers such as the Roman numeral U+2167 count as letters here and as numbers in
// isNumeric. tokenize tests for numbers first, so one at the start of a token opens a number.
bool isLetter(char32_t c) { return QChar::isLetter(c) || QChar::category(c) == QChar::Number_Letter; }
bool isWordChar(char32_t c) { return isLetter(c) || isNumeric(c) || c == U'_'; }
// Accepts the fullwidth forms of the hex digits besides the ASCII ones.
bool isHexDigit(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F')
        || (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

// A lone code point is tested directly. A character of several, such as "E" with a combining
// accent, is upper case when upper-casing leaves it unchanged and lower-casing changes it; the
// second condition rules out characters without case.
bool isUpperCase(QStringView character, char32_t first)
{
    const bool singleCodePoint = character.size() == 1 || (character.size() == 2 && QChar::requiresSurrogates(first));
    if (singleCodePoint)
        return QChar::isUpper(first);
    const QString text = character.toString();
    return text.toUpper() == text && text.toLower() != text;
}

} // namespace

QString toRaw(CodeLanguage language)
{
    // Indexed by the enumerator's value, so the names must stay in the order of CodeLanguage.
    static const char *const names[] = {"swift", "javascript", "typescript", "python", "json",
                                        "html",  "css",        "shell",      "rust",   "go",
                                        "ruby",  "yaml",       "markdown",   "other",  "diff"};
    return QString::fromLatin1(names[int(language)]);
}

// Inverts toRaw by trying each language in turn. The match is case-sensitive, so "Swift" gives
// none.
std::optional<CodeLanguage> codeLanguageFromRaw(const QString &raw)
{
    for (CodeLanguage language : allCodeLanguages())
        if (toRaw(language) == raw)
            return language;
    return std::nullopt;
}

QList<CodeLanguage> allCodeLanguages()
{
    QList<CodeLanguage> all;
    // Relies on consecutive enumerator values from 0 with diff as the last. A language added after
    // diff would be missing here and in codeLanguageFromRaw.
    for (int i = 0; i <= int(CodeLanguage::diff); ++i)
        all.append(CodeLanguage(i));
    return all;
}

namespace CodeHighlight {

// Goes by the file name alone, in lower case: "src/App.TSX" becomes "app.tsx" and gives
// typescript. Only the part after the last dot counts, and an unknown or empty extension gives
// other.
CodeLanguage language(const QString &path)
{
    // Empty pieces are skipped, so a trailing slash does not hide the name.
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    const QString name = (pieces.isEmpty() ? path : pieces.last()).toLower();
    if (name == u"dockerfile" || name == u"makefile")
        return CodeLanguage::shell;
    const qsizetype dot = name.lastIndexOf(u'.');
    // -1 means no dot, and 0 a hidden file such as ".json", whose name is not an extension.
    if (dot <= 0)
        return CodeLanguage::other;
    static const QHash<QString, CodeLanguage> extensions = {
        {QStringLiteral("swift"), CodeLanguage::swift},   {QStringLiteral("js"), CodeLanguage::javascript},
        {QStringLiteral("jsx"), CodeLanguage::javascript}, {QStringLiteral("mjs"), CodeLanguage::javascript},
        {QStringLiteral("cjs"), CodeLanguage::javascript}, {QStringLiteral("ts"), CodeLanguage::typescript},
        {QStringLiteral("tsx"), CodeLanguage::typescript}, {QStringLiteral("py"), CodeLanguage::python},
        {QStringLiteral("json"), CodeLanguage::json},     {QStringLiteral("html"), CodeLanguage::html},
        {QStringLiteral("htm"), CodeLanguage::html},      {QStringLiteral("css"), CodeLanguage::css},
        {QStringLiteral("scss"), CodeLanguage::css},      {QStringLiteral("sh"), CodeLanguage::shell},
        {QStringLiteral("zsh"), CodeLanguage::shell},     {QStringLiteral("bash"), CodeLanguage::shell},
        {QStringLiteral("rs"), CodeLanguage::rust},       {QStringLiteral("go"), CodeLanguage::go},
        {QStringLiteral("rb"), CodeLanguage::ruby},       {QStringLiteral("yml"), CodeLanguage::yaml},
        {QStringLiteral("yaml"), CodeLanguage::yaml},     {QStringLiteral("md"), CodeLanguage::markdown},
        {QStringLiteral("diff"), CodeLanguage::diff},     {QStringLiteral("patch"), CodeLanguage::diff},
    };
    return extensions.value(name.mid(dot + 1), CodeLanguage::other);
}

// For JavaScript, "return foo.bar(1.5); // x" gives the keyword "return", a blank, plain "foo",
// punctuation ".", the call "bar", punctuation "(", the number "1.5", punctuation ");", a blank
// and the comment "// x".
QList<Token> tokenize(QStringView text, CodeLanguage language)
{
    if (text.isEmpty())
        return {};
    if (language == CodeLanguage::markdown || language == CodeLanguage::other)
        return {{TokenKind::plain, text}};
    const Traits &t = traits(language);
    const Characters chars(text);
    const qsizetype n = chars.count();
    QList<Token> tokens;
    // Takes character indexes, the end exclusive, and turns them into code unit offsets.
    auto push = [&](TokenKind kind, qsizetype from, qsizetype to) {
        tokens.append({kind, text.mid(chars.start(from), chars.start(to) - chars.start(from))});
    };
    auto isSpecial = [&](qsizetype k) {
        const auto c = chars.single(k);
        return c && t.specialStarts.contains(*c);
    };

    // p is the first character not yet in a token, q the end of the token being read. q starts at
    // p + 1, so each pass consumes at least one character and the loop ends.
    qsizetype p = 0;
    while (p < n) {
        const char32_t c = chars.first(p);
        qsizetype q = p + 1;
        if (isWhite(c)) {
            while (q < n && isWhite(chars.first(q)))
                ++q;
            push(TokenKind::plain, p, q);
            p = q;
            continue;
        }
        // Tested before the punctuation run at the bottom, which would otherwise take the first
        // character of a string or comment.
        if (isSpecial(p)) {
            bool lineComment = false;
            for (const QString &marker : t.lineComments) {
                if (chars.matches(p, marker)) {
                    lineComment = true;
                    break;
                }
            }
            if (lineComment) {
                // Everything up to the end of the text belongs to the comment, so the scan itself
                // stops here.
                push(TokenKind::comment, p, n);
                break;
            }
            if (t.blockComment && chars.matches(p, t.blockComment->first)) {
                q = n;
                for (qsizetype k = p + t.blockComment->first.size(); k < n; ++k) {
                    if (chars.matches(k, t.blockComment->second)) {
                        q = k + t.blockComment->second.size();
                        break;
                    }
                }
                push(TokenKind::comment, p, q);
                p = q;
                continue;
            }
            // isSpecial has already shown that this character is one code unit, so the optional
            // holds a value.
            const QChar single = *chars.single(p);
            if (t.quotes.contains(single)) {
                while (q < n) {
                    // A backslash takes the next character with it, so an escaped quote does not
                    // close the string. A backslash at the very end has nothing to take and is
                    // read like an ordinary character.
                    if (chars.is(q, u'\\') && q + 1 < n) {
                        q += 2;
                        continue;
                    }
                    // Checked before the step forward, so that the closing quote becomes part of
                    // the token. Only the same quote closes: an apostrophe inside double quotes is
                    // plain content. An unclosed string runs to the end.
                    const bool closes = chars.is(q, single);
                    ++q;
                    if (closes)
                        break;
                }
                push(TokenKind::string, p, q);
                p = q;
                continue;
            }
            if (single == u'@' && language == CodeLanguage::css) {
                // At-rule words take "-" too, so "@font-face" is one word.
                while (q < n && (isWordChar(chars.first(q)) || chars.is(q, u'-')))
                    ++q;
                const QString word = text.mid(chars.start(p), chars.start(q) - chars.start(p)).toString();
                push(t.keywords.contains(word) ? TokenKind::keyword : TokenKind::plain, p, q);
                p = q;
                continue;
            }
            // A start that opened nothing, such as the "/" of a division or the "<" of an HTML
            // tag, is a punctuation token by itself.
            push(TokenKind::punctuation, p, q);
            p = q;
            continue;
        }
        if (isNumeric(c)) {
            // Hexadecimal needs its own branch, because letters end a decimal number: "0xFF" would
            // split into "0" and "xFF".
            if (chars.is(p, u'0') && q < n && (chars.is(q, u'x') || chars.is(q, u'X'))) {
                ++q;
                while (q < n && (isHexDigit(chars.first(q)) || chars.is(q, u'_')))
                    ++q;
            } else {
                auto digits = [&] {
                    while (q < n && (isNumeric(chars.first(q)) || chars.is(q, u'_')))
                        ++q;
                };
                digits();
                // The point joins the number only when a number follows, and only once: "1.5" is
                // one token, "1..5" gives "1", ".." and "5", and "1.2.3" gives "1.2", "." and "3".
                if (q + 1 < n && chars.is(q, u'.') && isNumeric(chars.first(q + 1))) {
                    q += 2;
                    digits();
                }
            }
            push(TokenKind::number, p, q);
            p = q;
            continue;
        }
        if (isLetter(c) || c == U'_') {
            while (q < n && isWordChar(chars.first(q)))
                ++q;
            const QString word = text.mid(chars.start(p), chars.start(q) - chars.start(p)).toString();
            // The first match wins. "if(" stays a keyword, "a.b(" makes b a call rather than a
            // property, and "x.Name" makes Name a property rather than a type. The "(" must follow
            // directly, so "f (" leaves f plain.
            TokenKind kind = TokenKind::plain;
            if (t.keywords.contains(word))
                kind = TokenKind::keyword;
            else if (q < n && chars.is(q, u'('))
                kind = TokenKind::functionCall;
            else if (p > 0 && chars.is(p - 1, u'.'))
                kind = TokenKind::property;
            else if (isUpperCase(chars.at(p), c))
                kind = TokenKind::type;
            push(kind, p, q);
            p = q;
            continue;
        }
        // What is left runs on as one token up to the next character that another branch handles.
        // The isSpecial test keeps quotes and comment markers out of the run.
        while (q < n) {
            const char32_t d = chars.first(q);
            if (isWhite(d) || isNumeric(d) || isLetter(d) || d == U'_' || isSpecial(q))
                break;
            ++q;
        }
        push(TokenKind::punctuation, p, q);
        p = q;
    }
    return tokens;
}

} // namespace CodeHighlight
} // namespace kavrit
