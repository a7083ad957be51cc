#pragma once
// A thin layer over the SQLite C API: one connection, prepared statements kept for
// reuse, and failures turned into outlook::Error with the file named.

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corre {

class Database;

// A prepared statement in use. Resets the statement (and clears its bindings) when
// it goes out of scope, so a kept statement is always ready for the next use.
class Statement {
public:
    Statement(Database& db, sqlite3_stmt* stmt, bool owned);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Statement& bind(int index, qint64 value);
    Statement& bind(int index, double value);
    Statement& bind(int index, const QString& text);
    Statement& bindBlob(int index, const QByteArray& data);
    Statement& bindNull(int index);

    // Steps once: true when a row is ready.
    bool step();
    // Runs to completion.
    void exec();

    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    sqlite3_stmt* handle() const { return stmt_; }

private:
    Database* db_;
    sqlite3_stmt* stmt_;
    bool owned_;
};

class Database {
public:
    struct OpenOptions {
        bool create = false; // create the file when it does not exist
    };
    Database(const QString& path, const OpenOptions& options);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return path_; }

    // A kept statement for SQL text that is a constant of this library.
    Statement cached(const char* sql);
    // A statement prepared once for the life of the connection, for SQL text made of
    // this library's own constants; use it with `use`. Saves looking the text up.
    sqlite3_stmt* keep(const QByteArray& sql);
    Statement use(sqlite3_stmt* kept) { return Statement(*this, kept, false); }
    // A statement for SQL text assembled from this library's own constants only.
    Statement prepare(const QByteArray& sql);
    void exec(const char* sql);

    // A transaction is open (the connection is not in autocommit mode).
    bool inTransaction() const;
    qint64 lastInsertId() const;
    int changes() const;

    [[noreturn]] void fail(const QString& what, int code) const;
    void check(int code, const char* what) const;

private:
    sqlite3* db_ = nullptr;
    QString path_;
    // Looked up by the text without copying it.
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
    std::vector<sqlite3_stmt*> kept_;
};

} // namespace corre
