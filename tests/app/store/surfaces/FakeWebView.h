#pragma once

#include "app/services/browser/BrowserWebStore.h"

#include <QStringList>

namespace kavrit::test {

// Records what the store does to a browser surface's web view.
class FakeWebView : public BrowserWebView {
public:
    QStringList calls;
    QUrl lastBaseUrl{QStringLiteral("http://unset")};

    void stopLoading() override { calls << QStringLiteral("stop"); }
    void clearNavigationDelegate() override { calls << QStringLiteral("noDelegate"); }
    void loadHtml(const QString &html, const QUrl &baseUrl) override
    {
        calls << QStringLiteral("html:") + html;
        lastBaseUrl = baseUrl;
    }
};

} // namespace kavrit::test
