#pragma once
// The profile: a small JSON file ("profile.json") in the profile folder that lists
// the profile's stores (display name, store kind, store file).

#include <QString>
#include <vector>

namespace corre {

struct ProfileStore {
    QString name;
    int kind = 1;
    QString file; // relative to the profile folder, or absolute
};

class Profile {
public:
    static QString fileName() { return QStringLiteral("profile.json"); }
    static bool exists(const QString& folder);
    // Throws outlook::Error when the file cannot be read or is not a profile.
    static Profile load(const QString& folder);
    // Writes the whole file at once (never half-written).
    void save() const;

    const QString& folder() const { return folder_; }
    QString storePath(const ProfileStore& store) const;
    std::vector<ProfileStore> stores;

    explicit Profile(QString folder) : folder_(std::move(folder)) {}

private:
    QString folder_;
};

} // namespace corre
