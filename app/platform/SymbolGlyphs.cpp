/*
 * Draws named symbols as glyphs of the Material Icons font: the name maps to a ligature, the
 * ligature is drawn as a white mask, and the mask is tinted and kept in QPixmapCache. Without the
 * font, paint draws a circle. Between startNoting and saveNoted, mask records what it is asked
 * for; saveNoted writes that list, and prepareListed can draw the listed masks on another thread
 * at a later start. The threads share the resolved family and the Ready table, each behind its own
 * mutex; the noting state and the ligature cache have no lock and belong to the main thread.
 */
#include "app/platform/SymbolGlyphs.h"

#include "app/platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QStandardPaths>
#include <QTextLayout>
#include <QThread>

#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

namespace kavrit::platform::SymbolGlyphs {
namespace {

// Tried in this order when no installed family matches; the first file that loads and reports a
// family wins, so the second is read only if the first fails.
const char *const kFontFiles[] = {
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
    "/usr/share/fonts/opentype/material-design-icons-iconfont/MaterialIcons-Regular.otf",
};

// False as well while no application object exists, so family() will not add a font file before
// there is one.
bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Asked from the main thread and from the glyph warm-up. Looking up the installed families
// is safe on any thread; adding the font file is left to the main thread, whose font
// caches and listeners that change reaches.
QString family()
{
    // The mutex covers the whole lookup, so two threads asking at once cannot both resolve the
    // family. An empty optional means "not settled yet", while an optional holding an empty string
    // means "settled: there is no font".
    static std::mutex lock;
    static std::optional<QString> resolved;
    const std::scoped_lock guard(lock);
    if (resolved)
        return *resolved;
    const QString wanted = QStringLiteral("Material Icons");
    if (QFontDatabase::families().contains(wanted)) {
        resolved = wanted;
        return wanted;
    }
    // Returned without filling `resolved`: the answer here is only "not yet", and storing it would
    // keep the main thread from ever adding the font file.
    if (!onMainThread())
        return QString();
    // Set before the loop so that a failure of both files is remembered too; otherwise every later
    // call on the main thread would try them again.
    resolved = QString();
    for (const char *file : kFontFiles) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        // addApplicationFont gives -1 when the file is missing or unreadable, which is the normal
        // case for at least one of the two paths.
        if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty()) {
            resolved = QFontDatabase::applicationFontFamilies(id).first();
            break;
        }
    }
    return *resolved;
}

