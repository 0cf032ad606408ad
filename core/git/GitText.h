#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Small text rules shared by the git and document models.
namespace kavrit::GitText {

// A decimal integer: an optional leading "+" or "-", then ASCII digits only, fitting a
// signed 64-bit integer. Anything else (empty, spaces, other numerals) gives none.
std::optional<qint64> parseDecimal(QStringView text);

// Folds for search: case-, diacritic- and width-insensitive (compatibility decomposition,
// combining marks dropped, then case folding), so "É", "é" and "e" compare alike and
// full-width forms meet their ordinary forms.
QString folded(const QString &text);

// The last component of a slash-separated path: the text after its last "/" once trailing
// "/" characters are removed; "" for "".
QString lastComponent(const QString &path);

// Orders two texts by Unicode code points, canonically equivalent texts comparing equal.
int compareCodePoints(const QString &a, const QString &b);

// White space and line breaks removed at both ends (the Unicode sets).
QString trimmed(const QString &text);

} // namespace kavrit::GitText
