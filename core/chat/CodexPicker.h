#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavrit {

// One model of the Codex CLI's model cache.
struct CodexModel {
    QString slug;
    bool visible = false;
    QString defaultEffort;
    QStringList efforts;

    bool operator==(const CodexModel &) const = default;
};

// The Codex CLI's models ("~/.codex/models_cache.json") and the digit keys of its "/model"
// picker.
namespace CodexPicker {
std::vector<CodexModel> parse(const QByteArray &bytes);
// The efforts of the model with that slug, visible or not; none when it is not listed.
std::optional<QStringList> efforts(const QString &slug, const std::vector<CodexModel> &catalog);
// The keys that pick the model and effort in the picker; none when they cannot be typed.
std::optional<std::vector<int>> digits(const QString &model, const std::optional<QString> &effort,
                                       const std::vector<CodexModel> &catalog);
} // namespace CodexPicker

} // namespace kavrit
