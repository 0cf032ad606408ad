#pragma once

#include <QHash>
#include <QString>
#include <QTextCharFormat>
#include <QWidget>

#include <optional>
#include <vector>

class QPlainTextEdit;
class QVBoxLayout;

namespace kavrit {

// One permission request of the agent, as the session reports it.
struct ChatToolApprovalRequest {
    QString id;
    QString toolName;
    QString detail;
    QString inputJSON;
    std::optional<QString> preview;
    bool operator==(const ChatToolApprovalRequest &) const = default;
};

// A text coloured line by line: "+" lines green, "-" lines red, "$ " lines accent, but only
// when the text itself starts with "+ ", "- " or "$ ". Each piece is its text and colour
// (none for the block's own colour).
struct ToolOutputPiece {
    QString text;
    std::optional<QColor> colour;
    bool operator==(const ToolOutputPiece &) const = default;
};
std::vector<ToolOutputPiece> toolOutputText(const QString &text);
// A read-only monospaced block of tool input or output, coloured as above, unwrapped (long
// lines scroll sideways) and at most 180 high.
QPlainTextEdit *toolDetailText(const QString &text, int padding, QWidget *parent);

// The pending permission requests of a chat session, one card each with Allow, Always
// (session) and Deny. Cards are kept by request id; answers leave as a signal and the card
// goes when the session drops the request.
class ChatApprovalsView : public QWidget {
    Q_OBJECT
public:
    explicit ChatApprovalsView(QWidget *parent = nullptr);
    void setApprovals(const std::vector<ChatToolApprovalRequest> &approvals);
    QWidget *card(const QString &id) const { return m_cards.value(id); }

signals:
    void answerRequested(const QString &id, bool allow, bool remember);

private:
    QWidget *makeCard(const ChatToolApprovalRequest &request);

    QVBoxLayout *m_column;
    QHash<QString, QWidget *> m_cards;
};

} // namespace kavrit
