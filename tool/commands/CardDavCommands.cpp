// add-carddav, sync: stores that hold the address books of a CardDAV account.
#include "../Command.h"
#include "../StoreAccess.h"
#include "corre/Session.h"
#include "corre/carddav/CardDavStore.h"
#include "corre/carddav/Keyring.h"

#include <QFileInfo>
#include <QUrl>

namespace twsp::storetool {

namespace {

// Prints each folder right below the store's top folder with its item count, one line per address
// book. The 0 returned only gives storeOperation a value to pass back.
void printBooks(CommandContext& context, outlook::Store& store) {
    storeOperation([&] {
        auto root = store.rootFolder();
        auto folders = root->folders();
        for (auto f = folders->getFirst(); f; f = folders->getNext())
            context.out << "  " << f->name() << "\t" << f->items()->count() << " items\n";
        return 0;
    });
}

class AddCardDavCommand : public Command {
public:
    QString name() const override { return "add-carddav"; }
    QString synopsis() const override {
        return "add-carddav NAME --url URL [--user USER] [--password-command CMD | "
               "--password-stdin] [--ca-file FILE] [--changes etag]";
    }
    QString description() const override {
        return "Adds the address books of a CardDAV account as the store NAME: URL is the "
               "server, the user's principal or one address book; every address book found "
               "becomes a contact folder of the store, and its \"Deleted Items\" folder is kept "
               "on this computer. Changes made with Twinsweep go to the server at once. The "
               "profile records URL, USER and the password command CMD (run through /bin/sh "
               "-c, its first line of output is the password), never a password. With "
               "--password-stdin the password is read from standard input and kept in the "
               "desktop's keyring (a Secret Service such as GNOME Keyring or KWallet), where "
               "Twinsweep's window and later runs find it; where no keyring can be reached it "
               "is used for this run only, later runs ask for it on standard input, and "
               "Twinsweep's window asks for it (twsp-store set-password records "
               "another way). A password goes over plain http:// "
               "only to this computer (localhost). --ca-file trusts an extra CA certificate "
               "(PEM) besides the system's; --changes etag compares ETags instead of asking "
               "for the changes since the last load (for servers whose sync-collection "
               "report is broken).";
    }
    // The first list takes values and the second holds flags, so --password-stdin takes no value.
    OptionSpec options() const override {
        return {{"--url", "--user", "--password-command", "--ca-file", "--changes"},
                {"--password-stdin"}};
    }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (arguments.positional.size() != 1)
            throw ToolError(ExitUsage, "add-carddav needs exactly one store NAME");
        // The name is trimmed once, so the remembered password, the clash test, the probe and the
        // new store all use the same key.
        const QString storeName = arguments.positional.first().trimmed();
        corre::CardDavAccount account;
        account.url = arguments.required("--url");
        const QUrl url(account.url, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() ||
            (url.scheme() != "https" && url.scheme() != "http") || !url.userInfo().isEmpty())
            throw ToolError(ExitUsage,
                            QString("--url needs an http:// or https:// address without a user "
                                    "name or password in it, not \"%1\"")
                                .arg(account.url));
        account.user = arguments.value("--user");
        account.passwordCommand = arguments.value("--password-command");
        account.caFile = arguments.value("--ca-file");
        if (arguments.has("--changes")) {
            if (arguments.value("--changes") != "etag")
                throw ToolError(ExitUsage, "--changes takes only the value etag");
            account.etagOnly = true;
        }
        // Both password sources at once are refused, and a password of either kind requires
        // --user.
        if (arguments.has("--password-command") && arguments.has("--password-stdin"))
            throw ToolError(ExitUsage,
                            "give the password either by --password-command or by "
                            "--password-stdin, not both");
        if (account.user.isEmpty() &&
            (arguments.has("--password-command") || arguments.has("--password-stdin")))
            throw ToolError(ExitUsage, "a password needs a --user");
        // "--password-command" with blanks only counts as no command.
        if (arguments.has("--password-command") && account.passwordCommand.trimmed().isEmpty())
            throw ToolError(ExitUsage, "--password-command needs a command");
        // The CA file is stored as an absolute path so later runs from another working directory
        // still find it.
        if (!account.caFile.isEmpty())
            account.caFile = QFileInfo(account.caFile).absoluteFilePath();
        // The password is read before logon and remembered under the store name, so the probe's
        // prompt and the keyring write below take it without asking again.
        if (arguments.has("--password-stdin"))
            rememberPassword(storeName, readPassword("Password: "));

