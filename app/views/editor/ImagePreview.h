#pragma once

#include "app/views/editor/MediaPreview.h"

#include <QImage>
#include <QSizeF>

#include <optional>

class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace kavrit {

class EmptyStateBlock;

namespace ImageDecoding {
// Larger images are not decoded: their pixels alone would take gigabytes. The allocation
// limit (Qt's is 256 MB) lets the largest of them through at four bytes a pixel.
constexpr qint64 maxPixels = 100'000'000;
constexpr int allocationLimitMB = 512;
struct Result {
    QImage image;
    bool animated = false;
};
// Reads the header first and decodes only within the pixel bound (and the image viewer's
// allocation limit);
// none for a file that is unreadable, undecodable or too large. Safe off the GUI thread.
std::optional<Result> decode(const QString &path);
} // namespace ImageDecoding

// The image viewer: decodes in the background, then shows the image over a checkerboard,
// fitted to the space (never enlarged) or at a zoom from 10 % to 800 %, with a pill giving
// its pixel and file sizes and a floating zoom toolbar.
class ImageMediaPreview : public MediaPreviewBackground {
    Q_OBJECT
public:
    static constexpr double minZoom = 0.1;
    static constexpr double maxZoom = 8.0;

    ImageMediaPreview(const QString &path, qint64 byteCount, QWidget *parent = nullptr);
    ~ImageMediaPreview() override;

    // A new file: back to loading, fitting, zoom 1.
    void setPath(const QString &path, qint64 byteCount);

    bool hasImage() const { return !m_image.isNull(); }
    bool failed() const { return m_failed; }
    bool fitsWindow() const { return m_fitsWindow; }
    double zoom() const { return m_zoom; }
    QSize pixelSize() const { return m_image.size(); }
    bool isAnimated() const;

    void zoomOut();
    void zoomIn();
    void toggleFit();
    void fit();
    void actualSize();

    // The scale that fits a base size into a space, keeping a 12 point margin; never above 1.
    static double fitScale(const QSizeF &base, const QSizeF &space);
    // The size drawn, at least 1 by 1.
    QSizeF displayedSize() const;
    QString zoomLabel() const;
    QString infoText() const;
    QString fitButtonText() const;
    bool actualSizeActive() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showState();
    void relayout();
    void placeOverlays();

    QString m_path;
    qint64 m_byteCount = 0;
    quint64 m_generation = 0;
    QImage m_image;
    QMovie *m_movie = nullptr;
    bool m_failed = false;
    bool m_fitsWindow = true;
    double m_zoom = 1.0;

    QProgressBar *m_spinner;
    EmptyStateBlock *m_failure;
    QScrollArea *m_scroll;
    QWidget *m_canvas;
    QLabel *m_pill;
    QWidget *m_toolbar;
    QPushButton *m_fitLabel;
    class IconButton *m_fitButton;
    class IconButton *m_actualButton;
    QList<class IconButton *> m_toolButtons;
};

} // namespace kavrit
