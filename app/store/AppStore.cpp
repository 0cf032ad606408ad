#include "app/store/AppStore.h"

namespace kavrit {

AppStore::AppStore(QObject *parent) : QObject(parent) {}
AppStore::~AppStore() = default;

} // namespace kavrit
