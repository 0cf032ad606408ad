/*
 * Draws the news as video cards, story rows and compact teaser tiles, and fills two containers
 * with them. NewsService::changed drives both NewsContent::sync() and NewsTeaser::sync(), which
 * compare the service's lists with the ones last shown and rebuild their children when those
 * differ. Cards and tiles paint themselves, asking RemoteImages for a still by address and
 * repainting when its loaded signal names that same address. Sizes are computed apart from
 * painting, so a size method and its paintEvent() have to change together. Clicks end in
 * DiscoverText::openWebLink() with an address built by NewsLinks.
 */
#include "app/views/discover/NewsViews.h"

#include "app/services/discover/RemoteImages.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/discover/DiscoverCards.h"
#include "app/views/discover/DiscoverKit.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;
using namespace ThemePalette;

namespace NewsLinks {
// The outside hosts of the news; only the paths are fixed.
const QString watchPrefix = QStringLiteral("https://www.youtube.com/watch?v=");
const QString thumbnailHost = QStringLiteral("https://i.ytimg.com");
const QString itemPrefix = QStringLiteral("https://news.ycombinator.com/item?id=");
const QString aggregatorHost = QStringLiteral("news.ycombinator.com");

// The id is encoded before it joins an address, whatever the cache held.
static QString encodedID(const AIVideo &video) { return QString::fromLatin1(QUrl::toPercentEncoding(video.id)); }
QString watchPage(const AIVideo &video) { return watchPrefix + encodedID(video); }
// This string is also the key by which cards ask RemoteImages for a still and recognise its loaded
// signal, so the same video has to give the same address each time.
QString thumbnail(const AIVideo &video)
{
    return thumbnailHost + QStringLiteral("/vi/") + encodedID(video) + QStringLiteral("/mqdefault.jpg");
}
QString discussionPage(const HNStory &story) { return itemPrefix + story.id; }
// A story without a link of its own falls back to its discussion page, so a click on the row leads
// somewhere in both cases.
QString storyLink(const HNStory &story) { return story.url.value_or(discussionPage(story)); }
QString storyDetail(const HNStory &story) { return story.domain().value_or(aggregatorHost); }
} // namespace NewsLinks

namespace {

// Empties a layout but keeps the layout itself for refilling. Widgets go through deleteLater(), so
// they live on until control returns to the event loop, while the layout items are freed at once.
void clearLayout(QLayout *layout)
{
    // Taking index 0 repeatedly works because the remaining items move up after each removal;
    // takeAt() returns null once none is left.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        // A nested layout is its own item: its contents are cleared first, then the delete below
        // frees the layout itself.
        if (QLayout *l = item->layout())
            clearLayout(l);
        delete item;
    }
}

// Shared by sizeHint() and paintEvent(), so the letter spacing counted in the measured width is
// the one drawn.
QFont headerFont()
{
    QFont f = ThemePalette::font(11, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    return f;
}

} // namespace

// --- NewsSectionHeader ----------------------------------------------------------------------

NewsSectionHeader::NewsSectionHeader(const QString &title, const QString &icon, QWidget *parent)
    : QWidget(parent), m_title(title), m_icon(icon)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void NewsSectionHeader::setTitle(const QString &title)
{
    m_title = title;
    // The width hint depends on the title, so the layout must ask again; update() alone would
    // repaint inside the old width.
    updateGeometry();
    update();
}

QSize NewsSectionHeader::sizeHint() const
{
    const QFontMetricsF m(headerFont());
    // Icon, gap of 6, title and 2 spare pixels. The title is measured in upper case because that
    // is how it is painted, and capitals usually run wider.
    return QSize(int(std::ceil(symbolPixels(11) + 6 + m.horizontalAdvance(m_title.toUpper()) + 2)), int(std::ceil(m.height() + 2)));
}

void NewsSectionHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = withOpacity(textSecondary(), 0.8);
    const double side = symbolPixels(11);
    Glyphs::paint(p, QRectF(0, (height() - side) / 2, side, side), m_icon, c, side);
    p.setFont(headerFont());
    p.setPen(c);
    p.drawText(QRectF(side + 6, 0, width() - side - 6, height()), Qt::AlignVCenter, m_title.toUpper());
}

// --- VideoCard ------------------------------------------------------------------------------