// Symbol names used across the program and their nearest Material Icons glyph.
const QHash<QString, QString> &table()
{
    // Built on the first call and only read afterwards. Several symbols may share one glyph, and
    // if a symbol is listed twice the later entry is the one kept, so a changed mapping must be
    // changed in both places. An entry here is not checked against the font, unlike a guessed name
    // in materialName.
    static const QHash<QString, QString> map = {
        {QStringLiteral("sparkle"), QStringLiteral("flare")},
        {QStringLiteral("sparkles"), QStringLiteral("auto_awesome")},
        {QStringLiteral("diamond"), QStringLiteral("diamond")},
        {QStringLiteral("terminal"), QStringLiteral("terminal")},
        {QStringLiteral("server.rack"), QStringLiteral("dns")},
        {QStringLiteral("cpu"), QStringLiteral("memory")},
        {QStringLiteral("circle.hexagongrid.circle"), QStringLiteral("hive")},
        {QStringLiteral("circle.hexagongrid.circle.fill"), QStringLiteral("hive")},
        {QStringLiteral("gearshape"), QStringLiteral("settings")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("xmark"), QStringLiteral("close")},
        {QStringLiteral("plus"), QStringLiteral("add")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("globe"), QStringLiteral("public")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("forum")},
        {QStringLiteral("text.bubble"), QStringLiteral("rate_review")},
        {QStringLiteral("rectangle.3.group"), QStringLiteral("dashboard")},
        {QStringLiteral("doc.text"), QStringLiteral("description")},
        {QStringLiteral("checkmark"), QStringLiteral("check")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("warning")},
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("error")},
        {QStringLiteral("chevron.down"), QStringLiteral("expand_more")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron_right")},
        {QStringLiteral("arrow.right"), QStringLiteral("arrow_forward")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("create_new_folder")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("note_add")},
        {QStringLiteral("puzzlepiece.extension"), QStringLiteral("extension")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("cancel")},
        {QStringLiteral("person.crop.circle.badge.plus"), QStringLiteral("person_add")},
        {QStringLiteral("person.crop.circle.badge.questionmark"), QStringLiteral("contact_support")},
        {QStringLiteral("wifi.slash"), QStringLiteral("wifi_off")},
        {QStringLiteral("hourglass"), QStringLiteral("hourglass_empty")},
        {QStringLiteral("pencil"), QStringLiteral("edit")},
        {QStringLiteral("eye"), QStringLiteral("visibility")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("verified_user")},
        {QStringLiteral("wrench.adjustable"), QStringLiteral("build")},
        {QStringLiteral("exclamationmark"), QStringLiteral("priority_high")},
        {QStringLiteral("sidebar.right"), QStringLiteral("view_sidebar")},
        {QStringLiteral("lightbulb"), QStringLiteral("lightbulb")},
        {QStringLiteral("arrow.down.to.line"), QStringLiteral("vertical_align_bottom")},
        {QStringLiteral("xmark.seal"), QStringLiteral("cancel")},
        {QStringLiteral("pause.circle.fill"), QStringLiteral("pause_circle_filled")},
        {QStringLiteral("pause.circle"), QStringLiteral("pause_circle_outline")},
        {QStringLiteral("gauge.with.needle"), QStringLiteral("speed")},
        {QStringLiteral("signature"), QStringLiteral("gesture")},
        {QStringLiteral("bolt.shield"), QStringLiteral("gpp_maybe")},
        {QStringLiteral("shield.slash"), QStringLiteral("remove_moderator")},
        {QStringLiteral("moon.zzz"), QStringLiteral("bedtime")},
        {QStringLiteral("power"), QStringLiteral("power_settings_new")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("undo")},
        {QStringLiteral("infinity"), QStringLiteral("all_inclusive")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("list_alt")},
        {QStringLiteral("ant"), QStringLiteral("bug_report")},
        {QStringLiteral("circle.grid.2x2"), QStringLiteral("apps")},
        {QStringLiteral("bubble.left"), QStringLiteral("chat_bubble_outline")},
        {QStringLiteral("bird"), QStringLiteral("flutter_dash")},
        {QStringLiteral("cursorarrow"), QStringLiteral("near_me")},
        {QStringLiteral("airplane"), QStringLiteral("flight")},
        {QStringLiteral("person.2"), QStringLiteral("group")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh")},
        {QStringLiteral("star"), QStringLiteral("star_border")},
        {QStringLiteral("star.fill"), QStringLiteral("star")},
        {QStringLiteral("book.closed"), QStringLiteral("menu_book")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("build")},
        {QStringLiteral("camera"), QStringLiteral("photo_camera")},
        {QStringLiteral("ellipsis"), QStringLiteral("more_horiz")},
        {QStringLiteral("clock"), QStringLiteral("schedule")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("error_outline")},
        {QStringLiteral("speedometer"), QStringLiteral("speed")},
        {QStringLiteral("square.split.2x1"), QStringLiteral("vertical_split")},
        {QStringLiteral("square.split.1x2"), QStringLiteral("horizontal_split")},
        {QStringLiteral("rectangle.split.2x1"), QStringLiteral("vertical_split")},
        {QStringLiteral("rectangle.split.1x2"), QStringLiteral("horizontal_split")},
        {QStringLiteral("sidebar.leading"), QStringLiteral("view_sidebar")},
        {QStringLiteral("sidebar.left"), QStringLiteral("view_sidebar")},
        {QStringLiteral("command"), QStringLiteral("keyboard_command_key")},
        {QStringLiteral("paperplane.fill"), QStringLiteral("send")},
        {QStringLiteral("arrow.up"), QStringLiteral("arrow_upward")},
        {QStringLiteral("tray"), QStringLiteral("inbox")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("auto_fix_high")},
        {QStringLiteral("rectangle.dashed"), QStringLiteral("crop_free")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("call_split")},
        {QStringLiteral("square.text.square"), QStringLiteral("article")},
        {QStringLiteral("plus.circle"), QStringLiteral("add_circle_outline")},
        {QStringLiteral("minus.circle"), QStringLiteral("remove_circle_outline")},
        {QStringLiteral("chevron.up.chevron.down"), QStringLiteral("unfold_more")},
        {QStringLiteral("rectangle.compress.vertical"), QStringLiteral("unfold_less")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("verified")},
        {QStringLiteral("person.badge.key"), QStringLiteral("vpn_key")},
        {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("settings_input_antenna")},
        {QStringLiteral("checklist"), QStringLiteral("checklist")},
        {QStringLiteral("film"), QStringLiteral("movie")},
        {QStringLiteral("doc.richtext"), QStringLiteral("picture_as_pdf")},
        {QStringLiteral("return"), QStringLiteral("keyboard_return")},
        {QStringLiteral("macwindow.badge.plus"), QStringLiteral("add_to_queue")},
        {QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("wifi_tethering")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("north_east")},
        {QStringLiteral("shippingbox.fill"), QStringLiteral("archive")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("history")},
        {QStringLiteral("eurosign.circle"), QStringLiteral("euro")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("tune")},
        {QStringLiteral("doc"), QStringLiteral("insert_drive_file")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("save")},
        {QStringLiteral("text.alignleft"), QStringLiteral("wrap_text")},
        {QStringLiteral("arrow.left.and.right"), QStringLiteral("swap_horiz")},
        {QStringLiteral("arrow.up.forward.square"), QStringLiteral("open_in_new")},
        {QStringLiteral("doc.badge.ellipsis"), QStringLiteral("file_present")},
        {QStringLiteral("doc.zipper"), QStringLiteral("folder_zip")},
        {QStringLiteral("photo"), QStringLiteral("image")},
        {QStringLiteral("info.circle"), QStringLiteral("info_outline")},
        {QStringLiteral("photo.badge.exclamationmark"), QStringLiteral("broken_image")},
        {QStringLiteral("minus"), QStringLiteral("remove")},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("zoom_out_map")},
        {QStringLiteral("1.magnifyingglass"), QStringLiteral("photo_size_select_actual")},
        {QStringLiteral("waveform"), QStringLiteral("graphic_eq")},
        {QStringLiteral("play.fill"), QStringLiteral("play_arrow")},
        {QStringLiteral("pause.fill"), QStringLiteral("pause")},
        {QStringLiteral("bolt.fill"), QStringLiteral("bolt")},
        {QStringLiteral("stop.fill"), QStringLiteral("stop")},
        {QStringLiteral("paperclip"), QStringLiteral("attach_file")},
        {QStringLiteral("gauge.with.dots.needle.33percent"), QStringLiteral("speed")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check_circle")},
        {QStringLiteral("trash"), QStringLiteral("delete")},
        {QStringLiteral("macwindow"), QStringLiteral("web_asset")},
        {QStringLiteral("arrow.triangle.merge"), QStringLiteral("merge_type")},
        {QStringLiteral("arrow.turn.down.right"), QStringLiteral("subdirectory_arrow_right")},
        {QStringLiteral("shippingbox"), QStringLiteral("archive")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("file_copy")},
        {QStringLiteral("network"), QStringLiteral("settings_ethernet")},
        {QStringLiteral("circle.dashed"), QStringLiteral("radio_button_unchecked")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("warning")},
        {QStringLiteral("bell.fill"), QStringLiteral("notifications")},
        {QStringLiteral("bell.badge.fill"), QStringLiteral("notifications_active")},
        {QStringLiteral("bell.slash.fill"), QStringLiteral("notifications_off")},
        {QStringLiteral("hand.raised.fill"), QStringLiteral("pan_tool")},
        {QStringLiteral("checkmark.bubble.fill"), QStringLiteral("chat")},
        {QStringLiteral("flag.checkered"), QStringLiteral("flag")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("edit_note")},
        {QStringLiteral("xmark.octagon.fill"), QStringLiteral("dangerous")},
        {QStringLiteral("person.2.fill"), QStringLiteral("group")},
        {QStringLiteral("lock.shield"), QStringLiteral("security")},
        {QStringLiteral("dollarsign.circle"), QStringLiteral("monetization_on")},
        {QStringLiteral("arrow.down.right"), QStringLiteral("south_east")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help_outline")},
        {QStringLiteral("flame"), QStringLiteral("local_fire_department")},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("hub")},
        {QStringLiteral("brain"), QStringLiteral("psychology")},
        {QStringLiteral("hammer"), QStringLiteral("construction")},
        {QStringLiteral("newspaper"), QStringLiteral("newspaper")},
        {QStringLiteral("play.rectangle"), QStringLiteral("smart_display")},
        {QStringLiteral("wifi.exclamationmark"), QStringLiteral("wifi_off")},
        {QStringLiteral("arrowtriangle.up.fill"), QStringLiteral("arrow_drop_up")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("trending_up")},
        {QStringLiteral("trophy"), QStringLiteral("emoji_events")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("verified")},
        {QStringLiteral("puzzlepiece.extension.fill"), QStringLiteral("extension")},
        {QStringLiteral("checkmark.shield.fill"), QStringLiteral("verified_user")},
        {QStringLiteral("exclamationmark.shield.fill"), QStringLiteral("gpp_maybe")},
        {QStringLiteral("xmark.shield.fill"), QStringLiteral("gpp_bad")},
        {QStringLiteral("shield"), QStringLiteral("shield")},
        {QStringLiteral("arrow.down"), QStringLiteral("arrow_downward")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("file_download")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("share")},
        {QStringLiteral("bolt.horizontal"), QStringLiteral("flash_on")},
        // The shipped page's cards, moments and personas.
        {QStringLiteral("clock.fill"), QStringLiteral("schedule")},
        {QStringLiteral("calendar"), QStringLiteral("calendar_today")},
        {QStringLiteral("calendar.badge.clock"), QStringLiteral("date_range")},
        {QStringLiteral("folder.fill"), QStringLiteral("folder")},
        {QStringLiteral("flame.fill"), QStringLiteral("local_fire_department")},
        {QStringLiteral("trophy.fill"), QStringLiteral("emoji_events")},
        {QStringLiteral("figure.run"), QStringLiteral("directions_run")},
        {QStringLiteral("moon.stars.fill"), QStringLiteral("bedtime")},
        {QStringLiteral("sunrise.fill"), QStringLiteral("wb_twilight")},
        {QStringLiteral("metronome.fill"), QStringLiteral("av_timer")},
        {QStringLiteral("square.stack.3d.up.fill"), QStringLiteral("layers")},
        {QStringLiteral("timer"), QStringLiteral("timer")},
        {QStringLiteral("key"), QStringLiteral("vpn_key")},
        {QStringLiteral("bolt"), QStringLiteral("bolt")},
        {QStringLiteral("waveform.path.ecg"), QStringLiteral("monitor_heart")},
        {QStringLiteral("hand.raised"), QStringLiteral("pan_tool")},
        {QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("how_to_reg")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("find_in_page")},
        {QStringLiteral("square.3.layers.3d"), QStringLiteral("layers")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("verified_user")},
        {QStringLiteral("plus.rectangle.on.folder"), QStringLiteral("create_new_folder")},
        // The tour's pictures.
        {QStringLiteral("bell.badge"), QStringLiteral("notifications_active")},
        {QStringLiteral("circle.dotted"), QStringLiteral("radio_button_unchecked")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron_left")},
    };
    return map;
}

// True when the font turns `name` into exactly one glyph. Main thread only: the glyph
// warm-up draws the ligature texts it was given and never guesses one.
bool hasLigature(const QString &name)
{
    // Answered before the cache is touched, so a "no" given for lack of a font is not remembered
    // against the name.
    if (family().isEmpty() || name.isEmpty())
        return false;
    static QHash<QString, bool> known;
    const auto it = known.constFind(name);
    if (it != known.cend())
        return *it;
    // The name is laid out as one line and its glyphs are counted. A known ligature such as
    // "search" collapses from six letters to one glyph, while an unknown word keeps about one
    // glyph per letter. The size of 32 is only for shaping; the answer is kept per name, not per
    // size.
    QTextLayout layout(name, font(32));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    qsizetype glyphs = 0;
    for (const QGlyphRun &run : layout.glyphRuns())
        glyphs += run.glyphIndexes().size();
    known.insert(name, glyphs == 1);
    return glyphs == 1;
}

} // namespace

// Can turn from false to true when first asked from the main thread, since that call is what may
// load the font file.
bool available() { return !family().isEmpty(); }

// The font for ligature texts at a whole pixel size, rounded half away from zero: 13.5 becomes 14.
// A size below 1 is raised to 1, because QFont rejects a pixel size of zero or less. Called from
// both threads, it relies on nothing shared but family().
QFont font(double pixelSize)
{
    QFont f(family().isEmpty() ? QStringLiteral("sans-serif") : family());
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    // Keeps Qt from borrowing missing characters from another font, which would mix foreign
    // letters into a symbol and upset the glyph count in hasLigature.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

// The table decides first. A symbol outside it is tried with its dots turned into underscores, so
// "arrow.back" becomes "arrow_back" and is used if the font shapes that into one glyph. What
// remains, including an empty name or a guess made without the font, becomes the question mark
// glyph. The guess goes through hasLigature, so this too is for the main thread.
QString materialName(const QString &symbol)
{
    const auto it = table().constFind(symbol);
    if (it != table().cend())
        return *it;
    QString guess = symbol;
    guess.replace(QLatin1Char('.'), QLatin1Char('_'));
    return hasLigature(guess) ? guess : QStringLiteral("help_outline");
}

namespace {

// Lists of first-frame masks: a header line, then one line per mask, "<ligature> <pixel size>
// <side> <pixel ratio>". Anything else makes the whole list void; it is only a cache.
const QByteArray kListHeader = QByteArrayLiteral("kavrit-first-frame-glyphs 1");
// Both limits are enforced when a list is parsed, so a damaged or huge file costs a bounded read.
// Readers ask for one byte more than this limit, which is how an oversized file is told from one
// that just fits.
constexpr qsizetype kMaxListBytes = 64 * 1024;
constexpr qsizetype kMaxListed = 512;

// One mask as it is listed. These four values decide its pixels, together with the font family;
// colour is left out because it is applied later.
struct MaskNote {
    QString text;
    double pixelSize = 0;
    double side = 0;
    qreal dpr = 1;
};

// Limits a ligature to 1 to 64 ASCII letters, digits and underscores. With no space or line break
// in it, the text cannot upset the split of a list line into four words, and the Latin-1
// conversion in formatList loses nothing.
bool plausibleText(const QString &text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

// Applied both when a mask is noted and when a line is read, so that what is written can be read
// back. The limits cap one mask at 512 * 8 = 4096 pixels a side, or 64 MiB at four bytes a pixel.
// A NaN fails the comparisons and an infinity fails the upper limits, so neither reaches the
// drawing code.
bool plausible(const MaskNote &n)
{
    return plausibleText(n.text) && n.pixelSize >= 1 && n.pixelSize <= 256 && n.side >= 1 && n.side <= 512
        && n.dpr > 0 && n.dpr <= 8;
}

// Seventeen significant digits bring a double back exactly when it is parsed. The warm-up builds
// its keys from parsed numbers and the main thread from the original ones; with fewer digits a
// size such as 22.4 might come back slightly different and its mask would not be found.
QString number(double v) { return QString::number(v, 'g', 17); }

// Serves as the key in the Ready table and, unchanged, as a line of the list. A change in its
// order or separators therefore has to be matched in parseList, and makes lists already on disk
// unreadable unless the header changes with it.
QString maskKey(const QString &text, double pixelSize, double side, qreal dpr)
{
    return text + QLatin1Char(' ') + number(pixelSize) + QLatin1Char(' ') + number(side) + QLatin1Char(' ')
        + number(dpr);
}

QByteArray formatList(const QList<MaskNote> &notes)
{
    QByteArray out = kListHeader + '\n';
    for (const MaskNote &n : notes)
        out += maskKey(n.text, n.pixelSize, n.side, n.dpr).toLatin1() + '\n';
    return out;
}

// Gives nothing for a list with any flaw, rather than the good part of it. A list with the header
// alone is valid and yields no masks. A typical line is "search 18 25 2": an 18 pixel glyph on a
// square of 25 points at ratio 2.
std::optional<QList<MaskNote>> parseList(const QByteArray &bytes)
{
    // The closing line break is required, so a file cut off in the middle of its last line is
    // refused instead of being read with a shortened number.
    if (bytes.size() > kMaxListBytes || !bytes.endsWith('\n'))
        return std::nullopt;
    // The last line break is dropped first; otherwise the split would end in an empty line, which
    // has one word and would void the list.
    QList<QByteArray> lines = bytes.chopped(1).split('\n');
    // The order matters: takeFirst needs a non-empty list, and it removes the header before the
    // size is compared, so the limit counts masks alone.
    if (lines.isEmpty() || lines.takeFirst() != kListHeader || lines.size() > kMaxListed)
        return std::nullopt;
    QList<MaskNote> notes;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 4)
            return std::nullopt;
        bool ok[3] = {false, false, false};
        const MaskNote n{QString::fromLatin1(words[0]), words[1].toDouble(&ok[0]), words[2].toDouble(&ok[1]),
                         words[3].toDouble(&ok[2])};
        if (!ok[0] || !ok[1] || !ok[2] || !plausible(n))
            return std::nullopt;
        notes.append(n);
    }
    return notes;
}

// The ligature alone in opaque white on a clear square of `side` points at the pixel ratio
// `dpr`: its alpha is the glyph's coverage, whatever colour it is shown in later.
QImage drawMask(const QFont &font, const QString &text, double side, qreal dpr)
{
    // Rounded up so a fractional size is not cut: 25 points at ratio 1.5 are 37.5 pixels and give
    // 38.
    const int pixels = int(std::ceil(side * dpr));
    QImage mask(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so the painter works in points and the font size and
    // rectangle below need no scaling of their own.
    mask.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, and anything left outside the glyph would count as
    // coverage when the mask is tinted.
    mask.fill(Qt::transparent);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, text);
    return mask;
}

// Masks made ahead by the glyph warm-up for the main thread's first frame. The table
// closes once that frame is painted: what it held was taken or is not needed.
struct Ready {
    // Guards both members below. It is held for lookups and inserts but not while a glyph is
    // drawn, so the main thread does not wait for a drawing in progress.
    std::mutex lock;
    QHash<QString, QImage> masks;
    bool closed = false;
};

Ready &ready()
{
    static Ready r;
    return r;
}

// The masks the first frame makes, in the order it makes them. Main thread only.
struct Noting {
    // Switched on by startNoting and off by saveNoted; while it is off, mask still works but
    // records nothing.
    bool on = false;
    QList<MaskNote> notes;
    // Keys of the entries in `notes`, so that a mask asked for again is listed once, at its first
    // place.
    QSet<QString> seen;
};

Noting &noting()
{
    static Noting n;
    return n;
}

// Hands out the mask made ahead, or draws it on the spot if there is none. The result is not added
// to the Ready table: glyphSquare keeps the tinted pixmap, so the mask itself is seldom needed
// twice. Main thread only, because of the noting state.
QImage mask(const QString &text, double pixelSize, double side, qreal dpr)
{
    const QString key = maskKey(text, pixelSize, side, dpr);
    Noting &n = noting();
    // Noted before the lookup, so a mask that was already made ahead is listed again. If only the
    // missing ones were noted, each new list would drop what the last one had covered.
    if (n.on && !n.seen.contains(key)) {
        const MaskNote note{text, pixelSize, side, dpr};
        // Anything that parseList would refuse is left out here, since a single bad line or one
        // entry too many would void the whole list at the next start.
        if (plausible(note) && n.notes.size() < kMaxListed) {
            n.seen.insert(key);
            n.notes.append(note);
        }
    }
    {
        Ready &r = ready();
        const std::scoped_lock guard(r.lock);
        const auto it = r.masks.constFind(key);
        // The copy shares its pixels with the table until one side changes, so this is cheap, and
        // the tinting in glyphSquare works on a copy of its own without colouring the stored mask.
        if (it != r.masks.cend())
            return *it;
    }
    return drawMask(font(pixelSize), text, side, dpr);
}

// The glyph alone, centred on a clear square of `side` points at the pixel ratio `dpr`, made
// once per symbol, colour, size and ratio: shaping a ligature costs more than the rest of a
// row's paint, and every row and button of a window asks for the same few.
QPixmap glyphSquare(const QString &symbol, const QColor &color, double pixelSize, double side, qreal dpr)
{
    // The key leaves out `side`, because paint derives it from `pixelSize`. A caller that chose
    // its side freely would get the square of whoever asked first, so `side` would then have to
    // join the key. The colour is taken with its alpha.
    const QString key = QStringLiteral("glyph:%1:%2:%3:%4").arg(symbol).arg(color.rgba()).arg(pixelSize).arg(dpr);
    QPixmap out;
    if (QPixmapCache::find(key, &out))
        return out;
    QImage tinted = mask(materialName(symbol), pixelSize, side, dpr);
    // Filled in device pixels: the colour where the mask covers, as much as it covers.
    tinted.setDevicePixelRatio(1);
    {
        QPainter p(&tinted);
        // SourceIn keeps the new colour only in proportion to the alpha already there: a pixel
        // half covered by the glyph ends up as the colour at half its opacity, and a clear pixel
        // stays clear.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), color);
    }
    // Put back before the conversion, so the pixmap is again `side` points wide rather than its
    // pixel count.
    tinted.setDevicePixelRatio(dpr);
    out = QPixmap::fromImage(std::move(tinted));
    QPixmapCache::insert(key, out);
    return out;
}

} // namespace

// Centres the symbol in `rect`, in one of three ways: the cached glyph square when the painter is
// at most shifted, the ligature as text under any other transform, or a circle when there is no
// font.
void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color,
           double pixelSize)
{
    // A scaled or rotated painter would resample the finished pixels and blur the glyph, so only
    // an unchanged or shifted one takes the cached square.
    if (available() && painter.transform().type() <= QTransform::TxTranslate) {
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // Leaves room for parts of the glyph that reach past its nominal size: 16 pixels give 20 +
        // 2 = 22 points, and 18 give 23 + 2 = 25.
        const double side = std::ceil(pixelSize * 1.25) + 2;
        const QPixmap glyph = glyphSquare(symbol, color, pixelSize, side, dpr);
        // On the device's pixels, as the text itself would be.
        const QPointF corner = rect.center() - QPointF(side / 2, side / 2);
        // Rounded in device pixels and divided back into points: at ratio 2 a corner at 10.3
        // becomes 20.6, then 21, then 10.5. Between two pixels the pixmap would be smoothed and
        // look soft.
        const QPointF snapped(std::round(corner.x() * dpr) / dpr, std::round(corner.y() * dpr) / dpr);
        // Text drawn into a rectangle is clipped to it.
        const bool clips = side > rect.width() || side > rect.height();
        // Saving and restoring the painter costs time on each symbol, so it is done only when the
        // square is larger than the rectangle in some direction.
        if (clips) {
            painter.save();
            // Intersected with the clip the caller has set, so a symbol in a half-hidden row does
            // not show outside that row's own clip.
            painter.setClipRect(rect, Qt::IntersectClip);
        }
        painter.drawPixmap(snapped, glyph);
        if (clips)
            painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (available()) {
        painter.setFont(font(pixelSize));
        painter.setPen(color);
        painter.drawText(rect, Qt::AlignCenter, materialName(symbol));
    } else {
        // The circle takes four fifths of the smallest measure, and its line an eighth of that but
        // at least 1. With a size of 20 in a rectangle of 24 by 24, the circle is 16 wide with a
        // line of 2, so it spans 18 and stays inside.
        const double d = std::min({pixelSize, rect.width(), rect.height()}) * 0.8;
        QPen pen(color, std::max(1.0, d / 8));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d));
    }
    painter.restore();
}

