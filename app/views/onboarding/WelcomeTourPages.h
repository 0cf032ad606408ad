#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace kavrit {

// One row of the tour's page list: a feature page's keys and its illustration. The welcome
// page stands at step 0, the tools and notification pages at 22 and 23.
struct TourFeature {
    int step;
    const char *titleKey;
    const char *bodyKey;
    // The mock-up, or null while the page has none yet.
    std::function<QWidget *()> illustration;
};

// The 21 feature pages in step order, 1 to 21.
const std::vector<TourFeature> &tourFeatures();

} // namespace kavrit
