#pragma once
// Small helpers shared by the store's tests.

#include "outlook/Outlook.h"

#include <QFile>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <string>

namespace storetest {

// The folder's subfolder of that name, or nullptr.
inline std::unique_ptr<outlook::Folder> subfolder(outlook::Folder& parent, const QString& name) {
    auto folders = parent.folders();
    for (auto f = folders->getFirst(); f; f = folders->getNext())
        if (f->name() == name)
            return f;
    return nullptr;
}

// The message of the outlook::Error that `f` throws, or "(no error)".
inline std::string what(const std::function<void()>& f) {
    try {
        f();
    } catch (const outlook::Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Runs SQL on a store file straight through SQLite, as another program would.
inline void runSql(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A "Contacts" folder of 2,000 contacts with 200-character bodies, written in one
// transaction: a file big enough that damage in its middle misses the first pages.
inline void addBigContactsFolder(outlook::Store& store) {
    auto contacts = store.rootFolder()->folders()->add("Contacts", outlook::ContactItem);
    auto items = contacts->items();
    auto tx = store.beginTransaction();
    for (int i = 0; i < 2000; ++i) {
        auto item = items->add();
        item->setProperty("FirstName", QString("Name %1").arg(i));
        item->setProperty("Body", QString(200, 'b'));
        item->save();
    }
    tx->commit();
}

} // namespace storetest
