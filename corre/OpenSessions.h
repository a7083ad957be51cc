#pragma once
// Which sessions, of any program, have a store file open, and whether every session
// that had it open before ended cleanly: a file that some program left open when it
// crashed or was killed is checked in full before it is used again; a file that every
// session closed is trusted after a look at its header.
//
// The record is a side file beside the store ("<store file>-sessions", beside the file
// that the store's path leads to) that holds the number of sessions that joined and have
// not left. Two advisory locks on it, one byte each and tied to this open file (so that
// two sessions of one program count as two), do the rest:
//   - the gate: held while a session joins or leaves, and during a full check, so
//     that no one joins a file that is still being checked;
//   - presence: held shared by every joined session for as long as it has the file
//     open, and given back by the system when its program ends, however it ends.
// A session that joins (or leaves) and can take presence exclusively is alone. Alone,
// a count other than zero at joining means that a session ended without leaving: the
// file is checked in full, and the count starts again at one. The last session to leave
// leaves the count at zero only when every other session left too, so that a session
// that died while others went on still gets the file checked at the next start.
// A third lock, use, is held by one session at a time while it does something that
// must not interleave with another session's doing (see lockUse()).

#include <QString>
#include <functional>

namespace corre {

class OpenSessions {
public:
    // How much of the file a joining session must check.
    enum class Check {
        Header, // every earlier session closed it: its header and schema are enough
        Quick,  // no record can be kept (the side file cannot be used): PRAGMA quick_check
        Full,   // a session ended without closing it, or nothing is known: integrity_check
    };

    static QString sideFile(const QString& storePath) {
        return storePath + QStringLiteral("-sessions");
    }

    // Joins the sessions that have the store file open. The side file is never a link or
    // anything but a regular file: then the opening is refused (outlook::Error). `check`
    // runs, with the gate held, before this session counts as joined; when it throws, the
    // session does not join, nothing is recorded, and the exception goes on.
    OpenSessions(const QString& storePath, const std::function<void(Check)>& check);
    // Leaves. Call it only after the session's connection to the file is closed.
    ~OpenSessions();
    OpenSessions(const OpenSessions&) = delete;
    OpenSessions& operator=(const OpenSessions&) = delete;

    // The check the file got on joining.
    Check checked() const { return checked_; }

    // Takes the use lock exclusively, waiting for another session that holds it (up to
    // two minutes; then throws outlook::Error). The system gives it back when the
    // program ends, however it ends. Without a side file nothing is locked.
    void lockUse();
    void unlockUse();

private:
    int fd_ = -1;
    QString path_;
    Check checked_ = Check::Header;
};

} // namespace corre
