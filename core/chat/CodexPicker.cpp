/*
 * Reads the model cache and works out which digits to press in the picker. The order of the
 * catalog parse() returns matters, because digits() numbers the rows by it. digits() rebuilds the
 * menus from the visible models alone: first the row of the model, perhaps in a second list, then
 * that of the effort, perhaps in a second list as well. A choice that the keys 1 to 9 cannot reach
 * gives none.
 */
#include "core/chat/CodexPicker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kavrit::CodexPicker {
namespace {

const QLatin1String autoPrefix("codex-auto-");

bool isHigh(const QString &effort)
{
    return effort == QLatin1String("max") || effort == QLatin1String("ultra");
}

int autoRank(const QString &slug)
{
    if (slug == QLatin1String("codex-auto-fast"))
        return 0;
    if (slug == QLatin1String("codex-auto-balanced"))
        return 1;
    if (slug == QLatin1String("codex-auto-thorough"))
        return 2;
    return 3;
}

// The row of the value counted from 1, as the picker's keys are; 0 means it is not in the list.
template <typename T>
int position(const std::vector<T> &list, const T &value)
{
    const auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? 0 : static_cast<int>(it - list.begin()) + 1;
}

} // namespace

std::vector<CodexModel> parse(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return {};
    const QJsonValue models = document.object().value(QLatin1String("models"));
    if (!models.isArray())
        return {};
    std::vector<CodexModel> out;
    for (const QJsonValue &item : models.toArray()) {
        // An entry that is not an object voids the whole catalog, while an object without a string
        // slug is only skipped.
        if (!item.isObject())
            return {};
        const QJsonObject o = item.toObject();
        const QJsonValue slug = o.value(QLatin1String("slug"));
        if (!slug.isString())
            continue;
        CodexModel model;
        model.slug = slug.toString();
        model.visible = o.value(QLatin1String("visibility")) == QLatin1String("list");
        const QJsonValue level = o.value(QLatin1String("default_reasoning_level"));
        model.defaultEffort = level.isString() ? level.toString() : QStringLiteral("medium");
        const QJsonValue levels = o.value(QLatin1String("supported_reasoning_levels"));
        if (levels.isArray()) {
            const QJsonArray list = levels.toArray();
            // One level that is not an object leaves the efforts empty; an object without a string
            // effort is just passed over.
            const bool allObjects = std::all_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isObject(); });
            if (allObjects)
                for (const QJsonValue &v : list)
                    if (const QJsonValue effort = v.toObject().value(QLatin1String("effort")); effort.isString())
                        model.efforts.append(effort.toString());
        }
        out.push_back(model);
    }
    return out;
}

std::optional<QStringList> efforts(const QString &slug, const std::vector<CodexModel> &catalog)
{
    for (const CodexModel &m : catalog)
        if (m.slug == slug)
            return m.efforts;
    return std::nullopt;
}

std::optional<std::vector<int>> digits(const QString &model, const std::optional<QString> &effort,
                                       const std::vector<CodexModel> &catalog)
{
    std::vector<CodexModel> visible;
    for (const CodexModel &m : catalog)
        if (m.visible)
            visible.push_back(m);
    const auto chosen = std::find_if(visible.begin(), visible.end(), [&](const CodexModel &m) { return m.slug == model; });
    if (chosen == visible.end())
        return std::nullopt;
    std::vector<CodexModel> automatic;
    std::vector<CodexModel> others;
    for (const CodexModel &m : visible)
        (m.slug.startsWith(autoPrefix) ? automatic : others).push_back(m);
    // Automatic models with other names all rank 3, and the stable sort keeps them in catalog
    // order behind the known three.
    std::stable_sort(automatic.begin(), automatic.end(),
                     [](const CodexModel &a, const CodexModel &b) { return autoRank(a.slug) < autoRank(b.slug); });
    const bool isAutomatic = chosen->slug.startsWith(autoPrefix);

    // With two automatic and three other models, the second automatic one gets {2}. The second of
    // the others gets {3, 2}: row 3, after the automatic ones, leads to the list of the others.
    std::vector<int> keys;
    if (automatic.empty())
        keys = {position(others, *chosen)};
    else if (isAutomatic)
        keys = {position(automatic, *chosen)};
    else
        keys = {static_cast<int>(automatic.size()) + 1, position(others, *chosen)};

    std::vector<QString> plain;
    std::vector<QString> high;
    for (const QString &e : chosen->efforts)
        (isHigh(e) ? high : plain).push_back(e);
    // No effort key is added where nothing is left to choose: at most one plain effort and no high
    // one, or an automatic model without high ones.
    const bool noEffortKeys = (isAutomatic && high.empty()) || (plain.size() < 2 && high.empty());
    if (!noEffortKeys) {
        // An effort the model does not list falls back to its default. If that is not listed
        // either, position() gives 0 and there are no keys.
        const QString target = effort && chosen->efforts.contains(*effort) ? *effort : chosen->defaultEffort;
        if (isHigh(target)) {
            std::stable_sort(high.begin(), high.end(), [](const QString &a, const QString &b) {
                return a != QLatin1String("ultra") && b == QLatin1String("ultra");
            });
            const int at = position(high, target);
            if (at == 0)
                return std::nullopt;
            // The high efforts sit behind one row after the plain ones. With low, medium, max and
            // ultra, "medium" adds 2, while "ultra" adds 3 and then 2.
            keys.push_back(static_cast<int>(plain.size()) + 1);
            keys.push_back(at);
        } else {
            const int at = position(plain, target);
            if (at == 0)
                return std::nullopt;
            keys.push_back(at);
        }
    }
    // Each key is a single digit, so a tenth row cannot be typed.
    for (int key : keys)
        if (key < 1 || key > 9)
            return std::nullopt;
    return keys;
}

} // namespace kavrit::CodexPicker
