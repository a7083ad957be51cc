/*
 * Finds and creates a profile's stores and folders by name for the tool's commands, and turns the
 * command line into positional values and options. Most store calls run inside storeOperation, so
 * an outlook::Error reaches the command as ToolError(ExitStoreFailure), while ToolErrors thrown
 * inside pass through unchanged. Passwords for CardDAV stores live in a process-wide hash keyed by
 * the case-folded store name. rememberPassword fills that hash, and readPasswordFor, which
 * CommandContext::logon installs as the session's password prompt, checks it before asking on
 * standard input. Store and folder names are matched case-insensitively throughout, and new store
 * files get names derived by storeFileName.
 */
#include "StoreAccess.h"

#include "corre/Session.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace twsp::storetool {

namespace {
// Passwords given in this run, by store name (letter case ignored); never kept
// beyond it.
QHash<QString, QString>& runPasswords() {
    // A function-local static is built on first use and shared by every caller in the process, so
    // a password remembered before logon is seen by every later session of the run.
    static QHash<QString, QString> passwords;
    return passwords;
}
} // namespace

QString readPassword(const QString& prompt) {
    // The prompt is shown and echo turned off only when standard input is a terminal; piped input
    // is read silently and as is.
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        // saved holds the terminal's settings so they can be put back after the read; only ECHO is
        // cleared, so the terminal still delivers the line when Enter is pressed.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH applies the change after pending output is written and drops input typed
        // before it, so nothing typed early leaks into the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    // Reads byte by byte up to a newline or end of input; the newline is consumed but not kept,
    // and empty input yields an empty password.
    for (int c; (c = std::getchar()) != EOF && c != '\n';)
        line.append(char(c));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed, so a line break is written to standard error to end the
        // prompt line.
        std::fputs("\n", stderr);
    }
    // Drops the carriage return of CRLF input, e.g. "secret\r\n" gives "secret".
    if (line.endsWith('\r'))
        line.chop(1);
    QString password = QString::fromUtf8(line);
    // Overwrites the raw bytes before the buffer goes away; the returned QString still holds the
    // password.
    line.fill('\0');
    return password;
}

void rememberPassword(const QString& storeName, const QString& password) {
    // Case folding lets "Work" and "work" share one entry; a second call for the same store
    // replaces the earlier password.
    runPasswords().insert(storeName.toCaseFolded(), password);
}

QString readPasswordFor(const QString& store, const QString& url, const QString& user) {
    // A remembered password is returned without prompting, which limits asking to once per store
    // and run.
    const auto known = runPasswords().constFind(store.toCaseFolded());
    if (known != runPasswords().cend())
        return *known;
    const QString password =
        readPassword(QString("Password of %1 at %2 (store \"%3\"): ").arg(user, url, store));
    // The answer is remembered even when empty or wrong, so later sessions of this run do not ask
    // again.
    rememberPassword(store, password);
    return password;
}

// Creating the session and logging on both run inside storeOperation, so a failure of either
// reaches the command as ExitStoreFailure.
std::unique_ptr<outlook::Session> CommandContext::logon() const {
    return storeOperation([&] {
        corre::SessionOptions options;
        options.profileFolder = profileFolder;
        // A CardDAV store without a password command: the password given with
        // --password-stdin in this run, else asked for on standard input.
        options.passwordPrompt = readPasswordFor;
        auto session = corre::createSession(options);
        session->logon();
        return session;
    });
}

QString Arguments::required(const QString& option) const {
    // An option given with an empty value counts as missing: "--store=" throws the same usage
    // error as leaving --store out.
    const QString v = options.value(option);
    if (v.isEmpty())
        throw ToolError(ExitUsage, QString("%1 is required").arg(option));
    return v;
}

Arguments parseArguments(const QStringList& args, const OptionSpec& spec) {
    Arguments parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Anything not starting with "--" is positional, and a bare "--" is itself kept as a
        // positional value.
        if (!a.startsWith("--") || a == "--") {
            parsed.positional << a;
            continue;
        }
        QString name = a;
        QString value;
        bool inlineValue = false;
        // Splits at the first '=', e.g. "--store=My=Box" gives the name "--store" and the value
        // "My=Box".
        if (const qsizetype eq = a.indexOf('='); eq > 0) {
            name = a.left(eq);
            value = a.mid(eq + 1);
            inlineValue = true;
        }
        // A flag written with "=value" is not taken as a flag; unless the name is also valued it
        // ends as "unknown option", e.g. "--password-stdin=1".
        if (spec.flags.contains(name) && !inlineValue) {
            parsed.options.insert(name, "1");
        } else if (spec.valued.contains(name)) {
            if (!inlineValue) {
                // A valued option must not be the last argument; otherwise the next argument is
                // consumed whatever it looks like, so "--store --folder" sets --store to
                // "--folder".
                if (i + 1 == args.size())
                    throw ToolError(ExitUsage, QString("%1 needs a value").arg(name));
                value = args[++i];
            }
            parsed.options.insert(name, value);
        } else {
            throw ToolError(ExitUsage, QString("unknown option %1").arg(name));
        }
    }
    return parsed;
}

