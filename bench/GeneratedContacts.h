#pragma once
// The profiles of generated contacts that the search and start-up benchmarks share:
// one per size in a cache folder, each with one store of one contact folder, made once.

#include "ContactItems.h"
#include "SampleContacts.h"
#include "StoreAccess.h"
#include "corre/Session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <cstdio>

namespace twsp::bench {

inline const QString generatedStoreName = QStringLiteral("Bench Contacts");
inline const QString generatedStoreFile = QStringLiteral("bench-contacts.sqlite");
inline const QString generatedFolderPath = QStringLiteral("Contacts");

inline QString generatedContactsProfile(const QString& cache, qint64 contacts) {
    return QDir(cache).filePath(QStringLiteral("contacts-%1").arg(contacts));
}

// Makes the profile of `contacts` contacts, 10% of them duplicates, unless the cache has
// it complete; returns its folder.
inline QString ensureGeneratedContacts(const QString& cache, qint64 contacts) {
    const QString profile = generatedContactsProfile(cache, contacts);
    // Named after the generator's version: a store made by an older generator (one whose
    // originals could agree by chance) is made again.
    const QString marker = QDir(profile).filePath(QStringLiteral("complete-2"));
    if (QFile::exists(marker))
        return profile;
    QDir(profile).removeRecursively();
    QDir().mkpath(profile);
    std::printf("generating %lld contacts in %s ...\n", static_cast<long long>(contacts),
                qPrintable(profile));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    auto session = corre::createSession(profile);
    session->logon();
    auto store = session->addStore(generatedStoreName, 2, generatedStoreFile);
    auto folder =
        storetool::createFolder(*store, generatedFolderPath, storetool::FolderCreation{});
    storetool::SampleOptions options;
    options.contacts = contacts;
    options.duplicateShare = 0.1;
    options.seed = 1;
    storetool::SampleContacts generator(options);
    storetool::writeContacts(
        *store, *folder, [&](contacts::ContactRecord& record) { return generator.next(record); });
    QFile file(marker);
    file.open(QIODevice::WriteOnly);
    std::printf("  generated in %.1f s\n", double(timer.elapsed()) / 1000.0);
    std::fflush(stdout);
    return profile;
}

} // namespace twsp::bench
