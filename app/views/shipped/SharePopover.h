#pragma once

#include "core/shipped/ShippedRecords.h"

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;

namespace kavrit {

class InlineErrorStrip;

enum class ShippedCardFormat { landscape, portrait };

namespace ShippedCardFormats {
QString toRaw(ShippedCardFormat format);
// The card's size in points; the export doubles it in pixels.
QSize exportSize(ShippedCardFormat format);
} // namespace ShippedCardFormats

// What a shareable card tells: the week, the streak and whether it is a personal best.
struct ShippedStory {
    ShippedReport report;
    qint64 streak = 0;
    bool personalBest = false;
};

// The PNG's suggested name, "kavrit-shipped-2025-W01-landscape.png": the ISO week-year and
// week of the week's first day, so the week from Monday 30 December 2024 is 2025-W01.
QString shippedExportFileName(double weekStart, ShippedCardFormat format,
                              const QTimeZone &zone = QTimeZone::systemTimeZone());

// Where the share popover takes its story, its cards and its post texts: the statistics page.
class ShippedShareSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<ShippedStory> story() const = 0;
    // The card of a story in a format, drawn for exactly its export size.
    virtual QWidget *card(const ShippedStory &story, ShippedCardFormat format) const = 0;
    virtual QString linkedInPost(const ShippedStory &story) const = 0;
    virtual QString xPost(const ShippedStory &story) const = 0;

Q_SIGNALS:
    void storyChanged();
};

// The popover: format, preview, copy or save the card as PNG, copy a post text.
class SharePopover : public QFrame {
    Q_OBJECT
public:
    using SavePathChooser = std::function<std::optional<QString>(QWidget *parent, const QString &suggestedName)>;

    static constexpr int copiedMs = 1600;

    explicit SharePopover(ShippedShareSource &source, QWidget *parent = nullptr);

    // The save panel by default; tests answer in its place.
    void setSavePathChooser(SavePathChooser chooser) { m_chooser = std::move(chooser); }

    ShippedCardFormat format() const { return m_format; }
    void setFormat(ShippedCardFormat format);
    // The card at twice its size in pixels; absent without a story.
    std::optional<QImage> renderImage() const;
    QByteArray renderPNG() const;

    void copyImage();
    void savePNG();
    // tag "in" for the LinkedIn post, "x" for the X post.
    void copyPost(const QString &tag);

    bool showsImageCopied() const { return m_copiedImage; }
    std::optional<QString> copiedPost() const { return m_copiedPost; }
    std::optional<QString> saveError() const { return m_saveError; }
    QSizeF previewSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The segments, actions and error; the preview only when the story, format or language
    // changes, since it draws the whole card.
    void sync();
    void syncPreview();
    QWidget *actionButton(const QString &name);

    ShippedShareSource &m_source;
    SavePathChooser m_chooser;
    ShippedCardFormat m_format = ShippedCardFormat::landscape;
    bool m_copiedImage = false;
    std::optional<QString> m_copiedPost;
    std::optional<QString> m_saveError;
    QTimer m_imageReset;
    QTimer m_postReset;
    QList<std::pair<ShippedCardFormat, QWidget *>> m_segments;
    QLabel *m_preview;
    InlineErrorStrip *m_error;
    QList<std::pair<QString, QWidget *>> m_actions;
};

// The page's "Share" button: opens the popover below itself.
class SharePopoverButton : public QWidget {
    Q_OBJECT
public:
    explicit SharePopoverButton(ShippedShareSource &source, QWidget *parent = nullptr);
    void toggle();
    SharePopover *popover() const { return m_popover; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ShippedShareSource &m_source;
    QPointer<SharePopover> m_popover;
};

} // namespace kavrit