VideoCard::VideoCard(AIVideo video, RemoteImages *images, QWidget *parent)
    : QWidget(parent), m_video(std::move(video)), m_images(images), m_hover(new HoverFade(this, 130))
{
    // Without an image source the card keeps its placeholder glyph. With one, loaded reports
    // addresses of other cards too, hence the comparison before repainting.
    if (m_images)
        connect(m_images, &RemoteImages::loaded, this, [this](const QString &address) {
            if (address == NewsLinks::thumbnail(m_video))
                update();
        });
    // Makes Qt repaint the widget when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_video.title);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts consult heightForWidth() when the size policy carries this flag; without it the
    // card's height would not follow its column width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Adds up the same parts that paintEvent() stacks: a 16:9 picture, a gap of 8, two title lines, a
// gap of 8 and the channel line. At width 320 the picture takes 180, so the title starts at 188.
// Two lines are reserved even for a short title, which keeps the channel lines of equally wide
// cards level.
int VideoCard::heightForWidth(int width) const
{
    return int(std::ceil(width * 9.0 / 16.0 + 8 + 2 * QFontMetricsF(ThemePalette::font(13.5, QFont::DemiBold)).lineSpacing() + 8 +
                         QFontMetricsF(ThemePalette::font(11.5)).height()));
}

void VideoCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    // The half-pixel inset puts the one-pixel outline on whole pixels instead of blurring it over
    // two; a card 320 wide gets a 319 by 179 box.
    const QRectF thumb(0.5, 0.5, w - 1, w * 9.0 / 16.0 - 1);
    p.setPen(QPen(fadeBetween(white(0.07), withOpacity(accent(), 0.4), m_hover->amount()), 1));
    p.setBrush(white(0.06));
    p.drawRoundedRect(thumb, 9, 9);
    if (const QImage *still = m_images ? m_images->image(NewsLinks::thumbnail(m_video)) : nullptr) {
        paintFilledImage(p, thumb, *still, 9);
        // The picture covers the inner half of the outline, so it is stroked again on top. The
        // brush is cleared first, or the second pass would lay a tint over the picture.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(thumb, 9, 9);
    } else {
        Glyphs::paint(p, thumb, QStringLiteral("play.rectangle"), withOpacity(textSecondary(), 0.5), symbolPixels(20));
    }
    const QFont title = ThemePalette::font(13.5, QFont::DemiBold);
    const double titleTop = w * 9.0 / 16.0 + 8;
    p.setPen(textPrimary());
    drawWrapped(p, QRectF(0, titleTop, w, 2 * QFontMetricsF(title).lineSpacing()), m_video.title, title, 2);
    const double metaTop = titleTop + 2 * QFontMetricsF(title).lineSpacing() + 8;
    const QFont channel = ThemePalette::font(11.5, QFont::Medium), age = ThemePalette::font(11.5);
    const QFontMetricsF cm(channel);
    // Capping the name at 60 % leaves room for the age beside it: on a card 300 wide the name is
    // cut at 180. The age then starts 5 pixels after the shortened name, not after the full one.
    const QString name = cm.elidedText(m_video.channel, Qt::ElideRight, w * 0.6);
    p.setFont(channel);
    p.setPen(textSecondary());
    p.drawText(QPointF(0, metaTop + cm.ascent()), name);
    p.setFont(age);
    p.setPen(withOpacity(textSecondary(), 0.7));
    p.drawText(QPointF(cm.horizontalAdvance(name) + 5, metaTop + cm.ascent()), DiscoverText::relativeTimeText(m_video.publishedAt));
    if (m_hover->on()) {
        const double side = symbolPixels(11);
        Glyphs::paint(p, QRectF(w - side, metaTop, side, cm.height()), QStringLiteral("arrow.up.right"), textSecondary(), side);
    }
}

void VideoCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Acting on release inside the card lets the user back out of a click by dragging away before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        DiscoverText::openWebLink(NewsLinks::watchPage(m_video));
}

// --- HNStoryRow -----------------------------------------------------------------------------

HNStoryRow::HNStoryRow(HNStory story, QWidget *parent) : QWidget(parent), m_story(std::move(story)), m_hover(new HoverFade(this, 120))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HNStoryRow::sizeHint() const
{
    // The 16 is the 8 above and below the two text lines, matching the top of 8 in paintEvent().
    // The width of 400 is a mere hint, as the policy lets the row expand.
    return QSize(400, int(std::ceil(16 + QFontMetricsF(ThemePalette::font(13.5)).height() + 2 + QFontMetricsF(ThemePalette::font(11)).height())));
}

