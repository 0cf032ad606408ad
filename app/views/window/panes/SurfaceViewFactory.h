#pragma once

#include "core/shell/SessionModels.h"
#include "core/workspace/SurfaceMeta.h"

class QWidget;

namespace kavrit {

// Makes the view of a surface that is not a pane tree (a browser, a plan, ...). The
// application gives one to the workspace view; none, or a kind it does not make, shows an
// empty state.
class SurfaceViewFactory {
public:
    virtual ~SurfaceViewFactory() = default;
    virtual QWidget *createSurfaceView(const SurfaceMeta &surface, const Project &project, QWidget *parent) = 0;
};

} // namespace kavrit
