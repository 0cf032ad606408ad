/*
 * Hands the parent to QObject, whose ownership rules decide its lifetime.
 */
#include "app/servers/ServerMonitor.h"

namespace kavrit {

ServerMonitor::ServerMonitor(QObject *parent) : QObject(parent) {}

} // namespace kavrit
