/*
 * Merges new lessons into the remembered list and converts that list to and from JSON, where one
 * non-string entry refuses the whole record.
 */
#include "core/orchestrator/RevozevMemory.h"

#include <QJsonArray>
#include <QSet>

namespace kavrit {

void RevozevMemory::absorb(const QStringList &newLessons)
{
    QSet<QString> held(lessons.cbegin(), lessons.cend());
    for (const QString &lesson : newLessons) {
        if (held.contains(lesson))
            continue;
        // Recorded at once, so a lesson repeated within newLessons is also added once.
        held.insert(lesson);
        lessons.append(lesson);
    }
    // With 58 held and 5 new, the list reaches 63 and the 3 at the front go.
    if (lessons.size() > limit)
        lessons.remove(0, lessons.size() - limit);
}

QJsonObject toJson(const RevozevMemory &memory)
{
    return QJsonObject{{QStringLiteral("lessons"), QJsonArray::fromStringList(memory.lessons)}};
}

std::optional<RevozevMemory> revozevMemoryFromJson(const QJsonObject &object)
{
    const QJsonValue lessons = object.value(QStringLiteral("lessons"));
    if (!lessons.isArray())
        return std::nullopt;
    RevozevMemory memory;
    for (const QJsonValue &lesson : lessons.toArray()) {
        if (!lesson.isString())
            return std::nullopt;
        memory.lessons.append(lesson.toString());
    }
    return memory;
}

} // namespace kavrit
