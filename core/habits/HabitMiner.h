#pragma once

#include "core/habits/HabitCorpus.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// Requests the user keeps typing, gathered from the prompt corpus into a few ranked habits.
namespace kavrit {

struct HabitCluster {
    QString id;   // FNV-1a of the representative prompt's key: keys dismissals and drafts
    QString title;
    QStringList examples;   // most recent first
    int occurrences = 0;
    int sessions = 0;
    QStringList projects;   // most used first
    std::optional<double> firstAt;
    std::optional<double> lastAt;
    double score = 0;

    // The last non-empty path component of each project.
    QStringList projectNames() const;
    bool operator==(const HabitCluster &) const = default;
};

namespace HabitMiner {

inline constexpr qsizetype minLength = 12;
inline constexpr int minTokens = 2;
inline constexpr int maxTokens = 40;
inline constexpr double similarity = 0.5;
inline constexpr int minOccurrences = 3;
inline constexpr int minSessions = 2;
inline constexpr int maxSuggestions = 8;
inline constexpr int maxExamples = 5;
inline constexpr qsizetype titleLimit = 72;

struct Item {
    QString text;
    QStringList tokens;   // each once, in ascending order
    QString key;   // the tokens in ascending order, joined with spaces
    std::optional<double> at;
    QString session;   // transcript path
    QString project;
};

// At most eight clusters, best first, none of them dismissed.
std::vector<HabitCluster> mine(const HabitCorpus &corpus, const QSet<QString> &dismissed, double now);

// Whether the text reads as a request rather than a question or a remark.
bool isTask(QStringView text);
QSet<QString> tokens(QStringView text);

bool looksLikePath(QStringView word);
bool looksLikeHexID(QStringView run);
bool containsCJK(QStringView text);
QString cjkOnly(QStringView text);
// Case, marks and width folded, Hangul syllables kept whole.
QString fold(QStringView text);
// Ascending by Unicode scalar values.
bool scalarLess(QStringView a, QStringView b);
double jaccard(const QSet<QString> &a, const QSet<QString> &b);
QString stableID(QStringView key);

// The clusters of these items that pass the gates, in rank order; dismissals not applied.
std::vector<HabitCluster> cluster(const std::vector<Item> &items, double now);
// `items` in the order they joined; `sessions` their number of distinct files.
HabitCluster makeCluster(const std::vector<Item> &items, int sessions, double now);

} // namespace HabitMiner
} // namespace kavrit
