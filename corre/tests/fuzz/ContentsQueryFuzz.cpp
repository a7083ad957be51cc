// Fuzz target for the contents-table query: any query text either fails with the
// library's error or gives rows whose cells can be read; none of it becomes SQL.
#include "corre/Session.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

// A profile with a few contacts, made once per process.
outlook::Items& contactItems() {
    static QTemporaryDir dir;
    static std::unique_ptr<outlook::Session> session = [] {
        auto s = corre::createSession(dir.filePath(QStringLiteral("profile")));
        s->logon();
        return s;
    }();
    static std::unique_ptr<outlook::Items> items = [] {
        auto root = session->stores()->item(1)->rootFolder();
        auto folders = root->folders();
        for (auto f = folders->getFirst(); f; f = folders->getNext()) {
            if (f->name() != QLatin1String("Contacts"))
                continue;
            auto all = f->items();
            for (const char* name : {"Ann Lee", "Bob Brown", "Ann Lee"}) {
                auto item = all->add();
                item->setProperty(QStringLiteral("FullName"), QString::fromUtf8(name));
                item->setProperty(QStringLiteral("Body"), QString(300, QLatin1Char('x')));
                item->save();
            }
            return f->items();
        }
        return std::unique_ptr<outlook::Items>();
    }();
    return *items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString query =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        auto rows = contactItems().executeQuery(query);
        const int columns = int(rows->columnNames().size());
        while (rows->next())
            for (int c = 0; c < columns; ++c)
                rows->value(c).toDisplayText();
    } catch (const outlook::Error&) {
    }
    return 0;
}
