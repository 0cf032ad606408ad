/*
 * Reads the terminal title an agent's CLI sets in two independent ways: one function takes its
 * words as a task description, the other takes its first visible glyph as a sign of work or rest.
 * Both depend on the title alone and answer none when it tells them nothing.
 */
#include "core/sessions/TabTitle.h"

#include "core/sessions/SessionValues.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace kavrit::sessions::TabTitle {

namespace {
bool isSpinner(char32_t c)
{
    return (c >= 0x2800 && c <= 0x28FF) || (c >= 0x25CB && c <= 0x25D7) || c == 0x25E6
        || (c >= 0x25F0 && c <= 0x25F7) || c == 0x2B58;
}

} // namespace

std::optional<QString> fromClaudeOSC(const QString &title)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{202F}\\x{205F}\\x{3000}]+"));
    QStringList pieces = title.split(blanks, Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        const QList<uint> scalars = pieces.first().toUcs4();
        // Only the first piece can go, and only when it holds no letter or digit: "✳ Fix login"
        // becomes "Fix login", while "3 tests fail" keeps its 3.
        if (std::none_of(scalars.begin(), scalars.end(), [](uint c) { return QChar::isLetterOrNumber(c); }))
            pieces.removeFirst();
    }
    if (pieces.isEmpty())
        return std::nullopt;
    const QString joined = pieces.join(QLatin1Char(' '));
    if (joined == QLatin1String("Claude Code"))
        return std::nullopt;
    // Tested once the leading glyph is gone, so "✳ ~/src" is refused just as "~/src" is.
    if (pieces.first().startsWith(QLatin1Char('/')) || pieces.first().startsWith(QLatin1Char('~')))
        return std::nullopt;
    return clean(joined);
}

std::optional<ClaudeActivity> claudeActivity(const QString &title)
{
    qsizetype start = 0;
    while (start < title.size() && title.at(start).isSpace())
        ++start;
    if (start >= title.size())
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    finder.setPosition(start);
    qsizetype end = finder.toNextBoundary();
    if (end < 0)
        end = title.size();
    const QString character = title.mid(start, end - start);
    if (character == QStringLiteral("\u2733"))
        return ClaudeActivity::idle;
    const QList<uint> scalars = character.toUcs4();
    if (scalars.size() == 1 && isSpinner(scalars.first()))
        return ClaudeActivity::working;
    return std::nullopt;
}

} // namespace kavrit::sessions::TabTitle
