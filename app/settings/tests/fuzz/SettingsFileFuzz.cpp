// Fuzz target for the settings file reader: any file is read without a crash, its
// values can be read and written, and the store writes it back.
#include "app/settings/XmlStorage.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    QFile::remove(path + QStringLiteral(".bad"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    settings::TXmlStorage storage;
    storage.setFileName(path);
    for (const char* key : {"MainForm\\SearchMode_ItemIndex", "MainForm\\FoldersVST\\Count",
                            "MainForm\\Placement\\NormalRect", "A\\B\\C\\D"})
        storage.readValue(QString::fromLatin1(key));
    storage.writeValue(QStringLiteral("MainForm\\Fuzz"), QStringLiteral("<&\"'>"));
    storage.flush();
    return 0;
}
