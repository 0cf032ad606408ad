#pragma once

#include <QObject>

namespace kavrit {

// The one store of projects, live sessions, surfaces, pane trees and focus. Lives on the
// GUI thread for the whole run.
class AppStore : public QObject {
    Q_OBJECT
public:
    explicit AppStore(QObject *parent = nullptr);
    ~AppStore() override;

    // ---- store-b: tabs, panes, pane-hosted surfaces, navigation, closing ----
    // ---- end store-b ----
};

} // namespace kavrit
