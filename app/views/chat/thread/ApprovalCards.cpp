/*
 * Turns a list of pending permission requests into a column of cards, and holds the text colouring
 * those cards use for their previews. Each call to setApprovals is a full snapshot: it matches
 * requests to the cards in m_cards by id, builds the missing ones through makeCard and retires
 * those left over. A preview passes through toolDetailText, which asks toolOutputText for coloured
 * pieces and inserts them one after another. Clicking a button only emits answerRequested; the
 * card stays until a later snapshot lacks its id.
 */
#include "app/views/chat/thread/ApprovalCards.h"
#include "app/base/L10n.h"
#include "app/views/chat/composer/ChatPressButtonStyle.h"

#include "app/views/chat/thread/ChatRowWidgets.h"
#include "app/views/kit/RetiredView.h"
#include "core/workspace/ShellLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace kavrit {

std::vector<ToolOutputPiece> toolOutputText(const QString &text)
{
    // The start of the whole text decides whether anything is coloured, so prose with a "- " list
    // further down stays one plain piece. Empty text gives no pieces at all.
    if (!text.startsWith(QLatin1String("+ ")) && !text.startsWith(QLatin1String("- ")) && !text.startsWith(QLatin1String("$ ")))
        return text.isEmpty() ? std::vector<ToolOutputPiece>{} : std::vector<ToolOutputPiece>{{text, std::nullopt}};
    std::vector<ToolOutputPiece> pieces;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        std::optional<QColor> colour;
        if (line.startsWith(QLatin1Char('+')))
            colour = ChatRowColors::green();
        else if (line.startsWith(QLatin1Char('-')))
            colour = ChatRowColors::red();
        else if (line.startsWith(QLatin1String("$ ")))
            colour = ChatRowColors::accent();
        // The newline dropped by split goes in front of every line but the first, so joining the
        // pieces gives back the exact input. "- a\n+ b" becomes "- a" in red and "\n+ b" in green.
        pieces.push_back({(i == 0 ? QString() : QStringLiteral("\n")) + line, colour});
    }
    return pieces;
}

QPlainTextEdit *toolDetailText(const QString &text, int padding, QWidget *parent)
{
    auto *block = new QPlainTextEdit(parent);
    block->setReadOnly(true);
    block->setLineWrapMode(QPlainTextEdit::NoWrap);
    block->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; font-family: monospace; font-size: 10.5px; border: none; border-radius: 8px; padding: %3px; }")
                             .arg(ChatRowColors::codeWell().name(), ChatRowColors::primary().name())
                             .arg(padding));
    // Each inserted "\n" starts a new text block, which the height below relies on. A piece
    // without a colour gets an empty format and so falls back to the style sheet's colour.
    QTextCursor cursor(block->document());
    for (const ToolOutputPiece &piece : toolOutputText(text)) {
        QTextCharFormat format;
        if (piece.colour)
            format.setForeground(*piece.colour);
        cursor.insertText(piece.text, format);
    }
    const int lines = block->document()->blockCount();
    // With wrapping off, one block is one visible line, so the block count gives the height. With
    // a line spacing of 13 and a padding of 8, three lines need 39 + 16 + 24 = 79; from eleven
    // lines on the 180 cap applies and the rest scrolls.
    block->setFixedHeight(std::min(180, lines * block->fontMetrics().lineSpacing() + 2 * padding + 24));
    return block;
}

namespace {

class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset centres the one-pixel outline on whole pixels; on the bare rect
        // half of the stroke would fall outside the widget and be cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ShellRadius::sheet, ShellRadius::sheet);
        painter.fillPath(shape, ChatRowColors::white(0.05 * 0.82));
        painter.setPen(QPen(ChatRowColors::white(0.07), 1));
        painter.drawPath(shape);
    }
};

// The result ends in a semicolon, so callers can splice it in front of further declarations.
// QColor::name() without a format drops alpha, so a translucent colour would come out opaque here.
QString colourCss(const QColor &colour, double points, int weight = 400)
{
    return QStringLiteral("color: %1; font-size: %2px; font-weight: %3;").arg(colour.name()).arg(points).arg(weight);
}

QPushButton *pill(const QString &title, bool prominent, const QColor &tint, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setFixedHeight(28);
    button->setCursor(Qt::PointingHandCursor);
    // The tint counts only for a pill that is not prominent; a prominent one is black on the
    // accent colour. The faint white needs HexArgb to keep its alpha.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border-radius: 6px; padding: 0 12px; font-size: 12.5px; font-weight: 600; border: none; }")
                              .arg(prominent ? QStringLiteral("black") : tint.name(),
                                   prominent ? ChatRowColors::accent().name() : ChatRowColors::white(0.05).name(QColor::HexArgb)));
    ChatPressButtonStyle::apply(button);
    return button;
}

} // namespace

ChatApprovalsView::ChatApprovalsView(QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(ShellSpace::xxl, ShellSpace::s, ShellSpace::xxl, ShellSpace::s);
    m_column->setSpacing(ShellSpace::s);
    // An explicit hide keeps the empty view from appearing together with its parent; setApprovals
    // shows it once there is a request.
    hide();
}

