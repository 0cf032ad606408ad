/*
 * Draws a tinted strip that tells why work stopped and offers ways on from there. setFailure feeds
 * it: the reason goes straight to its label, while the interrupted flag picks both the title,
 * through retranslate, and the tint, through paintEvent. Retry and close leave as signals; the
 * banner neither acts on them nor hides itself. Copying is handled here: copyDetails raises
 * m_copied, and retranslate reads that flag to choose the button's words and colour.
 */
#include "app/views/orchestrator/RevozevFailureBanner.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/orchestrator/RevozevViewKit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavrit {

namespace T = ThemePalette;

namespace {

// Replaces the button's whole style sheet, so a call with other colours leaves nothing of the
// earlier one. The pressed fill is the normal one with its brightness divided by 1.2.
void paint(QAbstractButton *button, const QColor &fill, const QColor &text)
{
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                                         " padding: 4px 10px; } QPushButton:pressed { background: %3; }")
                              .arg(cssColor(fill), cssColor(text), cssColor(fill.darker(120))));
}

QPushButton *textButton(const QColor &fill, const QColor &text, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(T::font(11.5, QFont::DemiBold));
    paint(button, fill, text);
    return button;
}

} // namespace

// The callback given to m_copied runs retranslate, which touches the title and two buttons, so the
// flag must not be raised before the body has made them.
RevozevFailureBanner::RevozevFailureBanner(QWidget *parent)
    : QWidget(parent), m_copied(this, InlineErrorStrip::copiedMs, [this] { retranslate(); })
{
    setObjectName(QStringLiteral("revozevFailureBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(10);
    row->addWidget(new RevozevViewKit::Glyph(QStringLiteral("exclamationmark.circle"), 12, T::red(), this), 0,
                   Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    m_title = RevozevViewKit::label(QString(), T::font(12.5, QFont::DemiBold), T::textPrimary(), this);
    m_reason = RevozevViewKit::label(QString(), T::font(11.5), T::textPrimary(), this, true);
    m_reason->setObjectName(QStringLiteral("revozevFailureReason"));
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(m_title);
    text->addWidget(m_reason);
    row->addLayout(text, 1);
    auto *retry = textButton(T::accent(), Qt::black, this);
    retry->setObjectName(QStringLiteral("revozevFailureRetry"));
    m_retry = retry;
    auto *copy = textButton(T::white(0.08), T::textSecondary(), this);
    copy->setObjectName(QStringLiteral("revozevFailureCopy"));
    m_copy = copy;
    m_close = new IconButton(QStringLiteral("xmark"), HelpKey("common.close"), false, 20, this);
    m_close->setObjectName(QStringLiteral("revozevFailureClose"));
    row->addWidget(m_retry, 0, Qt::AlignTop);
    row->addWidget(m_copy, 0, Qt::AlignTop);
    row->addWidget(m_close, 0, Qt::AlignTop);
    connect(retry, &QPushButton::clicked, this, &RevozevFailureBanner::retryRequested);
    connect(copy, &QPushButton::clicked, this, &RevozevFailureBanner::copyDetails);
    connect(m_close, &Pressable::clicked, this, &RevozevFailureBanner::closeRequested);
    // The labels and buttons were made without text; this first call fills them and has to come
    // after m_copy exists.
    retranslate();
    connect(&L10n::shared(), &L10n::languageChanged, this, &RevozevFailureBanner::retranslate);
}

// Can be called again for each new failure. The reason is shown as given, so a language change
// retranslates the title above it but not the reason itself.
void RevozevFailureBanner::setFailure(const QString &reason, bool canRetry, bool interrupted)
{
    // The title and the tint depend on this flag alone, so both are redone just when it flips:
    // retranslate for the words, update for the colours.
    if (m_interrupted != interrupted) {
        m_interrupted = interrupted;
        retranslate();
        update();
    }
    m_reason->setText(reason);
    m_reason->setVisible(!reason.isEmpty());
    m_retry->setVisible(canRetry);
}

void RevozevFailureBanner::copyDetails()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Read back from the labels, so the clipboard gets the wording on show. With an empty reason
    // the text is the title and a line break.
    clipboard->setText(m_title->text() + QLatin1Char('\n') + m_reason->text());
    m_copied.raise();
}

QString RevozevFailureBanner::titleText() const { return m_title->text(); }
QString RevozevFailureBanner::reasonText() const { return m_reason->text(); }

void RevozevFailureBanner::retranslate()
{
    m_title->setText(L(m_interrupted ? "revozev.error.interruptedTitle" : "revozev.error.title"));
    m_retry->setText(L("common.retry"));
    // As the chat's strip says it.
    m_copy->setText(m_copied.on() ? QStringLiteral("\u2713 ") + L("shell.error.copied") : L("shell.error.copy"));
    // The colour follows the same flag as the words, so both must be set in this one pass.
    paint(m_copy, T::white(0.08), m_copied.on() ? T::success() : T::textSecondary());
}

void RevozevFailureBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The 1-pixel pen is centred on the path; the half-pixel inset keeps its outer half inside the
    // widget instead of cut off at the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QColor tint = m_interrupted ? T::amber() : T::red();
    p.fillPath(shape, T::withOpacity(tint, 0.1));
    p.strokePath(shape, QPen(T::withOpacity(tint, 0.35), 1));
}

} // namespace kavrit
