/*
 * Lists an item kind's properties from the catalog, in catalog order, with each one's value kind,
 * read-only flag and default.
 */
#include "corre/KnownProperties.h"

#include "corre/Catalog.h"

namespace corre {

std::vector<KnownProperty> knownProperties(int itemType) {
    // Indexed by the numeric value of the catalog's property type, so its order follows that
    // numbering.
    static const outlook::Value::Kind kinds[] = {
        outlook::Value::Kind::Text, outlook::Value::Kind::Integer, outlook::Value::Kind::DateTime,
        outlook::Value::Kind::Bool, outlook::Value::Kind::Attachments};
    std::vector<KnownProperty> out;
    for (const PropertyDef* def : Catalog::get().forKind(itemType))
        out.push_back(
            {def->name, kinds[int(def->type)], def->readOnly, Catalog::defaultValue(*def)});
    return out;
}

} // namespace corre
