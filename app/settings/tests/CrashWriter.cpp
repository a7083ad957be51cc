// Usage: twsp_settings_crash_writer FILE VALUE
// Loads FILE, stores VALUE and dies by SIGKILL after the new contents are on disk
// and before they replace FILE, as a power cut or a killed process would.
#include "app/settings/XmlStorage.h"

#include <QString>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    settings::TXmlStorage storage({.beforeReplace = [] {
        std::fputs("replacing\n", stdout);
        std::fflush(stdout);
        std::raise(SIGKILL);
    }});
    storage.setFileName(QString::fromLocal8Bit(argv[1]));
    storage.writeValue(QStringLiteral("MainForm\\MoveToFolderEdit_Text"),
                       QString::fromLocal8Bit(argv[2]));
    storage.flush();
    return 0; // not reached
}
