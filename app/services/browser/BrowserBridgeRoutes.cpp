// The page-action and control routes of the browser API.
#include "app/services/browser/BrowserBridge.h"

#include "app/services/browser/BrowserEngineView.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/platform/PosixFile.h"
#include "app/platform/UserRuntimeDir.h"
#include "core/browser/BrowserAgent.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

namespace kavrit {

namespace {

// Turns browser API requests into work on a web view and answers through a Reply callback with an
// HTTP status line and a text body. Page actions go through callScript, which first makes sure
// window.__kavrit exists in the isolated world and then awaits a call into it; a native click asks
// the page for coordinates and clicks through the view instead. Control routes deal with the view
// itself: loading, status, screenshots, eval and the console lines kept per surface in m_consoles.
// Much of this finishes after the route method has returned, so callbacks hold the view by
// QPointer and copy what they need.
const QString ok200 = QStringLiteral("200 OK");
const QString bad400 = QStringLiteral("400 Bad Request");
const QString error500 = QStringLiteral("500 Internal Server Error");
// In milliseconds. The timeout reply prints it divided by 1000 (20000 gives "20 s"), so a value
// that is not in whole seconds would be reported rounded down.
constexpr int openWaitMs = 20000;

// Copies just the keys that name an element, so other request fields never reach the page as part
// of the spec. A body with none of them gives an empty object, which /press and /scroll read as
// "no target".
QJsonObject targetSpec(const QJsonObject &body)
{
    QJsonObject spec;
    // A ref is passed on with whatever JSON type it has, while selector and text are dropped
    // unless they are strings.
    if (body.contains(u"ref"))
        spec.insert(QStringLiteral("ref"), body.value(u"ref"));
    if (body.value(u"selector").isString())
        spec.insert(QStringLiteral("selector"), body.value(u"selector"));
    if (body.value(u"text").isString())
        spec.insert(QStringLiteral("text"), body.value(u"text"));
    return spec;
}

// Flattens a script result to plain text: strings go out unquoted, lists and maps as compact JSON.
QString replyText(const PageScriptResult &result)
{
    // A page function that returns nothing, or null, still did its work, so the caller gets "ok"
    // rather than an empty body.
    if (result.undefinedValue || !result.value.isValid() || result.value.isNull())
        return QStringLiteral("ok");
    const QVariant &v = result.value;
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(v.toList())).toJson(QJsonDocument::Compact));
    if (v.typeId() == QMetaType::QVariantMap)
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(v.toMap())).toJson(QJsonDocument::Compact));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // Whole numbers are printed without a fraction or exponent: 3.0 becomes "3". Others get 17
        // significant digits, enough to read the same double back, so 0.1 comes out as
        // 0.10000000000000001.
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    return v.toString();
}

// Quotes text for pasting into script source, with the JSON writer doing the escaping. A JSON
// document holds an array or an object, not a bare string, so the text is wrapped in an array and
// the brackets are cut off again: a"b becomes ["a\"b"], then "a\"b".
QString jsStringLiteral(const QString &text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json).mid(1).chopped(1);
}

} // namespace

// Gives the full path of the written file, or nothing when there is no path for the name or the
// write fails. The caller has to test for that before it replies.
std::optional<QString> BrowserBridge::writeScreenshot(const QString &fileName, const QByteArray &png)
{
    const QString path = platform::UserRuntimeDir::filePath(fileName);
    if (path.isEmpty() || !platform::writeNewPrivateFile(path, png))
        return std::nullopt;
    return path;
}

// Runs `then` once the page script has been looked for and, if absent, evaluated. The test is made
// per call because a navigation gives the page a new window object. `then` also runs when the view
// has died meanwhile, so it must check its own pointer; that way the request still gets an answer.
void BrowserBridge::ensureScript(BrowserWebView *view, std::function<void()> then)
{
    QPointer<BrowserWebView> guarded(view);
    view->evaluate(QStringLiteral("!!window.__kavrit"), BrowserWebView::World::isolated,
                   [guarded, then](const QVariant &present) {
                       if (!guarded || (present.typeId() == QMetaType::Bool && present.toBool()))
                           return then();
                       guarded->evaluate(BrowserEngineView::onDemandScript(), BrowserWebView::World::isolated,
                                         [then](const QVariant &) { then(); });
                   });
}