std::unique_ptr<outlook::Store> findStoreOrNull(outlook::Session& session, const QString& name) {
    return storeOperation([&]() -> std::unique_ptr<outlook::Store> {
        auto stores = session.stores();
        // The collection is 1-based. Only the searched name is trimmed, so " work " finds a store
        // named "Work".
        for (int i = 1; i <= stores->count(); ++i) {
            auto store = stores->item(i);
            if (store->name().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
                return store;
        }
        // Returning null instead of throwing lets createStore and add-carddav use this as a clash
        // test.
        return nullptr;
    });
}

std::unique_ptr<outlook::Store> findStore(outlook::Session& session, const QString& name) {
    auto store = findStoreOrNull(session, name);
    if (!store)
        throw ToolError(
            ExitNotFound,
            QString("the profile has no store named \"%1\" (see: twsp-store stores)").arg(name));
    return store;
}

QString storeFileName(const QString& storeName) {
    QString base;
    // Each character outside ASCII letters, digits, blank, '-', '_' and '.' becomes '_', e.g.
    // "Work/Home" gives "Work_Home", so a name can never form a path.
    for (const QChar c : storeName.trimmed()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_' || c == '.';
        base += plain ? c : QChar('_');
    }
    // Runs of dots collapse to one so ".." cannot occur, and leading dots and blanks go so the
    // file is not hidden.
    base.replace(QRegularExpression("\\.{2,}"), ".");
    while (base.startsWith('.') || base.startsWith(' '))
        base.remove(0, 1);
    // Cut to 64 characters, then trailing blanks and dots removed; e.g. "..." collapses to "." and
    // is stripped to nothing, giving "Store.sqlite".
    base = base.left(64).trimmed();
    while (base.endsWith('.'))
        base.chop(1);
    if (base.isEmpty())
        base = "Store";
    return base + ".sqlite";
}

std::unique_ptr<outlook::Store> createStore(outlook::Session& session, const QString& name,
                                            int kind,
                                            const std::optional<corre::CardDavAccount>& carddav) {
    // The store is added under name.trimmed(), so a name of blanks only is refused here.
    if (name.trimmed().isEmpty())
        throw ToolError(ExitUsage, "a store needs a name");
    // The clash test uses the same case-insensitive match as findStore.
    if (findStoreOrNull(session, name))
        throw ToolError(ExitNotFound,
                        QString("the profile already has a store named \"%1\"").arg(name));
    const QString file = storeFileName(name);
    const QDir folder(session.profileFolder());
    // n is shared by every nextFree call, so a retry never goes back to a candidate already tried.
    int n = 1;
    const auto nextFree = [&] {
        QString candidate;
        do {
            // The first candidate is the plain file name; later ones put " n" before ".sqlite"
            // (chopped(7) removes it), e.g. "Work.sqlite", "Work 2.sqlite", "Work 3.sqlite",
            // skipping any that exist in the profile folder.
            candidate = n == 1 ? file : file.chopped(7) + QString(" %1.sqlite").arg(n);
            ++n;
        } while (QFileInfo::exists(folder.filePath(candidate)));
        return candidate;
    };
    return storeOperation([&] {
        // Another program adding a store at the same time may take the file name
        // first; the next free one is tried then, a few times at most.
        constexpr int kTries = 8;
        for (int tried = 1;; ++tried) {
            const QString candidate = nextFree();
            try {
                if (carddav)
                    return corre::addCardDavStore(session, name.trimmed(), *carddav, candidate);
                return session.addStore(name.trimmed(), kind, candidate);
            } catch (const outlook::Error&) {
                // A failure is retried only when the candidate file now exists, and at most kTries
                // times; any other error, or the eighth, is rethrown and becomes ExitStoreFailure.
                if (tried == kTries || !QFileInfo::exists(folder.filePath(candidate)))
                    throw;
            }
        }
    });
}

QStringList folderNames(const QString& path) {
    QStringList names;
    // split keeps empty parts, so "", "A//B" and "A/" are refused; each part is trimmed, so "A /
    // B" gives "A" and "B".
    for (const QString& part : path.split('/')) {
        if (part.trimmed().isEmpty())
            throw ToolError(ExitUsage,
                            QString("\"%1\" is not a folder path: every folder needs a name, "
                                    "names are joined by \"/\"")
                                .arg(path));
        names << part.trimmed();
    }
    return names;
}

namespace {

std::unique_ptr<outlook::Folder> child(outlook::Folder& parent, const QString& name) {
    auto folders = parent.folders();
    // Returns the first child whose name matches regardless of letter case; null when none does.
    for (auto f = folders->getFirst(); f; f = folders->getNext())
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

} // namespace

std::unique_ptr<outlook::Folder> findFolder(outlook::Store& store, const QString& path) {
    // The path is checked outside storeOperation, so a malformed path is a usage error before the
    // store is touched.
    const QStringList names = folderNames(path);
    return storeOperation([&]() -> std::unique_ptr<outlook::Folder> {
        auto folder = store.rootFolder();
        for (const QString& name : names) {
            // Descends one level per name, e.g. "Contacts/Friends" looks for Contacts below the
            // top folder, then Friends below it; any missing level returns null at once.
            folder = child(*folder, name);
            if (!folder)
                return nullptr;
        }
        return folder;
    });
}

std::unique_ptr<outlook::Folder> createFolder(outlook::Store& store, const QString& path,
                                              const FolderCreation& options) {
    const QStringList names = folderNames(path);
    return storeOperation([&] {
        auto folder = store.rootFolder();
        for (qsizetype i = 0; i < names.size(); ++i) {
            auto next = child(*folder, names[i]);
            const bool last = i + 1 == names.size();
            // Only the last name may not exist yet; existing parents are reused, and the message
            // names the path down to this level.
            if (next && last)
                throw ToolError(ExitNotFound,
                                QString("the store \"%1\" already has a folder "
                                        "\"%2\"")
                                    .arg(store.name(), names.mid(0, i + 1).join('/')));
            if (!next) {
                // Without createParents a missing parent is an error; otherwise it is added with
                // the same item type as the target folder.
                if (!last && !options.createParents)
                    throw ToolError(ExitNotFound,
                                    QString("the store \"%1\" has no folder \"%2\"")
                                        .arg(store.name(), names.mid(0, i + 1).join('/')));
                next = folder->folders()->add(names[i], options.itemType);
            }
            folder = std::move(next);
        }
        return folder;
    });
}

FolderArguments folderArguments(const Arguments& arguments) {
    FolderArguments folder{arguments.required("--store"), arguments.required("--folder")};
    // Called only to check the path, so a bad --folder is a usage error before any logon.
    folderNames(folder.path);
    return folder;
}

std::unique_ptr<outlook::Store> addStore(CommandContext& context, outlook::Session& session,
                                         const QString& name, int kind) {
    auto store = createStore(session, name, kind);
    context.out << QString("Added the store \"%1\" (kind %2).\n").arg(store->name()).arg(kind);
    return store;
}

std::unique_ptr<outlook::Folder> addFolder(CommandContext& context, outlook::Store& store,
                                           const QString& path, const FolderCreation& options) {
    auto folder = createFolder(store, path, options);
    context.out << QString("Added the %1 folder %2.\n")
                       .arg(itemTypeName(options.itemType),
                            storeOperation([&] { return folder->folderPath(); }));
    return folder;
}

std::unique_ptr<outlook::Folder>
folderOrNewContactFolder(CommandContext& context, outlook::Store& store, const QString& path) {
    auto folder = findFolder(store, path);
    // Only the added case prints a line, and the folder is created with default options: contact
    // type, missing parents included.
    return folder ? std::move(folder) : addFolder(context, store, path, FolderCreation{});
}

QString itemTypeName(int itemType) {
    static const char* const names[] = {"mail",    "appointment", "contact", "task",
                                        "journal", "note",        "post",    "distribution list"};
    // Codes 0 to 7 index the table; any other code prints as "type N".
    return itemType >= 0 && itemType < 8 ? names[itemType] : QString("type %1").arg(itemType);
}

int itemTypeFromName(const QString& name) {
    const QString n = name.trimmed().toLower();
    // The name is trimmed and lowercased first, so " Contact " gives ContactItem. Only six names
    // are accepted; "post" and "distribution list", which itemTypeName can print, give -1.
    const QList<QPair<QString, int>> types{{"contact", outlook::ContactItem},
                                           {"mail", outlook::MailItem},
                                           {"appointment", outlook::AppointmentItem},
                                           {"task", outlook::TaskItem},
                                           {"note", outlook::NoteItem},
                                           {"journal", outlook::JournalItem}};
    for (const auto& [typeName, code] : types)
        if (n == typeName)
            return code;
    return -1;
}

} // namespace twsp::storetool
