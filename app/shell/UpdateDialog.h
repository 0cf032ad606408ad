#pragma once

#include "app/store/diagnostics/UpdaterService.h"

#include <QUrl>

#include <functional>

class QMessageBox;
class QWidget;

namespace kavrit {

// The answer of an update check as the user sees it: a newer version with a button that opens
// its download page in the browser; after a check the user asked for, also "up to date" or the
// failure. Automatic checks that find nothing new show nothing. Returns the open box, or null.
QMessageBox *showUpdateCheck(QWidget *parent, const UpdateCheck &result,
                             std::function<void(const QUrl &)> openPage = {});

} // namespace kavrit