// A square pixmap of `side` points with the symbol in its centre, for callers that need a picture
// rather than a painter. The cache key starts with "symbol:", which keeps it apart from the
// "glyph:" entries that paint makes on the way.
QPixmap pixmap(const QString &symbol, const QColor &color, double side, double pixelSize)
{
    // The label's pixmap, made once like the glyph it holds.
    const QString key = QStringLiteral("symbol:%1:%2:%3:%4").arg(symbol).arg(color.rgba()).arg(side).arg(pixelSize);
    QPixmap out;
    if (QPixmapCache::find(key, &out))
        return out;
    // Made at a fixed ratio of 2, whatever the screen: 20 points give 40 pixels. paint reads that
    // ratio from the pixmap, so the mask behind it is also made and noted at ratio 2.
    const int pixels = int(std::ceil(side * 2));
    out = QPixmap(pixels, pixels);
    out.setDevicePixelRatio(2);
    out.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap goes into the cache, since a pixmap
        // should not be copied or shared while it is still being painted on.
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, QRectF(0, 0, side, side), symbol, color, pixelSize);
    }
    QPixmapCache::insert(key, out);
    return out;
}

// Empty when the platform names no cache folder; saveNoted and prepareListed take an empty path as
// nothing to do.
QString firstFrameList()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/first-frame-glyphs");
}

