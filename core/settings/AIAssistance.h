#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit::ai {

// What a title or summary is about. The activity is untrusted text from the pane.
struct TitleContext {
    QUuid id;
    QString kind;
    QString project;
    QString activity;
    std::optional<QString> directory;
    QString language;

    bool operator==(const TitleContext &) const = default;
};

// One selectable OpenRouter model.
struct OpenRouterModel {
    QString id;
    QString name;
    bool supportsStructuredOutput = false;

    bool operator==(const OpenRouterModel &) const = default;
};

// The assistance features, in the settings' order.
enum class Feature {
    paneTitles,
    activitySubtitles,
    errorSummaries,
    sessionSummaries,
    diffSummaries,
    notificationSummaries,
    naturalLanguageSearch
};
inline constexpr Feature allFeatures[] = {Feature::paneTitles,       Feature::activitySubtitles,
                                          Feature::errorSummaries,   Feature::sessionSummaries,
                                          Feature::diffSummaries,    Feature::notificationSummaries,
                                          Feature::naturalLanguageSearch};
QString toRaw(Feature feature);
QString settingsKey(Feature feature);
bool defaultEnabled(Feature feature);

inline constexpr const char defaultModel[] = "google/gemma-4-26b-a4b-it:free";
inline constexpr const char vaultAccount[] = "openrouter-pane-titles";
inline constexpr int summaryMaxLength = 180;
inline constexpr int terminalLinesForSummary = 24;

// The context signature: the fields joined by line feeds, the activity untrimmed.
QString signature(const TitleContext &context);
// The user message of a request; titles trim the activity, summaries send it as it is.
QString contextText(const TitleContext &context, bool trimActivity);
QString titleSystemText();
QString summarySystemText(const QString &instruction);
QJsonObject titleBody(const QString &model, const TitleContext &context, bool structured);
QJsonObject summaryBody(const QString &model, const TitleContext &context, const QString &instruction);

// The text at choices[0].message.content of a chat-completion reply, or none.
std::optional<QString> completionContent(const QByteArray &body);
// A model's reply made into a pane title of at most 48 characters, or none.
std::optional<QString> cleanTitle(const QString &text, bool structured);
// A summary reply on one line, cut to maxLength characters; none when blank.
std::optional<QString> cleanSummary(const QString &text, int maxLength);

// The free text models of a model-list reply, sorted by name. None when the reply does not
// decode; an entry that lacks a field or has one of the wrong type drops only itself.
std::optional<std::vector<OpenRouterModel>> freeTextModels(const QByteArray &body);
// Ascending by name, case-insensitive and locale-aware; equal names keep their order.
void sortModelsByName(std::vector<OpenRouterModel> &models);

// A key as typed, trimmed; none when it holds anything but printable ASCII.
std::optional<QString> normalisedKey(const QString &typed);
// The first six characters of a key and six bullets; none for an empty key.
std::optional<QString> maskedKey(const QString &key);
// Text with what looks like a secret (tokens, keys, passwords, bearer headers) replaced.
QString maskSecrets(const QString &text);

} // namespace kavrit::ai
