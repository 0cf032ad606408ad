#pragma once

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

// The phone's page: one self-contained HTML document (styles and script inline, nothing
// fetched from elsewhere), written in English, with the table of its translatable texts.
namespace kavrit::RemoteWebUI {

struct Localizable {
    const char *source;   // the English text exactly as the document holds it
    const char *key;      // its localisation key
};

const QString &html();
const std::vector<Localizable> &localizable();
// The document with every source whose key the map holds (with another text) replaced; an
// apostrophe in a translation becomes U+2019, since several sources stand inside the
// script's single-quoted texts.
QString localized(const QHash<QString, QString> &texts);

} // namespace kavrit::RemoteWebUI