// Starts a fresh record and reopens the Ready table, which saveNoted closes. Masks that are
// already in the table stay, so a warm-up that began earlier loses nothing. Main thread only.
void startNoting()
{
    Noting &n = noting();
    n = Noting();
    n.on = true;
    Ready &r = ready();
    const std::scoped_lock guard(r.lock);
    r.closed = false;
}

// Ends the noting and closes the Ready table, then writes the list if it differs from the one on
// disk. True means a new list was written; false covers an unchanged list and an empty one as well
// as a failure, so it is no sign of an error by itself.
bool saveNoted(const QString &file)
{
    Noting &n = noting();
    const QList<MaskNote> notes = std::exchange(n.notes, {});
    n = Noting();
    {
        // Done before any early return, so the masks are freed and the warm-up stops even when
        // there is no file to write.
        Ready &r = ready();
        const std::scoped_lock guard(r.lock);
        r.closed = true;
        r.masks.clear();
    }
    // A start that painted no glyph (no window) keeps the last window's list.
    if (file.isEmpty() || notes.isEmpty())
        return false;
    const QByteArray bytes = formatList(notes);
    QFile old(file);
    // Most starts paint the same first frame, and this comparison spares them a write. The extra
    // byte makes a longer file differ even if it begins with the same bytes.
    if (old.open(QIODevice::ReadOnly) && old.read(kMaxListBytes + 1) == bytes)
        return false;
    old.close();
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    return writeFileAtomically(file, bytes).ok();
}

