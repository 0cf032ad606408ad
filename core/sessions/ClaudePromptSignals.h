#pragma once

#include "core/transcripts/ApprovalPolicy.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit::sessions {

// What the Claude CLI shows on its screen: a spinner while it works, a framed dialog with a
// numbered menu and key hints when it needs the user. Rows are plain text, top to bottom.
namespace ClaudePromptSignals {

struct Choice {
    int number = 0;
    QString label;
    bool selected = false;
    bool operator==(const Choice &) const = default;
};

// The status machine passes the last 8 rows.
bool isBusy(const QStringList &screenRows);
// A decision hint on the last written row, or a live numbered menu.
bool awaitsUser(const QStringList &screenRows);
// The status machine passes the last 60 rows.
std::optional<ApprovalPolicy::Request> request(const QStringList &screenRows);

// Exposed for the readers' tests, the draft reader and the CLIs' question reader.
QString clean(const QString &row);
// The box-drawing glyphs that frame a dialog's rows.
bool isFrameGlyph(char32_t c);
bool isDecisionHint(const QString &cleanedRow);
std::optional<Choice> choice(const QString &row);

} // namespace ClaudePromptSignals

} // namespace kavrit::sessions