// The one definition of the comment area, used for painting, the tooltip and the click target. It
// spans the full row height and ends 12 before the right edge: with a count 40 wide in a row of
// 600 it runs from 548 to 588.
QRectF HNStoryRow::commentRect() const
{
    // Has to stay the font in which paintEvent() draws the count, or the measured area no longer
    // fits the number.
    const QFont count = ThemePalette::font(11.5, QFont::Normal, Design::monospaced);
    const double w = symbolPixels(11) + 4 + QFontMetricsF(count).horizontalAdvance(QString::number(m_story.comments));
    return QRectF(width() - 12 - w, 0, w, height());
}

bool HNStoryRow::event(QEvent *event)
{
    // The tooltip is answered here because one widget shows two texts, depending on where the
    // pointer rests. Everything else goes on to QWidget, which dispatches the paint and mouse
    // events from there.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = commentRect().contains(help->pos())
                                ? L10n::format(L("discover.news.comments"), {m_story.comments})
                                : m_story.title;
        QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

void HNStoryRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double hover = m_hover->amount();
    if (hover > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.06 * hover));
        p.drawRoundedRect(QRectF(rect()), 9, 9);
    }
    const QFont points = ThemePalette::font(12.5, QFont::DemiBold, Design::monospaced);
    p.setFont(points);
    p.setPen(amber());
    p.drawText(QRectF(12, 0, 36, height()), Qt::AlignRight | Qt::AlignVCenter, QString::number(m_story.points));
    const QRectF comments = commentRect();
    // Titles start at 60 however many digits the points have, because the points are right-aligned
    // in a fixed column of 36 between two gaps of 12.
    const double left = 12 + 36 + 12;
    // What remains between the title's start and the comment area: in a row of 600 with comments
    // at 548 this is 548 - 12 - 60 = 476. The floor of 10 keeps the width positive when the row is
    // very narrow.
    const double textWidth = std::max(10.0, comments.left() - 12 - left);
    const QFont title = ThemePalette::font(13.5), small = ThemePalette::font(11);
    const QFontMetricsF tm(title), sm(small);
    const double top = 8;
    p.setFont(title);
    p.setPen(textPrimary());
    p.drawText(QPointF(left, top + tm.ascent()), tm.elidedText(m_story.title, Qt::ElideRight, textWidth));
    double x = left;
    const double metaBase = top + tm.height() + 2 + sm.ascent();
    p.setFont(small);
    // A story without a domain leaves x untouched, so its age starts flush with the title.
    if (const auto domain = m_story.domain()) {
        p.setPen(withOpacity(textSecondary(), 0.85));
        // The domain gets at most half the text width, 238 of 476, so a long one cannot push the
        // age out of the row.
        const QString d = sm.elidedText(*domain, Qt::ElideRight, textWidth / 2);
        p.drawText(QPointF(x, metaBase), d);
        x += sm.horizontalAdvance(d) + 5;
    }
    p.setPen(withOpacity(textSecondary(), 0.6));
    p.drawText(QPointF(x, metaBase), DiscoverText::relativeTimeText(m_story.createdAt));
    const QColor cc = withOpacity(textSecondary(), m_hover->on() ? 1.0 : 0.7);
    const double side = symbolPixels(11);
    Glyphs::paint(p, QRectF(comments.left(), (height() - side) / 2, side, side), QStringLiteral("bubble.left"), cc, side);
    p.setFont(ThemePalette::font(11.5, QFont::Normal, Design::monospaced));
    p.setPen(cc);
    // The extra 1 gives the number a pixel of slack over its measured width.
    p.drawText(QRectF(comments.left() + side + 4, 0, comments.width() - side - 4 + 1, height()), Qt::AlignVCenter,
               QString::number(m_story.comments));
}

void HNStoryRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The comment count opens the discussion, also for a story with a link of its own.
    if (commentRect().contains(event->position()))
        DiscoverText::openWebLink(NewsLinks::discussionPage(m_story));
    else
        DiscoverText::openWebLink(NewsLinks::storyLink(m_story));
}

// --- VideoSkeleton --------------------------------------------------------------------------

VideoSkeleton::VideoSkeleton(QWidget *parent) : QWidget(parent), m_pulse(new Pulse(this))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Below the picture come a gap of 8, a bar of 10, a gap of 8 and a bar of 9, so width 320 gives
// 180 + 35 = 215. The second bar in paintEvent() starts at h + 26 and ends exactly there.
int VideoSkeleton::heightForWidth(int width) const { return int(std::ceil(width * 9.0 / 16.0 + 8 + 10 + 8 + 9)); }

