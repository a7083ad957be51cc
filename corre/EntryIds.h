#pragma once
// Entry IDs and store IDs: upper-case hexadecimal texts. A store ID is the store
// file's own 128-bit identity; an entry ID is the store ID, a two-byte object tag and
// the object's 64-bit number in its store, so it survives restarts and moves within
// the store and names its store by itself.

#include <QString>
#include <optional>

namespace corre {

enum class ObjectTag { Folder = 1, Item = 2 };

struct ParsedEntryId {
    QString storeId;
    ObjectTag tag;
    qint64 id;
};

QString makeEntryId(const QString& storeId, ObjectTag tag, qint64 id);
std::optional<ParsedEntryId> parseEntryId(const QString& entryId);
bool isStoreId(const QString& text);
QString newStoreId();

} // namespace corre
