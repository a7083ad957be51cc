/*
 * Reads a WebDAV server's XML answer as a stream: readXmlAnswer builds a small XmlNode tree for
 * each child of the root element, hands it to its callback and frees it before reading on.
 * readMultistatus uses it to turn each DAV:response into a DavResponse whose property map points
 * into that tree, so the pointers hold only while its callback runs. child and childText are the
 * lookups by namespace and name used on these trees.
 */
#include "corre/carddav/DavXml.h"

#include "outlook/Outlook.h"

#include <QBuffer>
#include <QXmlStreamReader>

namespace corre::carddav {

// The first match in document order; later children of the same name are not seen.
const XmlNode* XmlNode::child(const QString& wantNs, const char* wantName) const {
    for (const auto& c : children)
        if (c->is(wantNs, wantName))
            return c.get();
    return nullptr;
}

QString XmlNode::childText(const QString& wantNs, const char* wantName) const {
    const XmlNode* c = child(wantNs, wantName);
    return c ? c->text.trimmed() : QString();
}

namespace {

[[noreturn]] void unreadable(const QUrl& from, const QString& why) {
    throw outlook::Error(QStringLiteral("the answer of %1 is not readable XML: %2")
                             .arg(from.toDisplayString(QUrl::RemoveUserInfo), why));
}

// "HTTP/1.1 404 Not Found" gives 404; a missing or unreadable status gives 0.
int statusOf(const QString& statusLine) {
    // "HTTP/1.1 200 OK"
    const QStringList parts = statusLine.simplified().split(QLatin1Char(' '));
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

} // namespace

void readXmlAnswer(const QByteArray& body, const QUrl& from,
                   const std::function<void(const XmlNode&)>& each) {
    // Read through a device, the text is decoded a few kilobytes at a time rather
    // than whole.
    QBuffer device;
    device.setData(body); // shares the bytes, no copy
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    // Counts the open elements, root included: the root is depth 1 and is not kept, its children
    // at depth 2 become `top`.
    int depth = 0;
    bool sawRoot = false;
    std::unique_ptr<XmlNode> top; // the root's child being read
    std::vector<XmlNode*> open;   // its open elements, innermost last
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Checked before any node is made, so a 65th nested element throws without growing the
            // tree.
            if (++depth > kMaxXmlDepth)
                throw outlook::Error(
                    QStringLiteral("the answer of %1 nests its XML deeper than %2 levels; it is "
                                   "not read")
                        .arg(from.toDisplayString(QUrl::RemoveUserInfo))
                        .arg(kMaxXmlDepth));
            // Any root element is taken; its name and namespace are not checked.
            if (depth == 1) {
                sawRoot = true;
                break;
            }
            auto node = std::make_unique<XmlNode>();
            node->ns = reader.namespaceUri().toString();
            node->name = reader.name().toString();
            XmlNode* raw = node.get();
            if (depth == 2)
                top = std::move(node);
            else
                open.back()->children.push_back(std::move(node));
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            if (!open.empty())
                open.pop_back();
            // Back at depth 1 a child of the root is complete: it is handed on, then freed, so
            // memory holds one child at a time.
            if (depth == 1 && top) {
                each(*top);
                top.reset();
            }
            break;
        case QXmlStreamReader::Characters:
            // Text goes to the innermost open element, chunk after chunk; text directly inside the
            // root is dropped.
            if (!open.empty())
                open.back()->text += reader.text();
            break;
        default:
            break;
        }
    }
    // Children read before the error have already been handed to `each` by then.
    if (reader.hasError())
        unreadable(from, reader.errorString());
    if (!sawRoot)
        unreadable(from, QStringLiteral("it is empty"));
}

void readMultistatus(const QByteArray& body, const QUrl& from,
                     const std::function<void(const DavResponse&)>& each,
                     QString* syncToken) {
    readXmlAnswer(body, from, [&](const XmlNode& r) {
        // The answer's own sync-token is taken only when asked for; other non-response children
        // are skipped.
        if (syncToken && r.is(kDavNs, "sync-token")) {
            *syncToken = r.text.trimmed();
            return;
        }
        if (!r.is(kDavNs, "response"))
            return;
        DavResponse d;
        d.href = r.childText(kDavNs, "href");
        // 0 when the response has no status of its own, as for responses that give their
        // properties in propstat.
        d.status = statusOf(r.childText(kDavNs, "status"));
        for (const auto& ps : r.children) {
            if (!ps->is(kDavNs, "propstat"))
                continue;
            // Properties in a propstat with another status (such as 404 for one the server lacks)
            // stay out, so prop() returns null for them.
            if (statusOf(ps->childText(kDavNs, "status")) != 200)
                continue;
            if (const XmlNode* prop = ps->child(kDavNs, "prop"))
                for (const auto& p : prop->children)
                    d.props.insert(p->ns + QLatin1Char('|') + p->name, p.get());
        }
        each(d);
    });
}

} // namespace corre::carddav