// The body runs as an async function whose parameters are the keys of `arguments`, so a script can
// use `spec` or `value` by name and a returned promise is awaited. Values travel as JSON and are
// not spliced into the script text by the routes.
void BrowserBridge::callScript(BrowserWebView *view, const QString &body, const QJsonObject &arguments, Reply reply)
{
    QPointer<BrowserWebView> guarded(view);
    ensureScript(view, [guarded, body, arguments, reply] {
        if (!guarded)
            return reply(error500, QStringLiteral("error: the browser tab was closed"));
        guarded->callAsync(body, arguments, [reply](const PageScriptResult &result) {
            if (result.ok)
                reply(ok200, replyText(result));
            else
                reply(error500, QStringLiteral("error: ") + result.error);
        });
    });
}

// Two steps after the script check: the page works out the centre of the element, then the view
// posts mouse events there. The view can vanish between the steps, hence the second check of the
// pointer.
void BrowserBridge::nativeClick(BrowserWebView *view, const QJsonObject &spec, Reply reply)
{
    QPointer<BrowserWebView> guarded(view);
    ensureScript(view, [guarded, spec, reply] {
        if (!guarded)
            return reply(error500, QStringLiteral("error: the browser tab was closed"));
        guarded->callAsync(QStringLiteral("return window.__kavrit.rect(spec);"), {{QStringLiteral("spec"), spec}},
                           [guarded, reply](const PageScriptResult &result) {
                               if (!result.ok)
                                   return reply(error500, QStringLiteral("error: ") + result.error);
                               const QVariantMap rect = result.value.toMap();
                               // toMap() on any other type yields an empty map, so the type is
                               // tested to tell a wrong answer from a map that lacks coordinates.
                               if (result.value.typeId() != QMetaType::QVariantMap || !guarded)
                                   return reply(error500, QStringLiteral("error: rect resolution failed"));
                               if (!rect.contains(QStringLiteral("cx")) || !rect.contains(QStringLiteral("cy")))
                                   return reply(error500, QStringLiteral("error: element has no geometry"));
                               const double cx = rect.value(QStringLiteral("cx")).toDouble();
                               const double cy = rect.value(QStringLiteral("cy")).toDouble();
                               // Coordinates are passed unscaled, since the view multiplies them
                               // by its zoom factor. It refuses when it is parked or hidden, which
                               // is a matter of state and not a script error, so the reply is a
                               // 409.
                               if (!guarded->nativeClick(cx, cy))
                                   return reply(QStringLiteral("409 Conflict"),
                                                QStringLiteral("error: native click needs the browser pane on screen, use "
                                                               "a plain /click, or ask the user to show the tab"));
                               // The events are queued, so this reply can go out before the page
                               // has handled the click. The fractions are cut for the message
                               // alone: 120.7 is shown as 120 but clicked at 120.7.
                               reply(ok200, QStringLiteral("clicked natively at (") + QString::number(qint64(cx))
                                                + QStringLiteral(", ") + QString::number(qint64(cy)) + u')');
                           });
    });
}

