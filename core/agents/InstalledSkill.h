#pragma once

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace kavrit {

// One skill the Claude CLI can use: a folder holding a SKILL.md.
struct InstalledSkill {
    QString id;           // the folder's path
    QString name;         // front matter "name", else the folder's name
    QString description;  // front matter "description", else empty
    QString path;         // the folder's path
    QString group;        // "Perso", "Projet" or the plugin's folder name
    bool operator==(const InstalledSkill &) const = default;
};

namespace Skills {

inline const QString personalGroup = QStringLiteral("Perso");
inline const QString projectGroup = QStringLiteral("Projet");

// The "key: value" lines between a first line of "---" and the next "---"; empty without a
// first "---". Values are kept as written; a later key wins.
QHash<QString, QString> frontMatter(const QString &text);

// A skill of the folder at `path` from its SKILL.md text.
InstalledSkill skill(const QString &path, const QString &skillText, const QString &group);

// Stable sort by group, then by lower-cased name, both in character-code order.
void sort(std::vector<InstalledSkill> &skills);

// The skills whose name, description or group contains the query, ignoring case; all of
// them for an empty query. The query is used as typed.
std::vector<InstalledSkill> filtered(const std::vector<InstalledSkill> &skills, const QString &query);

// Skills grouped: "Perso", then "Projet", then the other groups in character-code order.
std::vector<std::pair<QString, std::vector<InstalledSkill>>> groups(const std::vector<InstalledSkill> &skills);

} // namespace Skills
} // namespace kavrit