        auto session = context.logon();
        // Checked before the probe, so an existing name is refused without contacting the server.
        if (findStoreOrNull(*session, storeName))
            throw ToolError(ExitNotFound,
                            QString("the profile already has a store named \"%1\"").arg(storeName));
        // The account is tried before it is added: a wrong address or password adds nothing.
        {
            // The probe lives only inside this block, so it is gone before the store is created;
            // its password prompt falls back to readPasswordFor, which returns a remembered
            // password or asks once.
            corre::carddav::CardDavStore probe(
                storeName, account, session->profileFolder(),
                [](const QString& store, const corre::CardDavAccount& a) {
                    return readPasswordFor(store, a.url, a.user);
                });
            // A discovery failure becomes ExitStoreFailure and leaves the profile unchanged.
            const auto books = storeOperation([&] {
                return probe.client().discover(QUrl(account.url));
            });
            // A server that answers but lists no address book is refused too, with ExitNotFound.
            if (books.empty())
                throw ToolError(ExitNotFound,
                                QString("no address book was found at %1; nothing was added")
                                    .arg(account.url));
        }
        // The password that worked goes into the keyring, never into a file.
        QString keyringNote;
        if (arguments.has("--password-stdin")) {
            // readPasswordFor returns the password remembered above, which has just worked for
            // discovery. keyring::write gives an empty text on success, otherwise a reason that is
            // shown to the user.
            const QString why = corre::keyring::write(
                account, readPasswordFor(storeName, account.url, account.user));
            // account.keyring is set only when the keyring took the password; the account is then
            // recorded with the store below.
            account.keyring = why.isEmpty();
            keyringNote =
                why.isEmpty()
                    ? QString("The password is kept in the desktop's keyring.\n")
                    : QString("No keyring could keep the password (%1): later runs ask for it on "
                              "standard input, and Twinsweep's window asks for it "
                              "(twsp-store set-password records another way).\n")
                          .arg(why);
        }
        // The store is added with the CardDAV kind, and createStore applies its own clash test and
        // file-name choice.
        auto store = createStore(*session, storeName, corre::kCardDavStoreKind, account);
        context.out << QString("Added the CardDAV store \"%1\" (%2) with its address books:\n")
                           .arg(store->name(), account.url);
        printBooks(context, *store);
        // The keyring note comes after the book list and is empty without --password-stdin.
        context.out << keyringNote;
        return ExitOk;
    }
};

class SyncCommand : public Command {
public:
    QString name() const override { return "sync"; }
    QString synopsis() const override { return "sync NAME"; }
    QString description() const override {
        return "Brings the CardDAV store NAME up to date with its server now: cards added, "
               "changed or removed there since the last load, and address books added there. "
               "(Every command and Twinsweep's window do this once when they first use the "
               "store.)";
    }
    OptionSpec options() const override { return {{}, {}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (arguments.positional.size() != 1)
            throw ToolError(ExitUsage, "sync needs exactly one store NAME");
        // The session is opened only after the argument count is checked, and findStore throws
        // ExitNotFound for an unknown name.
        auto session = context.logon();
        auto store = findStore(*session, arguments.positional.first());
        // The store is synced by its entry ID, and the returned figures fill the summary line.
        const auto figures =
            storeOperation([&] { return corre::syncCardDavStore(*session, store->entryId()); });
        context.out << QString("Synced \"%1\": %2 address books, %3 cards read, %4 removed, %5 "
                               "requests\n")
                           .arg(store->name())
                           .arg(figures.books)
                           .arg(figures.fetched)
                           .arg(figures.removed)
                           .arg(figures.requests);
        // Unreadable cards are reported on standard error only when there are any; the run still
        // ends with ExitOk.
        if (figures.unreadable)
            context.err << QString("%1 cards of the server are no vCard that can be read; they "
                                   "were left out\n")
                               .arg(figures.unreadable);
        // The book list after syncing shows any address books added on the server.
        printBooks(context, *store);
        return ExitOk;
    }
};

} // namespace

std::unique_ptr<Command> makeAddCardDavCommand() {
    return std::make_unique<AddCardDavCommand>();
}
std::unique_ptr<Command> makeSyncCommand() {
    return std::make_unique<SyncCommand>();
}

} // namespace twsp::storetool
