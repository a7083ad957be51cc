#pragma once
// One JSON document written part by part, in the layout of QJsonDocument::Indented: an
// object whose members are written in the order given, one of them an array whose
// elements are written as they come. A result of any size is thus never held whole,
// neither as JSON values nor as text.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTextStream>

namespace twsp::storetool {

class JsonObjectStream {
public:
    // Writes the opening brace.
    explicit JsonObjectStream(QTextStream& out);
    // A member whose value is known at once.
    void member(const QString& key, const QJsonValue& value);
    // A member whose value is an array of objects, given one by one with `element`
    // until `endArray`.
    void beginArray(const QString& key);
    void element(const QJsonObject& object);
    void endArray();
    // Writes the closing brace.
    void end();

private:
    void separate();
    QTextStream& out_;
    bool firstMember_ = true;
    bool firstElement_ = true;
};

} // namespace twsp::storetool
