/*
 * Turns the text of a SKILL.md into an InstalledSkill and orders, searches and groups lists of
 * them for display. The text passes through the front matter reader first, and the record is then
 * filled from the keys found there. The functions hold no state and read no files, so the caller
 * supplies the text. Grouping keeps the order it is given within a group, so a list has to be
 * sorted beforehand for its groups to come out sorted.
 */
#include "core/agents/InstalledSkill.h"

#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <algorithm>

namespace kavrit::Skills {
namespace {

QString trimmedBlanks(const QString &text)
{
    // Strips spaces and tabs only, where QString::trimmed would also take line ends and other
    // white space.
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool contains(const QString &text, const QString &query)
{
    return text.contains(query, Qt::CaseInsensitive);
}

} // namespace

QHash<QString, QString> frontMatter(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QHash<QString, QString> result;
    if (lines.isEmpty() || trimmedBlanks(lines.first()) != QLatin1String("---"))
        return result;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (trimmedBlanks(line) == QLatin1String("---"))
            break;
        // The first colon splits the line, so "description: Use when: testing" gives the value
        // "Use when: testing". Lines without a colon are skipped.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        result.insert(trimmedBlanks(line.left(colon)), trimmedBlanks(line.mid(colon + 1)));
    }
    return result;
}

InstalledSkill skill(const QString &path, const QString &skillText, const QString &group)
{
    const auto front = frontMatter(skillText);
    // The folder name stands in only when the key is absent; a bare "name:" line yields an empty
    // name.
    return InstalledSkill{path, front.value(QStringLiteral("name"), QFileInfo(path).fileName()),
                          front.value(QStringLiteral("description")), path, group};
}

void sort(std::vector<InstalledSkill> &skills)
{
    std::stable_sort(skills.begin(), skills.end(), [](const InstalledSkill &a, const InstalledSkill &b) {
        if (a.group != b.group)
            return a.group < b.group;
        return a.name.toLower() < b.name.toLower();
    });
}

std::vector<InstalledSkill> filtered(const std::vector<InstalledSkill> &skills, const QString &query)
{
    if (query.isEmpty())
        return skills;
    std::vector<InstalledSkill> out;
    for (const auto &s : skills) {
        if (contains(s.name, query) || contains(s.description, query) || contains(s.group, query))
            out.push_back(s);
    }
    return out;
}

std::vector<std::pair<QString, std::vector<InstalledSkill>>> groups(const std::vector<InstalledSkill> &skills)
{
    QMap<QString, std::vector<InstalledSkill>> byGroup;  // QMap: character-code order
    for (const auto &s : skills)
        byGroup[s.group].push_back(s);
    std::vector<std::pair<QString, std::vector<InstalledSkill>>> out;
    // take() removes the group from the map, so the loop below does not list it a second time.
    for (const QString &first : {personalGroup, projectGroup}) {
        if (byGroup.contains(first))
            out.emplace_back(first, byGroup.take(first));
    }
    for (auto it = byGroup.cbegin(); it != byGroup.cend(); ++it)
        out.emplace_back(it.key(), it.value());
    return out;
}

} // namespace kavrit::Skills
