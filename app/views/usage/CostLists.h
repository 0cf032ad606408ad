#pragma once

#include "core/cost/CostReport.h"
#include "core/shell/SessionModels.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QWidget>

#include <optional>
#include <vector>

namespace kavrit {

class CostCard;

// The breakdown cards of the cost page and the rules behind their rows.
namespace CostLists {

inline constexpr qsizetype projectCap = 8;
inline constexpr qsizetype modelCap = 8;
inline constexpr qsizetype sessionCap = 20;
inline constexpr double barTrack = 168;
inline constexpr double barStub = 3;

// The first open project whose folder is `key` or encloses it ("/" after its path).
std::optional<Project> matchProject(const QString &key, const QList<Project> &projects);
// The fill of a share bar for `cost` against the dearest project's `reference`.
double barWidth(double cost, double reference);
// How many of `count` rows show under a cap of `cap`.
qsizetype shownCount(qsizetype count, qsizetype cap);

CostCard *projectsCard(const std::vector<CostSlice> &projects, const QList<Project> &open, const QLocale &locale);
CostCard *modelsCard(const std::vector<CostSlice> &models, const QLocale &locale);
// `titles`: the live sessions' titles by the transcript they follow.
CostCard *sessionsCard(const std::vector<CostSlice> &sessions, const QHash<QString, QString> &titles,
                       const QLocale &locale);

} // namespace CostLists

// A project's share of the dearest project's cost: a capsule fill on a 168 pt track.
class CostShareBar : public QWidget {
    Q_OBJECT
public:
    CostShareBar(double fill, const QColor &color, QWidget *parent = nullptr);
    double fill() const { return m_fill; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fill;
    QColor m_color;
};

} // namespace kavrit
