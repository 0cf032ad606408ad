#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace kavrit::BrowserSymbols {

// The colours of the browser's views.
QColor textPrimary();
QColor textSecondary();
QColor accent();
QColor amber();

// A symbol of the program's table as an icon in one colour.
QIcon icon(const QString &symbol, const QColor &color);

} // namespace kavrit::BrowserSymbols
