// The fake profile held to the messaging contract that the message store meets.
#include "testsupport/contract/MessagingContract.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <QTemporaryDir>

namespace {

// Backend for the shared contract suite. Each instance owns its own profile and scratch directory,
// so nothing it builds is seen by another backend.
class FakeBackend : public contract::MessagingBackend {
public:
    // Makes two stores of different kinds, each with a Contacts folder of contact items. Only the
    // personal store gets its Deleted Items folder here; the archive gets one only when its
    // deletedItems() is first called.
    FakeBackend() {
        auto& personal = profile_->addStore("Personal Folders", 1);
        personal.root->addFolder("Contacts", outlook::ContactItem);
        personal.deletedItems();
        profile_->addStore("Archive", 2).root->addFolder("Contacts", outlook::ContactItem);
    }
    // The session is logged on before it is returned, so callers receive one that is ready to use.
    std::unique_ptr<outlook::Session> openSession() override {
        auto session = fakeoutlook::createSession(profile_);
        session->logon();
        return session;
    }
    // Adds the contact straight into the profile's data rather than through the session. The
    // target is found by the interface folder's entry ID, and the new item's entry ID is returned.
    QString addContact(outlook::Folder& folder, const contract::Properties& properties) override {
        return profile_->findFolder(folder.entryId())->addContact(properties).entryId;
    }
    QString scratchFolder() const override { return scratch_.path(); }

private:
    // Shared with every session that openSession creates, so they all see the same stores.
    std::shared_ptr<fakeoutlook::Profile> profile_ = std::make_shared<fakeoutlook::Profile>();
    QTemporaryDir scratch_;
};

std::unique_ptr<contract::MessagingBackend> makeFakeBackend() {
    return std::make_unique<FakeBackend>();
}

} // namespace

namespace contract {
// Registers this backend's maker under the name "Fake", so the contract suite runs once against
// it.
INSTANTIATE_TEST_SUITE_P(Fake, MessagingContract,
                         testing::Values(BackendMaker{"Fake", &makeFakeBackend}), backendName);
} // namespace contract
