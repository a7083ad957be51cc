// Fuzz target for the reader of a CardDAV server's XML answers: any bytes either fail
// with the library's error or give responses whose parts can be read.
#include "corre/carddav/DavXml.h"
#include "outlook/Outlook.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl from(QStringLiteral("https://dav.example.org/alice/contacts/"));
    qsizetype seen = 0;
    QString token;
    try {
        corre::carddav::readMultistatus(
            body, from,
            [&](const corre::carddav::DavResponse& r) {
                seen += r.href.size() + r.status;
                for (auto it = r.props.cbegin(); it != r.props.cend(); ++it) {
                    seen += it.key().size() + it.value()->text.size();
                    for (const auto& child : it.value()->children)
                        seen += child->childText(corre::carddav::kDavNs, "href").size();
                }
            },
            &token);
    } catch (const outlook::Error&) {
    }
    return seen < 0 ? 1 : 0;
}