void VideoSkeleton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The painter's opacity multiplies into every fill below, so the whole placeholder pulses as
    // one.
    p.setOpacity(m_pulse->opacity());
    p.setPen(Qt::NoPen);
    const double w = width(), h = w * 9.0 / 16.0;
    p.setBrush(white(0.06));
    p.drawRoundedRect(QRectF(0, 0, w, h), 9, 9);
    p.setBrush(white(0.055));
    p.drawRoundedRect(QRectF(0, h + 8, w, 10), 4, 4);
    p.drawRoundedRect(QRectF(0, h + 26, std::min(120.0, w), 9), 4, 4);
}

// --- TeaserTile -----------------------------------------------------------------------------

TeaserTile::TeaserTile(QString title, QString detail, QString url, std::optional<QString> thumbnailURL,
                       std::optional<int> points, RemoteImages *images, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_detail(std::move(detail)), m_url(std::move(url)),
      m_thumbnail(std::move(thumbnailURL)), m_points(points), m_images(images), m_hover(new HoverFade(this, 130))
{
    // The handler dereferences m_thumbnail unchecked, so it is connected solely when a value is
    // present.
    if (m_images && m_thumbnail)
        connect(m_images, &RemoteImages::loaded, this, [this](const QString &address) {
            if (address == *m_thumbnail)
                update();
        });
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(60);
}

void TeaserTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double hover = m_hover->amount();
    p.setPen(QPen(fadeBetween(white(0.07), withOpacity(accent(), 0.35), hover), 1));
    p.setBrush(fadeBetween(white(0.04), white(0.07), hover));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    double x = 8;
    p.setPen(Qt::NoPen);
    // A thumbnail takes precedence over points, and a tile with neither starts its text at the
    // left margin. Text begins at 8 + 79 = 87 beside a picture and at 8 + 49 = 57 beside points.
    if (m_thumbnail) {
        const QRectF box(x, (height() - 40) / 2.0, 70, 40);
        p.setBrush(white(0.06));
        p.drawRoundedRect(box, 6, 6);
        if (const QImage *still = m_images ? m_images->image(*m_thumbnail) : nullptr)
            paintFilledImage(p, box, *still, 6);
        x += 70 + 9;
    } else if (m_points) {
        const QRectF box(x, (height() - 40) / 2.0, 40, 40);
        p.setBrush(withOpacity(amber(), 0.10));
        p.drawRoundedRect(box, 6, 6);
        const QFont n = ThemePalette::font(12, QFont::DemiBold, Design::monospaced);
        const QFontMetricsF nm(n);
        const double side = symbolPixels(8.5);
        // Centres the arrow, a gap of 1 and the number as one block. With an arrow of 8 and a
        // number 15 high the block is 24, so it starts 12 above the box's centre.
        const double top = box.center().y() - (side + 1 + nm.height()) / 2;
        Glyphs::paint(p, QRectF(box.left(), top, 40, side), QStringLiteral("arrowtriangle.up.fill"), amber(), side);
        p.setFont(n);
        p.setPen(amber());
        p.drawText(QRectF(box.left(), top + side + 1, 40, nm.height()), Qt::AlignCenter, QString::number(*m_points));
        x += 40 + 9;
    }
    const double w = width() - x - 8;
    const QFont title = ThemePalette::font(12.5, QFont::Medium), detail = ThemePalette::font(10.5);
    const QFontMetricsF tm(title), dm(detail);
    // Estimates the title's lines from its unwrapped width, held between 1 and 2: 250 pixels in a
    // space of 180 give 2, 500 also give 2, and an empty title still gives 1. The inner floor of
    // 1.0 prevents a division by zero in a very narrow tile.
    const int lines = std::max(1, std::min(2, int(std::ceil(tm.horizontalAdvance(m_title) / std::max(1.0, w)))));
    const double block = lines * tm.lineSpacing() + 2 + dm.height();
    // Centring uses the estimated line count, so a one-line title sits closer to the middle than a
    // two-line one.
    const double top = (height() - block) / 2;
    p.setPen(textPrimary());
    drawWrapped(p, QRectF(x, top, w, lines * tm.lineSpacing()), m_title, title, 2);
    p.setFont(detail);
    p.setPen(textSecondary());
    p.drawText(QPointF(x, top + lines * tm.lineSpacing() + 2 + dm.ascent()), dm.elidedText(m_detail, Qt::ElideRight, w));
}

void TeaserTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        DiscoverText::openWebLink(m_url);
}

