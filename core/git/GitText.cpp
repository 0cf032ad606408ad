/*
 * Free functions on text with no shared state, so they can be called in any order. Failure to read
 * a number is told by an empty optional, while the text functions return a result for every input.
 * Unicode work is done on whole code points, not on UTF-16 units.
 */
#include "core/git/GitText.h"

#include <QList>

#include <algorithm>
#include <limits>

namespace kavrit::GitText {

std::optional<qint64> parseDecimal(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i >= text.size())
        return std::nullopt;
    // Accumulate as a negative number so the most negative value fits too.
    qint64 value = 0;
    constexpr qint64 minValue = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // The division rounds toward zero, so this catches overflow before it happens. At
        // -922337203685477580 a digit 8 still fits and gives the minimum exactly, while a 9 is
        // refused.
        if (value < (minValue + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart in 64 bits, so negating it would overflow.
    if (value == minValue)
        return std::nullopt;
    return -value;
}

QString folded(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const char32_t c : decomposed.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }
    return out.toCaseFolded();
}

QString lastComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == u'/')
        --end;
    if (end == 0)
        return QString();
    // The search starts before the trailing slashes: "a/b//" has end 3 and slash 1, giving "b".
    // With no slash it yields -1 and the whole text is kept.
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

int compareCodePoints(const QString &a, const QString &b)
{
    const QString na = a.normalized(QString::NormalizationForm_C);
    const QString nb = b.normalized(QString::NormalizationForm_C);
    // Raw UTF-16 order would put surrogate pairs before U+E000 to U+FFFF.
    const QList<uint> ua = na.toUcs4();
    const QList<uint> ub = nb.toUcs4();
    const qsizetype n = std::min(ua.size(), ub.size());
    for (qsizetype i = 0; i < n; ++i)
        if (ua[i] != ub[i])
            return ua[i] < ub[i] ? -1 : 1;
    if (ua.size() != ub.size())
        return ua.size() < ub.size() ? -1 : 1;
    return 0;
}

QString trimmed(const QString &text)
{
    // QString::trimmed removes the Unicode white space, line breaks included.
    return text.trimmed();
}

} // namespace kavrit::GitText
