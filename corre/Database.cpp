/*
 * Wraps one SQLite connection and the statements prepared on it. A Database opens the file and
 * hands out statements three ways: cached by SQL text, kept by handle, or owned by a single
 * Statement. Each comes wrapped in a Statement that binds parameters, steps rows and reads
 * columns. Cached and kept statements are only reset when their wrapper dies and are finalized
 * when the Database is destroyed, so a Database must outlive every Statement it hands out. Every
 * failing SQLite call goes through check or fail, which throw outlook::Error naming the store
 * file.
 */
#include "corre/Database.h"

#include "outlook/Outlook.h"
#include "outlook/Paths.h"

#include <QFile>
#include <sqlite3.h>

namespace corre {

Statement::Statement(Database& db, sqlite3_stmt* stmt, bool owned)
    : db_(&db), stmt_(stmt), owned_(owned) {}

// The moved-from wrapper gets a null handle, so its destructor neither finalizes nor resets the
// statement the new wrapper now holds.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), owned_(other.owned_) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (!stmt_)
        return;
    // An owned statement belongs to this wrapper alone. A cached or kept one is only reset and
    // cleared, so the Database can hand it out again with no old bindings left.
    if (owned_) {
        sqlite3_finalize(stmt_);
    } else {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Statement& Statement::bind(int index, qint64 value) {
    db_->check(sqlite3_bind_int64(stmt_, index, value), "bind");
    return *this;
}

Statement& Statement::bind(int index, double value) {
    db_->check(sqlite3_bind_double(stmt_, index, value), "bind");
    return *this;
}

Statement& Statement::bind(int index, const QString& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which this needs because the local UTF-8
    // buffer is freed when the method returns.
    const QByteArray utf8 = text.toUtf8();
    db_->check(
        sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT),
        "bind");
    return *this;
}

Statement& Statement::bindBlob(int index, const QByteArray& data) {
    db_->check(
        sqlite3_bind_blob(stmt_, index, data.constData(), int(data.size()), SQLITE_TRANSIENT),
        "bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    db_->check(sqlite3_bind_null(stmt_, index), "bind");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other code throws. The operation is named by the first word of the SQL, so a failing
    // "INSERT INTO journal_entries(...)" reports "INSERT failed".
    db_->fail(QString::fromUtf8(sqlite3_sql(stmt_)).section(QLatin1Char(' '), 0, 0), rc);
}

void Statement::exec() {
    while (step()) {
    }
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

// The text is read before its byte count, the order SQLite asks for. A NULL column gives a null
// pointer and zero bytes, hence an empty string.
QString Statement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return QString::fromUtf8(p, sqlite3_column_bytes(stmt_, column));
}

QByteArray Statement::blob(int column) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return QByteArray(p, sqlite3_column_bytes(stmt_, column));
}

Database::Database(const QString& path, const OpenOptions& options) : path_(path) {
    // Checked first, so a missing file gets its own message rather than SQLite's generic open
    // error.
    if (!options.create && !QFile::exists(path))
        throw outlook::Error(QStringLiteral("the store file \"%1\" does not exist").arg(path));
    // NOMUTEX leaves locking to the caller: the connection must not be used from two threads at
    // once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (options.create)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
    // SQLite can return a handle even when opening fails. Its message is then the most specific
    // one, and the handle still has to be closed.
    if (rc != SQLITE_OK) {
        const QString why =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw outlook::Error(
            QStringLiteral("cannot open the store file \"%1\": %2").arg(path, why));
    }
    // Extended codes are what fail later masks down to their primary code. The busy timeout waits
    // up to five seconds for another connection's lock before a call fails as busy.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
    // The journal files that SQLite makes take the store file's mode.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        outlook::keepPrivate(path + QLatin1String(suffix));
}

Database::~Database() {
    for (auto& [sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    for (sqlite3_stmt* stmt : kept_)
        sqlite3_finalize(stmt);
    // close_v2 puts the close off while an owned Statement still holds an unfinalized handle,
    // instead of failing.
    sqlite3_close_v2(db_);
}

// The map compares with std::less<>, so the lookup takes the C string as a string_view. The text
// is copied into the map only when it is first prepared.
Statement Database::cached(const char* sql) {
    auto it = statements_.find(std::string_view(sql));
    if (it == statements_.end()) {
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr),
              "prepare");
        it = statements_.emplace(sql, stmt).first;
    }
    return Statement(*this, it->second, false);
}

sqlite3_stmt* Database::keep(const QByteArray& sql) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v3(db_, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                             &stmt, nullptr),
          "prepare");
    kept_.push_back(stmt);
    return stmt;
}

// Finalized by the returned Statement when it goes out of scope; nothing is cached.
Statement Database::prepare(const QByteArray& sql) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &stmt, nullptr), "prepare");
    return Statement(*this, stmt, true);
}

void Database::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // sqlite3_exec allocates the message, hence sqlite3_free. Without a message, the generic
        // text for the code is used.
        const QString why = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        throw outlook::Error(QStringLiteral("store file \"%1\": %2").arg(path_, why));
    }
}

bool Database::inTransaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

qint64 Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

void Database::fail(const QString& what, int code) const {
    // Extended result codes keep the primary code in their low byte, so every variant of
    // corruption or a non-database file is caught here.
    const int primary = code & 0xFF;
    QString why = QString::fromUtf8(sqlite3_errmsg(db_));
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        throw outlook::Error(
            QStringLiteral("the store file \"%1\" is damaged (%2)").arg(path_, why));
    if (primary == SQLITE_FULL)
        why = QStringLiteral("the disk is full");
    throw outlook::Error(QStringLiteral("store file \"%1\": %2 failed: %3").arg(path_, what, why));
}

void Database::check(int code, const char* what) const {
    if (code != SQLITE_OK)
        fail(QString::fromLatin1(what), code);
}

} // namespace corre
