/*
 * Both constructors just hand their parent on to QObject's ownership.
 */
#include "app/discover/DiscoverService.h"

namespace kavrit {

DiscoverService::DiscoverService(QObject *parent) : QObject(parent) {}
NewsService::NewsService(QObject *parent) : QObject(parent) {}

} // namespace kavrit
