#include "corre/Profile.h"

#include "outlook/Outlook.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace corre {

bool Profile::exists(const QString& folder) {
    return QFile::exists(folder + QLatin1Char('/') + fileName());
}

Profile Profile::load(const QString& folder) {
    const QString path = folder + QLatin1Char('/') + fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw outlook::Error(
            QStringLiteral("cannot read the profile \"%1\": %2").arg(path, file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        throw outlook::Error(QStringLiteral("the profile \"%1\" is damaged: %2")
                                 .arg(path, parseError.errorString()));
    Profile profile(folder);
    const QJsonValue storesValue = doc.object().value(QStringLiteral("stores"));
    if (!storesValue.isArray())
        throw outlook::Error(QStringLiteral("the profile \"%1\" lists no stores").arg(path));
    for (const QJsonValue& v : storesValue.toArray()) {
        const QJsonObject o = v.toObject();
        ProfileStore s;
        s.name = o.value(QStringLiteral("name")).toString();
        s.kind = o.value(QStringLiteral("kind")).toInt(1);
        s.file = o.value(QStringLiteral("file")).toString();
        if (s.name.isEmpty() || s.file.isEmpty())
            throw outlook::Error(
                QStringLiteral("the profile \"%1\" has a store without a name or file").arg(path));
        profile.stores.push_back(s);
    }
    return profile;
}

void Profile::save() const {
    if (!QDir().mkpath(folder_))
        throw outlook::Error(
            QStringLiteral("cannot create the profile folder \"%1\"").arg(folder_));
    QJsonArray list;
    for (const ProfileStore& s : stores)
        list.append(QJsonObject{{QStringLiteral("name"), s.name},
                                {QStringLiteral("kind"), s.kind},
                                {QStringLiteral("file"), s.file}});
    const QJsonObject root{{QStringLiteral("format"), 1}, {QStringLiteral("stores"), list}};
    const QString path = folder_ + QLatin1Char('/') + fileName();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 ||
        !file.commit())
        throw outlook::Error(
            QStringLiteral("cannot write the profile \"%1\": %2").arg(path, file.errorString()));
}

QString Profile::storePath(const ProfileStore& store) const {
    if (QDir::isAbsolutePath(store.file))
        return store.file;
    return QDir::cleanPath(folder_ + QLatin1Char('/') + store.file);
}

} // namespace corre
