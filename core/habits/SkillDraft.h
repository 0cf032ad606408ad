#pragma once

#include "core/habits/HabitMiner.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace kavrit {

// A skill an agent drafted from a habit: the name (a slug once parsed), when to use it, and
// the Markdown body of its SKILL.md.
struct SkillDraft {
    static constexpr qsizetype maxNameLength = 48;
    static QString systemPrompt();

    QString name;
    QString description;
    QString instructions;

    bool isComplete() const;
    // The whole SKILL.md: front matter, an empty line, the instructions, one line feed.
    QString rendered() const;
    bool operator==(const SkillDraft &) const = default;

    static QString prompt(const HabitCluster &cluster);
    // The first complete object of the answer, which may sit in prose or fences.
    static std::optional<SkillDraft> parse(QStringView answer);
    // Lower-case ASCII letters and digits with single hyphens; may be empty.
    static QString slug(QStringView text);
};

} // namespace kavrit
