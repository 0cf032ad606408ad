/*
 * Builds the label of a model choice; a preset's name is used even when it is empty.
 */
#include "core/chat/ChatModelChoice.h"

#include "core/chat/InstalledModels.h"

namespace kavrit {

QString ChatModelChoice::label() const
{
    if (spec)
        return spec->name;
    return ModelName::display(model.value_or(SessionKinds::toRaw(kind)));
}

} // namespace kavrit
