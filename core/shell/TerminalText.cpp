#include "core/shell/TerminalText.h"

namespace kavrit::TerminalText {

QString sanitized(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0);
        if (!control || u == u'\t' || u == u'\n')
            out.append(c);
    }
    return out;
}

QString lastParagraph(const QStringList &rows, int columns)
{
    qsizetype end = rows.size();
    while (end > 0 && rows.at(end - 1).trimmed().isEmpty())
        --end;
    qsizetype begin = end;
    while (begin > 0 && !rows.at(begin - 1).trimmed().isEmpty())
        --begin;
    QString text;
    for (qsizetype i = begin; i < end; ++i) {
        const bool wrapped = i > begin && columns > 0 && rows.at(i - 1).size() >= columns;
        if (wrapped) {
            text += QStringView(rows.at(i)).trimmed().isEmpty() ? QString() : rows.at(i);
            while (text.endsWith(u' '))
                text.chop(1);
        } else {
            if (!text.isEmpty())
                text += u' ';
            text += rows.at(i).trimmed();
        }
    }
    return text.trimmed();
}

} // namespace kavrit::TerminalText
