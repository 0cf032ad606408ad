#pragma once

#include "core/history/SessionHistory.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

// What one transcript line gives the habit scanner: a prompt the user typed, its time and the
// working folder the line names.
namespace kavrit::SessionHistory {

struct HabitLine {
    std::optional<QString> text;   // absent on a user line that carries no prompt
    std::optional<double> at;      // seconds since 1970
    std::optional<QString> cwd;
    bool operator==(const HabitLine &) const = default;
};

// None when the line is of no interest; then it names no working folder either.
std::optional<HabitLine> habitPrompt(QStringView line, Provider provider);
// `headChecked`: the caller has seen the user type in the line's head and no tool result or
// side-chain mark anywhere in it, as its bytes.
std::optional<HabitLine> claudeHabitLine(QStringView line, bool headChecked = false);
// The same read straight from the line's UTF-8 bytes, head checks done by the caller: no
// conversion of the whole line, only of the strings taken.
std::optional<HabitLine> claudeHabitBytes(std::string_view utf8);
std::optional<HabitLine> codexHabitLine(QStringView line);
std::optional<HabitLine> geminiHabitLine(QStringView line);

} // namespace kavrit::SessionHistory
