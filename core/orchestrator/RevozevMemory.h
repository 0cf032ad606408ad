#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// The lessons earlier runs on one repository left for the next ones: oldest first, no
// repeats, only the most recent ones kept.
struct RevozevMemory {
    static constexpr qsizetype limit = 60;

    QStringList lessons;

    bool operator==(const RevozevMemory &) const = default;

    // Appends each lesson not already held (compared exactly as given), then drops the
    // oldest beyond the limit.
    void absorb(const QStringList &newLessons);
    // One lesson a line; empty for none.
    QString digest() const { return lessons.join(u'\n'); }
};

QJsonObject toJson(const RevozevMemory &memory);
// "lessons" is required and must hold only strings.
std::optional<RevozevMemory> revozevMemoryFromJson(const QJsonObject &object);

} // namespace kavrit
