/*
 * Sets a property through the meta-object, because QObject::setProperty() would add a dynamic
 * property for an undeclared name.
 */
#include "app/platform/PropertySetter.h"

#include <QMetaProperty>
#include <QObject>

namespace kavrit::platform {

bool setDeclaredProperty(QObject *object, const char *name, const QVariant &value)
{
    if (!object || !name || !*name)
        return false;
    const QMetaObject *meta = object->metaObject();
    const int index = meta->indexOfProperty(name);
    if (index < 0 || !meta->property(index).isWritable())
        return false;
    // The result of the write is not passed on: true means found and writable, not that the value
    // was accepted.
    meta->property(index).write(object, value);
    return true;
}

} // namespace kavrit::platform
