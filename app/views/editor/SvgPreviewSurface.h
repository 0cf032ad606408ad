#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QSplitter;

namespace kavrit {

class SourceViewer;
class SvgRenderedPreview;

enum class SVGPresentation { split, preview, source };

// An SVG file rendered, as highlighted source, or both side by side. Without a source (the
// file was too large to read) only the rendering shows, over a strip that says so.
class SvgPreviewSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewMinWidth = 260;
    static constexpr int sourceMinWidth = 320;

    SvgPreviewSurface(const QString &path, const std::optional<QString> &source, SVGPresentation presentation,
                      bool wraps, QWidget *parent = nullptr);

    void setSource(const std::optional<QString> &source);
    void setPresentation(SVGPresentation presentation);
    void setWraps(bool wraps);

    bool previewShown() const;
    bool sourceShown() const;
    bool tooLargeStripShown() const;
    SvgRenderedPreview *rendered() const { return m_rendered; }
    SourceViewer *sourceViewer() const { return m_source; }

private:
    void apply();

    std::optional<QString> m_text;
    SVGPresentation m_presentation;
    QSplitter *m_split;
    QWidget *m_previewPane;
    QWidget *m_sourcePane;
    QWidget *m_strip;
    SvgRenderedPreview *m_rendered;
    SourceViewer *m_source;
};

} // namespace kavrit