// Draws the listed masks into the Ready table and returns how many it added. A missing, unreadable
// or void list gives 0, as does a font that is not available to this thread yet: off the main
// thread a font that is not installed counts only once the main thread has loaded it. Between
// masks it looks for a stop request and for a closed table, so it ends after the current drawing
// at the latest.
int prepareListed(const QString &file, std::stop_token stop)
{
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly))
        return 0;
    const std::optional<QList<MaskNote>> notes = parseList(in.read(kMaxListBytes + 1));
    if (!notes || family().isEmpty())
        return 0;
    Ready &r = ready();
    int made = 0;
    for (const MaskNote &n : *notes) {
        if (stop.stop_requested())
            break;
        const QString key = maskKey(n.text, n.pixelSize, n.side, n.dpr);
        {
            const std::scoped_lock guard(r.lock);
            if (r.closed)
                break;
            // Skips a line that appears twice or a mask left by an earlier run; such masks are not
            // counted in the result.
            if (r.masks.contains(key))
                continue;
        }
        QImage m = drawMask(font(n.pixelSize), n.text, n.side, n.dpr);
        const std::scoped_lock guard(r.lock);
        // Asked again because saveNoted may have closed and emptied the table during the drawing.
        // A mask inserted after that would stay in memory with no first frame left to use it.
        if (r.closed)
            break;
        r.masks.insert(key, std::move(m));
        ++made;
    }
    return made;
}

// The number of masks held now. Using a mask does not remove it, so the count falls only when
// saveNoted empties the table.
int readyMaskCount()
{
    Ready &r = ready();
    const std::scoped_lock guard(r.lock);
    return int(r.masks.size());
}

} // namespace kavrit::platform::SymbolGlyphs
