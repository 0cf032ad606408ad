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

} // namespace kavrit::TerminalText
