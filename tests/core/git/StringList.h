#pragma once

#include <QStringList>

#include <initializer_list>

namespace kavrit::test {

// A QStringList from UTF-8 literals, for tables of expected names.
inline QStringList strings(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

} // namespace kavrit::test
