#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The two wrappers the chat composer puts around a prompt, read back out of transcripts: the
// attachments envelope "<kavrit-chat-prompt>{json}</kavrit-chat-prompt>" and the mode
// briefing "<kavrit-mode ...>...</kavrit-mode>" in front of the request.
namespace kavrit::PromptWrappers {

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

std::optional<Payload> decodePayload(QStringView text);
// What follows the first "</kavrit-mode>" of a text that begins with "<kavrit-mode", trimmed;
// any other text unchanged.
QString strippedModeBriefing(const QString &text);

} // namespace kavrit::PromptWrappers
