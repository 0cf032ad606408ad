#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace kavrit {

enum class CodeLanguage {
    swift, javascript, typescript, python, json, html, css, shell, rust, go, ruby, yaml, markdown, other, diff
};

QString toRaw(CodeLanguage language);
std::optional<CodeLanguage> codeLanguageFromRaw(const QString &raw);
QList<CodeLanguage> allCodeLanguages();

enum class TokenKind { plain, keyword, string, number, comment, type, functionCall, property, punctuation };

// One coloured stretch of a line: a view into the caller's text, never a copy.
struct Token {
    TokenKind kind = TokenKind::plain;
    QStringView text;
    bool operator==(const Token &other) const { return kind == other.kind && text == other.text; }
};

// Colours source code one line at a time without a grammar: comment markers, quotes and
// keywords per language, nothing carried from one line to the next.
namespace CodeHighlight {

CodeLanguage language(const QString &path);
// Tokens covering the whole text in order, each at least one character long. The text must
// outlive the tokens.
QList<Token> tokenize(QStringView text, CodeLanguage language);

} // namespace CodeHighlight
} // namespace kavrit