// --- NewsContent ----------------------------------------------------------------------------

NewsContent::NewsContent(NewsService &news, RemoteImages *images, QWidget *parent)
    : QWidget(parent), m_news(news), m_images(images)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_skeletons = new QWidget;
    // Same grid settings as the video cells in sync(), so the placeholders stand where the cards
    // will appear.
    auto *grid = new AdaptiveGridLayout(224, 310, 14, 14, m_skeletons);
    for (int i = 0; i < 8; ++i)
        grid->addWidget(new VideoSkeleton);
    m_error = new ErrorStrip;
    // Nothing is updated here directly; the outcome arrives through NewsService::changed.
    connect(m_error, &ErrorStrip::retry, this, [this] { m_news.refresh(); });
    m_empty = new QLabel;
    m_empty->setFont(ThemePalette::font(13.5));
    m_empty->setStyleSheet(QStringLiteral("color: %1; padding-top: 20px").arg(cssColor(textSecondary())));
    m_content = new QWidget;
    auto *sections = new QVBoxLayout(m_content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(26);
    // The casts give the braced list a single element type, which C++ needs to deduce it. The four
    // widgets share one column, and sync() shows one at a time.
    for (QWidget *w : {m_skeletons, static_cast<QWidget *>(m_error), static_cast<QWidget *>(m_empty), m_content})
        column->addWidget(w);
    connect(&m_news, &NewsService::changed, this, &NewsContent::sync);
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        // Section headers take their text when built. Forgetting the shown lists makes sync() see
        // a difference and rebuild them in the new language.
        m_shownVideos.clear();
        m_shownStories.clear();
        sync();
    });
    // The service may already hold news before the first changed signal, so the state is set once
    // at construction.
    sync();
}

QList<VideoCard *> NewsContent::videoCards() const { return m_content->findChildren<VideoCard *>(); }
QList<HNStoryRow *> NewsContent::storyRows() const { return m_content->findChildren<HNStoryRow *>(); }

void NewsContent::sync()
{
    // Held news win over loading and over an error, so a failed refresh leaves the old cards up
    // and shows no error strip. With nothing held, loading comes before an error, so a retry shows
    // the skeletons again.
    if (m_news.isEmpty())
        m_state = m_news.loading() ? State::loading : m_news.error() ? State::error : State::empty;
    else
        m_state = State::content;
    m_skeletons->setVisible(m_state == State::loading);
    m_error->setVisible(m_state == State::error);
    m_empty->setVisible(m_state == State::empty);
    m_content->setVisible(m_state == State::content);
    if (m_state == State::error)
        m_error->setMessage(m_news.error().value_or(QString()));
    m_empty->setText(L("discover.news.empty"));
    // Rebuilds solely when a list differs. A change of just the loading flag keeps the existing
    // cards, along with their hover state.
    if (m_state == State::content && (m_news.videos() != m_shownVideos || m_news.stories() != m_shownStories)) {
        m_shownVideos = m_news.videos();
        m_shownStories = m_news.stories();
        // The cast holds because the constructor gives m_content a QVBoxLayout; replacing that
        // layout means changing this line too.
        auto *sections = static_cast<QVBoxLayout *>(m_content->layout());
        clearLayout(sections);
        // An empty list gets neither header nor section, so no title stands over nothing.
        if (!m_shownVideos.isEmpty()) {
            auto *section = new QWidget;
            auto *column = new QVBoxLayout(section);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(10);
            column->addWidget(new NewsSectionHeader(L("discover.news.videos"), QStringLiteral("play.rectangle")));
            auto *cells = new QWidget;
            auto *grid = new AdaptiveGridLayout(224, 310, 14, 14, cells);
            // The const view keeps the range loop from detaching the implicitly shared list, which
            // would copy it.
            for (const AIVideo &v : std::as_const(m_shownVideos))
                grid->addWidget(new VideoCard(v, m_images));
            column->addWidget(cells);
            sections->addWidget(section);
        }
        if (!m_shownStories.isEmpty()) {
            auto *section = new QWidget;
            auto *column = new QVBoxLayout(section);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            column->addWidget(new NewsSectionHeader(L("discover.news.buzz"), QStringLiteral("flame")));
            auto *rows = new QVBoxLayout;
            rows->setSpacing(1);
            for (const HNStory &s : std::as_const(m_shownStories))
                rows->addWidget(new HNStoryRow(s));
            column->addLayout(rows);
            sections->addWidget(section);
        }
    }
    // Held news dim while they refresh.
    const bool dim = m_news.loading() && m_state == State::content;
    // The presence of an effect is itself the record of being dimmed, so one is installed or
    // removed just when that changes.
    if (dim != (m_content->graphicsEffect() != nullptr)) {
        QGraphicsOpacityEffect *effect = nullptr;
        if (dim) {
            effect = new QGraphicsOpacityEffect(m_content);
            effect->setOpacity(0.55);
        }
        // The widget takes ownership of the effect and deletes the one it had; passing null
        // removes the dimming.
        m_content->setGraphicsEffect(effect);
    }
}

