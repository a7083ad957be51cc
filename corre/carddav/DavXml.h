#pragma once
// Reading the XML answers of a WebDAV server (RFC 4918 multistatus) as a stream:
// one <response> at a time is held as a small tree and handed on, so that reading
// an answer costs little beyond the answer itself, however many responses it has.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

namespace corre::carddav {

inline const QString kDavNs = QStringLiteral("DAV:");

// An element of an answer with its text and child elements.
struct XmlNode {
    QString ns;
    QString name;
    QString text;
    std::vector<std::unique_ptr<XmlNode>> children;

    bool is(const QString& wantNs, const char* wantName) const {
        return ns == wantNs && name == QLatin1String(wantName);
    }
    const XmlNode* child(const QString& wantNs, const char* wantName) const;
    // The child's text without surrounding white space; empty when there is no child.
    QString childText(const QString& wantNs, const char* wantName) const;
};

// Elements nested deeper than this (the root counts as 1) make an answer unreadable.
// A multistatus answer needs about 8.
inline constexpr int kMaxXmlDepth = 64;

// Reads the answer of `from` element by element: each child of its root element is
// read whole and handed to `each`, then dropped. Throws outlook::Error when the
// answer is no well-formed XML or nests its elements deeper than kMaxXmlDepth.
void readXmlAnswer(const QByteArray& body, const QUrl& from,
                   const std::function<void(const XmlNode& child)>& each);

// One <response> of a multistatus answer: its href, its own status when it has one,
// and the properties the server found (status 200). Points into the node it was made
// from.
struct DavResponse {
    QString href;
    int status = 0;
    QHash<QString, const XmlNode*> props; // by "ns|name"
    const XmlNode* prop(const QString& ns, const char* name) const {
        return props.value(ns + QLatin1Char('|') + QLatin1String(name), nullptr);
    }
};

// The responses of a multistatus answer, one at a time. `syncToken`, when given, gets
// the answer's own DAV:sync-token (RFC 6578).
void readMultistatus(const QByteArray& body, const QUrl& from,
                     const std::function<void(const DavResponse&)>& each,
                     QString* syncToken = nullptr);

} // namespace corre::carddav
