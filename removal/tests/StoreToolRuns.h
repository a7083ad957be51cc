#pragma once
// Store tool commands run in this process on a profile folder, and what the tests read
// back from the profile's stores.

#include "Command.h"
#include "corre/Session.h"
#include "removal/MergeItems.h"

#include <QMap>
#include <QStringList>
#include <QTextStream>
#include <gtest/gtest.h>

// Failure messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace twsp::removaltest {

namespace tool = twsp::storetool;

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

// Runs the command as twsp-store does: a ToolError becomes its exit code.
inline ToolRun runCommand(const QString& profile, const QString& name, const QStringList& args) {
    QByteArray output, errors;
    ToolRun run;
    {
        QTextStream out(&output), err(&errors);
        tool::CommandContext context{profile, out, err};
        for (auto& command : tool::makeCommands()) {
            if (command->name() != name)
                continue;
            try {
                run.code = command->run(context, tool::parseArguments(args, command->options()));
            } catch (const tool::ToolError& e) {
                run.code = e.code();
                err << e.message();
            }
        }
    }
    run.out = QString::fromUtf8(output);
    run.err = QString::fromUtf8(errors);
    return run;
}

// One stored item: its folder path, subject, last change and the values of every
// property that a merge into a contact walks.
struct StoredItem {
    QString folder;
    QString subject;
    QString modified;
    QMap<QString, QString> values;
    bool operator==(const StoredItem&) const = default;
};

// Everything the profile's stores hold: the folder paths, and the items by entry ID.
struct StoreContent {
    QStringList folders;
    QMap<QString, StoredItem> items;
    bool operator==(const StoreContent&) const = default;

    QStringList entryIdsIn(const QString& folder) const {
        QStringList ids;
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it->folder == folder)
                ids << it.key();
        return ids;
    }
};

inline void readFolder(outlook::Folder& folder, StoreContent& content) {
    content.folders << folder.folderPath();
    auto items = folder.items();
    for (int i = 1; i <= items->count(); ++i) {
        auto item = items->item(i);
        StoredItem stored{folder.folderPath(),
                          item->subject(),
                          QString::number(item->lastModificationTime().days, 'g', 17),
                          {}};
        if (item->messageClass() == QLatin1String("IPM.Contact"))
            for (const char* name : mergeTableFor(item->messageClass()))
                stored.values.insert(name, item->property(name).toDisplayText());
        content.items.insert(item->entryId(), stored);
    }
    auto children = folder.folders();
    for (auto child = children->getFirst(); child; child = children->getNext())
        readFolder(*child, content);
}

inline StoreContent storeContent(const QString& profile) {
    auto session = corre::createSession(profile);
    session->logon();
    StoreContent content;
    auto stores = session->stores();
    for (int s = 1; s <= stores->count(); ++s)
        readFolder(*stores->item(s)->rootFolder(), content);
    return content;
}

} // namespace twsp::removaltest
