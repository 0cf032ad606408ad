#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

// A chat prompt with attached files: the agent reads the list of paths, the program reads
// the user's words and the attachments back from the JSON between the marker tags.
namespace ChatPromptEnvelope {

struct Attachment {
    QString name;
    QString path;
    bool operator==(const Attachment &) const = default;
};

struct Payload {
    QString message;
    std::vector<Attachment> attachments;
    bool operator==(const Payload &) const = default;
};

QJsonObject toJson(const Payload &payload);
std::optional<Payload> payloadFromJson(const QJsonObject &object);

// The text to send; the message unchanged when there are no attachments.
QString wrap(const QString &message, const std::vector<Attachment> &attachments);
// The payload between the first opening tag and the first closing tag after it.
std::optional<Payload> decodePayload(const QString &text);
std::optional<Payload> unpack(const QString &text);
// The user's words of a sent text.
QString visibleRequest(const QString &text);

} // namespace ChatPromptEnvelope

namespace ChatPromptReadiness {
// Both the command cool-down and the boot grace have passed, and the agent shows its
// prompt or its output has settled.
bool canSend(bool composerReady, bool outputSettled, bool commandCooldownElapsed, bool bootGraceElapsed);
} // namespace ChatPromptReadiness

} // namespace kavrit
