#pragma once

#include "app/views/shipped/SharePopover.h"

#include <QColor>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// What a week's card and posts say, in the interface language at the moment of the call.
namespace kavrit::ShippedStoryText {

struct Badge {
    QString icon;
    QString text;
    QColor tint;
};

struct Moment {
    QString icon;
    QString text;
};

// Every duration of the shipped views: hours and minutes, never below one minute.
QString duration(double seconds);
// Whether the week holds agent work to tell: a duration never reads below a minute, so under
// one the page, the cards and the posts say there was none rather than claim a minute.
bool hasAgentWork(const ShippedReport &report);

QString kicker(const ShippedStory &story);
QString heroValue(const ShippedStory &story);
QString heroLabel(const ShippedStory &story);
std::optional<QString> proof(const ShippedStory &story);
// Peak, longest stretch and best day, each when it holds.
std::vector<Moment> moments(const ShippedStory &story);
// Four (value, label) pairs.
std::vector<std::pair<QString, QString>> stats(const ShippedStory &story);
std::vector<Badge> badges(const ShippedStory &story);
QString linkedInPost(const ShippedStory &story);
QString xPost(const ShippedStory &story);

} // namespace kavrit::ShippedStoryText
