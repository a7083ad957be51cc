#pragma once
// The property names every item kind knows, for tools that move items between the
// store and files and must not keep a list of their own.

#include "outlook/Value.h"

#include <QString>
#include <vector>

namespace corre {

struct KnownProperty {
    QString name;
    outlook::Value::Kind kind = outlook::Value::Kind::Text; // the kind its values take
    bool readOnly = false;                                  // set by the store, never by a caller
    outlook::Value unsetValue; // what the property reads as before it is set
};

// The properties an item kind (outlook::ItemType) knows, in the order they are shown.
std::vector<KnownProperty> knownProperties(int itemType);

} // namespace corre