bool NewsContent::isDimmed() const { return m_content->graphicsEffect() != nullptr; }

// --- NewsTeaser -----------------------------------------------------------------------------

SeeAllButton::SeeAllButton(QWidget *parent) : Pressable(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Depends on the translated label, so NewsTeaser::sync() calls updateGeometry() to have it read
// again after a language change. The gap of 3 and the chevron's size must match paintEvent().
QSize SeeAllButton::sizeHint() const
{
    const QFontMetricsF m(ThemePalette::font(12, QFont::Medium));
    return QSize(int(std::ceil(m.horizontalAdvance(L("discover.news.seeAll")) + 3 + symbolPixels(8.5))), int(std::ceil(m.height())));
}

void SeeAllButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont f = ThemePalette::font(12, QFont::Medium);
    const QString text = L("discover.news.seeAll");
    const double w = QFontMetricsF(f).horizontalAdvance(text);
    p.setFont(f);
    p.setPen(textSecondary());
    p.drawText(QRectF(0, 0, w + 1, height()), Qt::AlignVCenter, text);
    const double side = symbolPixels(8.5);
    Glyphs::paint(p, QRectF(w + 3, (height() - side) / 2, side, side), QStringLiteral("chevron.right"), textSecondary(), side);
}

NewsTeaser::NewsTeaser(NewsService &news, RemoteImages *images, QWidget *parent)
    : QWidget(parent), m_news(news), m_images(images)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    m_header = new NewsSectionHeader(L("discover.news.teaser"), QStringLiteral("sparkles"));
    header->addWidget(m_header);
    header->addStretch(1);
    m_seeAll = new SeeAllButton;
    connect(m_seeAll, &Pressable::clicked, this, &NewsTeaser::switchToNews);
    header->addWidget(m_seeAll);
    column->addLayout(header);
    m_grid = new QWidget;
    // The layout installs itself on m_grid through the parent argument, so no pointer is kept;
    // sync() reaches it as m_grid->layout().
    new AdaptiveGridLayout(230, 350, 8, 8, m_grid);
    column->addWidget(m_grid);
    connect(&m_news, &NewsService::changed, this, &NewsTeaser::sync);
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        // The header outlives rebuilds and holds its own text, so it needs the new title directly,
        // unlike the button, which looks up its label while painting.
        m_header->setTitle(L("discover.news.teaser"));
        sync();
    });
    sync();
}

QList<TeaserTile *> NewsTeaser::tiles() const { return m_grid->findChildren<TeaserTile *>(); }

void NewsTeaser::sync()
{
    // Without news the whole teaser disappears, header and button included.
    setVisible(!m_news.isEmpty());
    // Stands before the early return below, because a language change usually leaves the lists
    // equal and the button must still be measured and painted anew.
    m_seeAll->updateGeometry();
    m_seeAll->update();
    // mid() stops at the end of a shorter list, so one video gives one tile and none gives none.
    // Comparing just these leading entries means a change further down the lists does not rebuild
    // the tiles.
    const QList<AIVideo> videos = m_news.videos().mid(0, 2);
    const QList<HNStory> stories = m_news.stories().mid(0, 2);
    if (videos == m_shownVideos && stories == m_shownStories)
        return;
    m_shownVideos = videos;
    m_shownStories = stories;
    clearLayout(m_grid->layout());
    for (const AIVideo &v : videos)
        m_grid->layout()->addWidget(
            new TeaserTile(v.title, v.channel, NewsLinks::watchPage(v), NewsLinks::thumbnail(v), std::nullopt, m_images));
    // Stories pass points and no thumbnail, videos the reverse; that choice decides which box the
    // tile paints at its left.
    for (const HNStory &s : stories)
        m_grid->layout()->addWidget(
            new TeaserTile(s.title, NewsLinks::storyDetail(s), NewsLinks::storyLink(s), std::nullopt, s.points, m_images));
}

} // namespace kavrit
