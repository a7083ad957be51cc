#pragma once
// One set of tests for every implementation of the messaging interfaces
// (outlook/Outlook.h), so that the in-memory fake the application's tests run on
// keeps behaving as the message store does in what the search, the removal of
// duplicates and the preview rely on. An implementation takes part by giving a
// backend and instantiating the suite in its own test executable:
//
//   INSTANTIATE_TEST_SUITE_P(Fake, MessagingContract,
//                            testing::Values(contract::BackendMaker{"Fake", &makeFake}),
//                            contract::backendName);

#include "outlook/Outlook.h"

#include <QMap>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace contract {

using Properties = QMap<QString, outlook::Value>;

class MessagingBackend {
public:
    virtual ~MessagingBackend() = default;
    // A logged-on session on the backend's profile, which holds the store "Personal
    // Folders" (kind 1) with the folders "Contacts" and "Deleted Items", and the store
    // "Archive" with a "Contacts" folder. Each call gives a new session on the same
    // data.
    virtual std::unique_ptr<outlook::Session> openSession() = 0;
    // Puts a saved contact with these properties into the folder, the way the
    // implementation's own tests make their contacts; gives its entry ID.
    virtual QString addContact(outlook::Folder& folder, const Properties& properties) = 0;
    // Where the tests may write files, for as long as the backend lives.
    virtual QString scratchFolder() const = 0;
};

struct BackendMaker {
    const char* name;
    std::unique_ptr<MessagingBackend> (*make)();
};

void PrintTo(const BackendMaker& maker, std::ostream* out);
std::string backendName(const testing::TestParamInfo<BackendMaker>& info);

class MessagingContract : public testing::TestWithParam<BackendMaker> {
protected:
    void SetUp() override;

    std::unique_ptr<outlook::Store> store(const QString& name);
    // The folder of that name under the store's top folder.
    std::unique_ptr<outlook::Folder> folder(const QString& storeName, const QString& name);
    int itemCount(const QString& storeName, const QString& folderName);
    // A new contact in Personal Folders' "Contacts", opened by its entry ID.
    std::unique_ptr<outlook::Item> contact(const Properties& properties);

    std::unique_ptr<MessagingBackend> backend;
    std::unique_ptr<outlook::Session> session;
};

} // namespace contract
