#pragma once

#include <QHash>
#include <QSet>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit::RestorePlanner {

// One thing to restore and the project it belongs to.
template <typename Item>
struct Entry {
    QUuid projectID;
    Item item;

    bool operator==(const Entry &) const = default;
};

template <typename Item>
struct Plan {
    std::vector<Entry<Item>> immediate;   // visible items of the selected project
    std::vector<Entry<Item>> deferred;    // its hidden ones, then other visible ones, then the rest

    bool operator==(const Plan &) const = default;
};

// Orders items for restarting one at a time. Projects are walked in `projectOrder`; items of a
// project not listed there are left out. `isVisible` is asked once per item.
template <typename Item, typename IsVisible>
Plan<Item> plan(const std::vector<QUuid> &projectOrder, const QHash<QUuid, std::vector<Item>> &sessions,
                const std::optional<QUuid> &selectedProjectID, const IsVisible &isVisible)
{
    Plan<Item> result;
    std::vector<Entry<Item>> selectedHidden, otherVisible, otherHidden;
    QSet<QUuid> walked;
    for (const QUuid &project : projectOrder) {
        // A project listed twice is planned once, so nothing is restarted twice.
        if (walked.contains(project))
            continue;
        walked.insert(project);
        const auto items = sessions.constFind(project);
        if (items == sessions.cend())
            continue;
        const bool selected = selectedProjectID && *selectedProjectID == project;
        for (const Item &item : items.value()) {
            const bool visible = isVisible(item);
            auto &group = selected ? (visible ? result.immediate : selectedHidden)
                                   : (visible ? otherVisible : otherHidden);
            group.push_back(Entry<Item>{project, item});
        }
    }
    result.deferred = std::move(selectedHidden);
    result.deferred.insert(result.deferred.end(), otherVisible.begin(), otherVisible.end());
    result.deferred.insert(result.deferred.end(), otherHidden.begin(), otherHidden.end());
    return result;
}

// Stable partition: the entries of `projectID` first, then the others, each in their order.
template <typename Item>
std::vector<Entry<Item>> prioritizing(const std::vector<Entry<Item>> &entries, const QUuid &projectID)
{
    std::vector<Entry<Item>> result;
    result.reserve(entries.size());
    for (const auto &entry : entries) {
        if (entry.projectID == projectID)
            result.push_back(entry);
    }
    for (const auto &entry : entries) {
        if (entry.projectID != projectID)
            result.push_back(entry);
    }
    return result;
}

} // namespace kavrit::RestorePlanner
