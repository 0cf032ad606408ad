#pragma once

#include <QVariant>

class QObject;

namespace kavrit::platform {

// Sets a property by name only when the object's meta-object declares it (and it can be
// written); otherwise does nothing. Answers whether the property was found. Names are the
// ones the class declares, so an option missing from another Qt version is skipped quietly.
bool setDeclaredProperty(QObject *object, const char *name, const QVariant &value);

} // namespace kavrit::platform