// Returns false, without replying, for a path it does not know, so the caller can go on to other
// routes. True means the request was taken, including when the answer is a 400.
bool BrowserBridge::handleAction(const QString &path, const QJsonObject &body, BrowserWebView *view, Reply reply)
{
    const QJsonObject spec = targetSpec(body);
    // Capturing by reference is fine here because `call` runs before this method returns;
    // callScript copies what its later callbacks need.
    const auto call = [&](const QString &script, const QJsonObject &arguments) {
        callScript(view, script, arguments, reply);
    };
    if (path == u"/snapshot") {
        call(QStringLiteral("return window.__kavrit.snapshot();"), {});
    } else if (path == u"/text") {
        call(QStringLiteral("return window.__kavrit.text();"), {});
    } else if (path == u"/click") {
        // Native mode needs a real JSON true; the string "true" gives a scripted click.
        if (body.value(u"native").isBool() && body.value(u"native").toBool())
            nativeClick(view, spec, reply);
        else
            call(QStringLiteral("return window.__kavrit.click(spec);"), {{QStringLiteral("spec"), spec}});
    } else if (path == u"/fill") {
        // Tests for presence and not type, so false, 0, null or an empty string all count as a
        // value to fill in.
        if (!body.contains(u"value"))
            reply(bad400, QStringLiteral("error: need {\"value\":\u2026}"));
        else
            call(QStringLiteral("return window.__kavrit.fill(spec, value);"),
                 {{QStringLiteral("spec"), spec}, {QStringLiteral("value"), body.value(u"value")}});
    } else if (path == u"/type") {
        if (!body.value(u"text").isString())
            reply(bad400, QStringLiteral("error: need {\"text\":\u2026}"));
        else
            call(QStringLiteral("return window.__kavrit.type(text);"), {{QStringLiteral("text"), body.value(u"text")}});
    } else if (path == u"/press") {
        if (!body.value(u"key").isString())
            reply(bad400, QStringLiteral("error: need {\"key\":\u2026}"));
        else if (!spec.isEmpty())
            call(QStringLiteral("return window.__kavrit.press(key, spec);"),
                 {{QStringLiteral("key"), body.value(u"key")}, {QStringLiteral("spec"), spec}});
        else
            call(QStringLiteral("return window.__kavrit.press(key);"), {{QStringLiteral("key"), body.value(u"key")}});
    } else if (path == u"/hover") {
        call(QStringLiteral("return window.__kavrit.hover(spec);"), {{QStringLiteral("spec"), spec}});
    } else if (path == u"/scroll") {
        // A target wins over distances: with a spec, dx and dy are ignored. Without one, a missing
        // or non-numeric distance counts as 0.
        if (!spec.isEmpty()) {
            call(QStringLiteral("return window.__kavrit.scroll(spec);"), {{QStringLiteral("spec"), spec}});
        } else {
            const auto number = [&](const char *key) {
                const QJsonValue v = body.value(QLatin1String(key));
                return v.isDouble() ? v.toDouble() : 0.0;
            };
            call(QStringLiteral("return window.__kavrit.scroll(null, dx, dy);"),
                 {{QStringLiteral("dx"), number("dx")}, {QStringLiteral("dy"), number("dy")}});
        }
    } else if (path == u"/wait") {
        // Built apart from targetSpec, so a ref is not passed on here. A timeoutMs beyond the
        // view's own limit for a call (65000 ms) does not help, since the view then stops polling
        // and reports an error.
        QJsonObject opts;
        for (const char *key : {"selector", "text"}) {
            if (body.value(QLatin1String(key)).isString())
                opts.insert(QLatin1String(key), body.value(QLatin1String(key)));
        }
        if (body.value(u"gone").isBool())
            opts.insert(QStringLiteral("gone"), body.value(u"gone"));
        if (body.value(u"timeoutMs").isDouble())
            opts.insert(QStringLiteral("timeoutMs"), body.value(u"timeoutMs"));
        call(QStringLiteral("return window.__kavrit.waitFor(opts);"), {{QStringLiteral("opts"), opts}});
    } else if (path == u"/back") {
        // History moves and reloads are answered at once, without waiting for the page; /status
        // tells when loading has ended.
        view->back();
        reply(ok200, QStringLiteral("went back"));
    } else if (path == u"/forward") {
        view->forward();
        reply(ok200, QStringLiteral("went forward"));
    } else if (path == u"/reload") {
        view->reload();
        reply(ok200, QStringLiteral("reloading"));
    } else {
        return false;
    }
    return true;
}

