#pragma once
// The known properties of every item kind: their names, value types and where the
// store keeps them. The table is constant; property and column names in it are the
// only names that ever reach SQL text.

#include "outlook/Value.h"

#include <QHash>
#include <QString>
#include <vector>

namespace corre {

enum class PropertyType { Text, Integer, DateTime, Bool, Attachments };

// How a property is kept: most are plain columns of the item row; a few are
// derived from the row itself.
enum class PropertyStorage { Column, EntryId, Attachments };

struct PropertyDef {
    QString name;
    PropertyType type = PropertyType::Text;
    PropertyStorage storage = PropertyStorage::Column;
    unsigned kinds = 0;    // bit (1 << outlook::ItemType) for every kind that knows it
    bool readOnly = false; // set by the store, never by a caller
    int column = -1;       // index among the stored columns (Column storage only)
    QByteArray sqlColumn;  // the column's SQL name (Column storage only)
};

class Catalog {
public:
    // The one constant table (read-only after construction, so sharing it is safe).
    static const Catalog& get();

    // nullptr when no kind knows the name; names match without regard to case.
    const PropertyDef* find(const QString& name) const;
    // The property when `itemType` knows it, else nullptr.
    const PropertyDef* findFor(const QString& name, int itemType) const;

    const std::vector<PropertyDef>& all() const { return props_; }
    // Stored columns in column order (pointers into all()).
    const std::vector<const PropertyDef*>& columns() const { return columns_; }
    // The properties a kind knows, in the order they are shown.
    const std::vector<const PropertyDef*>& forKind(int itemType) const;

    const PropertyDef& messageClass() const { return *messageClass_; }
    const PropertyDef& subject() const { return *subject_; }
    const PropertyDef& creationTime() const { return *creationTime_; }
    const PropertyDef& lastModificationTime() const { return *lastModificationTime_; }
    const PropertyDef& size() const { return *size_; }

    static QString standardMessageClass(int itemType);
    static QString kindName(int itemType);
    // The value an unset property reads as.
    static outlook::Value defaultValue(const PropertyDef& def);
    // A readable caption made from a property name: "Email1Address" -> "Email 1 Address".
    static QString caption(const QString& name);

private:
    Catalog();
    void add(const char* name, PropertyType type, unsigned kinds, bool readOnly = false,
             PropertyStorage storage = PropertyStorage::Column);

    std::vector<PropertyDef> props_;
    std::vector<const PropertyDef*> columns_;
    std::vector<std::vector<const PropertyDef*>> byKind_;
    QHash<QString, int> exact_;  // name as the table spells it -> props_ index
    QHash<QString, int> folded_; // lower-case name -> props_ index
    const PropertyDef* messageClass_ = nullptr;
    const PropertyDef* subject_ = nullptr;
    const PropertyDef* creationTime_ = nullptr;
    const PropertyDef* lastModificationTime_ = nullptr;
    const PropertyDef* size_ = nullptr;
};

// The time now as items are stamped with it (local time, as outlook::DateTime).
outlook::DateTime nowStamp();

} // namespace corre
