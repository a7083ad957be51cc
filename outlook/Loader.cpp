/*
 * Keeps one process-wide loader state behind a mutex: the location set by the application, the
 * location last loaded, and the entry point resolved from it. new_RDOSession loads the file and
 * resolves the entry point on first use, or again after the location changes. It then calls that
 * entry point outside the lock and hands the session to the caller. A failure at any step becomes
 * an outlook::Error.
 */
#include "outlook/Loader.h"

#include "outlook/LibraryEntry.h"

#include <QLibrary>
#include <mutex>

namespace outlook {

namespace {
struct LoaderState {
    std::mutex lock;
    QString location;
    QString loadedFrom;
    CorreNewSessionFunction newSession = nullptr;
    // Never unloaded: objects from the library may live until the program ends.
    QLibrary* library = nullptr;
};

// A function-local static is built on first use and safely across threads, whatever order other
// static objects start in.
LoaderState& state() {
    static LoaderState s;
    return s;
}
} // namespace

void Loader::SetDllLocation64Bit(const QString& path) {
    std::lock_guard guard(state().lock);
    state().location = path;
}

QString Loader::dllLocation() {
    std::lock_guard guard(state().lock);
    return state().location;
}

std::unique_ptr<Session> Loader::new_RDOSession(const QString& profileFolder) {
    CorreNewSessionFunction create = nullptr;
    {
        std::lock_guard guard(state().lock);
        LoaderState& s = state();
        if (s.location.isEmpty())
            throw Error(QStringLiteral("the messaging library's location is not set"));
        // Loads again when nothing is resolved yet or when the location changed since the last
        // load; a library loaded earlier stays loaded.
        if (!s.newSession || s.loadedFrom != s.location) {
            auto* library = new QLibrary(s.location);
            if (!library->load()) {
                // The reason is read before the library object is deleted, because the text lives
                // in that object.
                const QString why = library->errorString();
                delete library;
                throw Error(QStringLiteral("cannot load the messaging library \"%1\": %2")
                                .arg(s.location, why));
            }
            auto fn = reinterpret_cast<CorreNewSessionFunction>(
                library->resolve(CORRE_NEW_SESSION_SYMBOL));
            if (!fn) {
                const QString why = library->errorString();
                library->unload();
                delete library;
                throw Error(QStringLiteral("\"%1\" is not the messaging library: %2")
                                .arg(s.location, why));
            }
            s.library = library;
            s.newSession = fn;
            s.loadedFrom = s.location;
        }
        // The entry point is copied so that the slow call below runs without the lock, and the
        // setters are not blocked meanwhile.
        create = s.newSession;
    }
    // The zeroed buffer still reads as a terminated text if the library writes no message.
    char error[1024] = {};
    const QByteArray folder = profileFolder.toUtf8();
    Session* session =
        create(profileFolder.isEmpty() ? nullptr : folder.constData(), error, sizeof error);
    if (!session)
        throw Error(QStringLiteral("cannot create a session: %1").arg(QString::fromUtf8(error)));
    // The caller owns the session from here on.
    return std::unique_ptr<Session>(session);
}

} // namespace outlook