// Handles one request and expects a live view, which it uses without a null check. A known path
// with the wrong method, such as GET /open, falls through to the 404 at the end.
void BrowserBridge::controlRoutes(const QString &method, const QString &path, const QJsonObject &body,
                                  BrowserWebView *view, const QUuid &surface, Reply reply)
{
    if (method == u"POST" && path == u"/open") {
        const QJsonValue raw = body.value(u"url");
        const QUrl url(raw.toString(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // A scheme must be given: "example.com" has none and is refused, as are file: and other
        // schemes.
        if (!raw.isString() || !url.isValid() || (scheme != u"http" && scheme != u"https"))
            return reply(bad400, QStringLiteral("need {\"url\":\"http(s)://...\"}"));
        // Emptied before the load starts, so /console does not mix in lines from the page before.
        m_consoles[surface].clear();
        // Wait for this load's end (or 20 s): a failed load is an error, not a success.
        QPointer<BrowserWebView> guarded(view);
        // Context object for both connections and the timer: deleting it drops them all, together
        // with the shared `finish` they hold.
        auto *watch = new QObject(this);
        // Takes true for loaded, false for failed or view destroyed, and no value for the time
        // limit. It is shared because three handlers call the same function.
        auto finish = std::make_shared<std::function<void(std::optional<bool>)>>();
        *finish = [guarded, watch, reply, requested = raw.toString()](std::optional<bool> ok) {
            watch->deleteLater();
            // Prefers the view's current address, which may differ after a redirect, and falls
            // back to the requested one when the view is gone or has no address.
            const auto shown = [guarded, requested] {
                return guarded && !guarded->url().isEmpty() ? guarded->url().toString() : requested;
            };
            if (ok && !*ok)
                return reply(error500, QStringLiteral("error: the page failed to load: ") + shown());
            // Running out of time is not a failure: the load goes on and the caller can follow it
            // through /status, so this is a 200.
            if (!ok)
                return reply(ok200, QStringLiteral("still loading after %1 s: ").arg(openWaitMs / 1000) + shown());
            if (!guarded)
                return reply(error500, QStringLiteral("error: the browser tab was closed"));
            // Loaded is not yet on screen: the agent hears "loaded" once the page has drawn.
            guarded->whenDrawn([reply, shown](const QString &failure) {
                if (!failure.isEmpty())
                    return reply(error500, QStringLiteral("error: the page loaded but did not draw: ") + failure
                                               + QStringLiteral(" (") + shown() + u')');
                reply(ok200, QStringLiteral("loaded ") + shown());
            });
        };
        connect(view, &BrowserWebView::loadFinished, watch, [finish, watch](bool ok) {
            watch->disconnect();
            (*finish)(ok);
        });
        // Without this, closing the tab during a load would leave the request waiting for the time
        // limit.
        connect(view, &QObject::destroyed, watch, [finish, watch] {
            watch->disconnect();
            (*finish)(false);
        });
        QTimer::singleShot(openWaitMs, watch, [finish, watch] {
            watch->disconnect();
            (*finish)(std::nullopt);
        });
        // Started after the handlers are connected, so even a load that ends at once is noticed.
        view->load(url);
        return;
    }
    if (method == u"GET" && path == u"/status") {
        // Note that loading is sent as the text "true" or "false", not as a JSON boolean.
        const QJsonObject status{{QStringLiteral("url"), view->url().isEmpty() ? QString() : view->url().toString()},
                                 {QStringLiteral("title"), view->title()},
                                 {QStringLiteral("loading"), view->isLoading() ? QStringLiteral("true") : QStringLiteral("false")}};
        return reply(ok200, QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Compact)));
    }
    if (method == u"GET" && path == u"/screenshot") {
        view->snapshot([reply](const QImage &image, const QString &failure) {
            if (image.isNull())
                return reply(error500, QStringLiteral("error: no screenshot: ")
                                           + (failure.isEmpty() ? QStringLiteral("the page has no picture") : failure));
            QByteArray png;
            QBuffer buffer(&png);
            // The buffer writes into `png` and must be open before the image is saved to it.
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG"))
                return reply(error500, QStringLiteral("error: the screenshot could not be encoded"));
            // A fresh UUID gives each picture its own name. The reply carries the path of the
            // file, not the image bytes.
            const auto path = writeScreenshot(
                QStringLiteral("kavrit-browser-") + BrowserAgent::uuidText(QUuid::createUuid()) + QStringLiteral(".png"), png);
            if (!path)
                return reply(error500, QStringLiteral("error: the screenshot could not be written"));
            reply(ok200, *path);
        });
        return;
    }
    if (method == u"POST" && path == u"/eval") {
        if (!body.value(u"js").isString())
            return reply(bad400, QStringLiteral("need {\"js\":\"...\"}"));
        // The script is passed to eval as a string literal, so statements work as well as
        // expressions: 1+1 replies 2. Errors thrown by it come back as a "JS error: " string with
        // status 200. JSON.stringify puts quotes around strings, and a promise is not awaited.
        const QString script = QStringLiteral("JSON.stringify((() => { try { return eval(") + jsStringLiteral(body.value(u"js").toString())
                               + QStringLiteral(") } catch (e) { return 'JS error: ' + e } })())");
        // Runs in the page's own world, unlike the actions, so it sees the page's variables.
        view->evaluate(script, BrowserWebView::World::page, [reply](const QVariant &value) {
            // An undefined result has no JSON text and ends up here, as "null".
            if (!value.isValid() || value.isNull())
                return reply(ok200, QStringLiteral("null"));
            reply(ok200, value.toString());
        });
        return;
    }
    if (method == u"GET" && path == u"/console") {
        const QStringList lines = m_consoles.value(surface);
        // Keeps the last 60 lines: with 75 the start is 15, and with 10 the max() turns -50 into
        // 0.
        const QString text = lines.mid(std::max<qsizetype>(0, lines.size() - 60)).join(u'\n');
        return reply(ok200, text.isEmpty() ? QStringLiteral("(console empty)") : text);
    }
    reply(QStringLiteral("404 Not Found"), QStringLiteral("error: unknown route (see /help)"));
}

} // namespace kavrit