void ChatApprovalsView::setApprovals(const std::vector<ChatToolApprovalRequest> &approvals)
{
    QHash<QString, QWidget *> previous;
    // After the swap m_cards is empty and is refilled in the loop. Each take removes a reused card
    // from previous, so what remains there has no request any more.
    previous.swap(m_cards);
    for (size_t i = 0; i < approvals.size(); ++i) {
        const ChatToolApprovalRequest &request = approvals[i];
        // A reused card is not filled again: it keeps the texts makeCard gave it.
        QWidget *card = previous.take(request.id);
        if (!card)
            card = makeCard(request);
        // Taking the card out first makes the insert position count only the other cards. Going
        // from A, B to B, C: B moves to 0, C enters at 1, and A is pushed behind them until it is
        // retired.
        m_column->removeWidget(card);
        m_column->insertWidget(int(i), card);
        m_cards.insert(request.id, card);
    }
    // A card whose own button answered it is still in its click: it goes on a later turn.
    for (QWidget *answered : std::as_const(previous))
        retireView(answered, m_column);
    setVisible(!approvals.empty());
}

QWidget *ChatApprovalsView::makeCard(const ChatToolApprovalRequest &request)
{
    auto *card = new Card(this);
    card->setMaximumWidth(680);
    // The outer column has no margins so that the separator reaches both card edges; the body and
    // the button row bring their own.
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(ShellSpace::l, ShellSpace::l, ShellSpace::l, ShellSpace::l);
    body->setSpacing(ShellSpace::s);
    auto *header = new QHBoxLayout;
    header->setSpacing(ShellSpace::s);
    auto *dot = new QLabel(QStringLiteral("\u25CF"), card);
    dot->setStyleSheet(colourCss(ChatRowColors::amber(), 8));
    auto *title = new QLabel(L("shell.chat.approval.header"), card);
    title->setStyleSheet(colourCss(ChatRowColors::primary(), 15));
    auto *badge = new QLabel(request.toolName, card);
    badge->setStyleSheet(QStringLiteral("color: %1; font-family: monospace; font-size: 10.5px; background: %2; border-radius: 10px; padding: 0 6px;")
                             .arg(ChatRowColors::secondary().name(), ChatRowColors::white(0.05).name(QColor::HexArgb)));
    badge->setFixedHeight(20);
    header->addWidget(dot);
    header->addWidget(title, 1);
    header->addWidget(badge);
    body->addLayout(header);
    const bool hasPreview = request.preview && !request.preview->isEmpty();
    // A detail identical to the preview is left out, so the same text is not shown twice. If both
    // are empty, the card has just its header and buttons.
    if (!request.detail.isEmpty() && !(request.preview && *request.preview == request.detail)) {
        auto *detail = new QLabel(request.detail, card);
        detail->setStyleSheet(colourCss(ChatRowColors::secondary(), 12.5));
        detail->setWordWrap(true);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Caps the wrapped detail at about two lines; with a line spacing of 15 that is 34.
        detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * 2 + 4);
        body->addWidget(detail);
    }
    if (hasPreview) {
        auto *preview = toolDetailText(*request.preview, 8, card);
        body->addWidget(preview);
    }
    column->addLayout(body);
    auto *separator = new QFrame(card);
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("background: %1;").arg(ChatRowColors::white(0.08).name(QColor::HexArgb)));
    column->addWidget(separator);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(ShellSpace::l, ShellSpace::m, ShellSpace::l, ShellSpace::m);
    buttons->setSpacing(ShellSpace::s);
    auto *always = new QPushButton(L("shell.chat.approval.always"), card);
    always->setFlat(true);
    always->setCursor(Qt::PointingHandCursor);
    always->setStyleSheet(QStringLiteral("QPushButton { %1 border: none; background: transparent; }").arg(colourCss(ChatRowColors::secondary(), 12.5)));
    ChatPressButtonStyle::apply(always);
    auto *deny = pill(L("shell.chat.approval.deny"), false, ChatRowColors::primary(), card);
    auto *allow = pill(L("shell.chat.approval.allow"), true, ChatRowColors::accent(), card);
    // The handlers run long after this call, when the request reference may be gone, so they
    // capture a copy of the id. The two flags are allow and remember: Always sends true, true,
    // Deny false, false, and Allow true, false.
    const QString id = request.id;
    connect(always, &QPushButton::clicked, this, [this, id] { emit answerRequested(id, true, true); });
    connect(deny, &QPushButton::clicked, this, [this, id] { emit answerRequested(id, false, false); });
    connect(allow, &QPushButton::clicked, this, [this, id] { emit answerRequested(id, true, false); });
    buttons->addWidget(always);
    buttons->addStretch(1);
    buttons->addWidget(deny);
    buttons->addWidget(allow);
    buttons->setSizeConstraint(QLayout::SetMinimumSize);
    column->addLayout(buttons);
    card->setMinimumHeight(0);
    return card;
}

} // namespace kavrit
