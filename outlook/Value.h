#pragma once
// The small variant that item properties and contents-table cells are read and
// written as.

#include <QString>
#include <memory>
#include <variant>

namespace outlook {

class Attachments;

// A date-time as Outlook keeps it: days since 30 December 1899, local time; the
// fraction is the time of day.
struct DateTime {
    double days = 0.0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

class Value {
public:
    enum class Kind { Empty, Text, Integer, DateTime, Bool, Attachments };

    Value() = default;
    Value(const QString& text) : v_(text) {}
    Value(const char* text) : v_(QString::fromUtf8(text)) {}
    Value(qint64 number) : v_(number) {}
    Value(int number) : v_(qint64(number)) {}
    Value(DateTime when) : v_(when) {}
    Value(bool yes) : v_(yes) {}
    Value(std::shared_ptr<Attachments> attachments) : v_(std::move(attachments)) {}

    Kind kind() const { return Kind(v_.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }

    // Each accessor expects its kind; asking for another kind throws outlook::Error.
    const QString& text() const;
    qint64 integer() const;
    DateTime dateTime() const;
    bool boolean() const;
    Attachments& attachments() const;

    // The value as text, the way a property reads when it is shown or compared as
    // text: texts as they are, integers in decimal, yes/no as "True"/"False",
    // date-times as ISO 8601, attachments as their count, empty as "".
    QString toDisplayText() const;

    friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

private:
    std::variant<std::monostate, QString, qint64, DateTime, bool, std::shared_ptr<Attachments>> v_;
};

} // namespace outlook
