#include "JsonStream.h"

#include <QJsonDocument>

namespace twsp::storetool {

namespace {

// `"key": value` as an indented document writes it one level down, without the line end.
QString memberText(const QString& key, const QJsonValue& value) {
    const QByteArray json =
        QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Indented);
    // "{\n" + member + "\n}\n"
    return QString::fromUtf8(json.mid(2, json.size() - 5));
}

} // namespace

JsonObjectStream::JsonObjectStream(QTextStream& out) : out_(out) {
    out_ << "{\n";
}

void JsonObjectStream::separate() {
    if (!firstMember_)
        out_ << ",\n";
    firstMember_ = false;
}

void JsonObjectStream::member(const QString& key, const QJsonValue& value) {
    separate();
    out_ << memberText(key, value);
}

void JsonObjectStream::beginArray(const QString& key) {
    separate();
    QString text = memberText(key, QJsonValue::Null);
    text.chop(4); // "null"
    out_ << text << "[\n";
    firstElement_ = true;
}

void JsonObjectStream::element(const QJsonObject& object) {
    if (!firstElement_)
        out_ << ",\n";
    firstElement_ = false;
    // Two levels down: each line of the element's own indented text moves by eight.
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Indented);
    qsizetype start = 0;
    while (start < json.size()) {
        qsizetype end = json.indexOf('\n', start);
        if (end < 0)
            end = json.size();
        if (start > 0)
            out_ << '\n';
        out_ << "        " << QString::fromUtf8(json.constData() + start, end - start);
        start = end + 1;
    }
}

void JsonObjectStream::endArray() {
    if (!firstElement_)
        out_ << '\n';
    out_ << "    ]";
}

void JsonObjectStream::end() {
    if (!firstMember_)
        out_ << '\n';
    out_ << "}\n";
}

} // namespace twsp::storetool
