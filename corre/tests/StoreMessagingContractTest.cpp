// The message store held to the messaging contract that the application's fake
// profile meets too.
#include "corre/Session.h"
#include "testsupport/contract/MessagingContract.h"

#include <QTemporaryDir>

namespace {

class StoreBackend : public contract::MessagingBackend {
public:
    std::unique_ptr<outlook::Session> openSession() override {
        auto session = corre::createSession(dir_.path() + "/profile");
        session->logon();
        // The first log-on makes Personal Folders with its standard folders.
        if (!archiveAdded_) {
            auto archive = session->addStore("Archive", 2, "archive.sqlite");
            archive->rootFolder()->folders()->add("Contacts", outlook::ContactItem);
            archiveAdded_ = true;
        }
        return session;
    }
    QString addContact(outlook::Folder& folder, const contract::Properties& properties) override {
        auto item = folder.items()->add();
        for (auto it = properties.begin(); it != properties.end(); ++it)
            item->setProperty(it.key(), it.value());
        item->save();
        return item->entryId();
    }
    QString scratchFolder() const override { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool archiveAdded_ = false;
};

std::unique_ptr<contract::MessagingBackend> makeStoreBackend() {
    return std::make_unique<StoreBackend>();
}

} // namespace

namespace contract {
INSTANTIATE_TEST_SUITE_P(Store, MessagingContract,
                         testing::Values(BackendMaker{"Store", &makeStoreBackend}), backendName);
} // namespace contract
