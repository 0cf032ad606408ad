#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The one shortener of every generated title: session and tab titles, chat tab and plan titles,
// and the titles the transcript readers take from prompts. Kept at the bottom of the core so
// that every reader can reach it.
namespace kavrit::TabTitle {

// White space collapsed to single spaces; 49 characters or more are cut to 47, back to the
// last space when at least 24 characters stay before it, and end in "…". None for a text of
// only white space. Characters are user-perceived ones, never half a pair or a flag.
std::optional<QString> clean(QStringView text);

} // namespace kavrit::TabTitle
