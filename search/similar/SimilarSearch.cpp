#include "search/similar/SimilarSearch.h"

#include <QHash>
#include <algorithm>
#include <map>

namespace twsp::similar {

namespace {
QString plainCaption(const char* caption) {
    QString c = QString::fromUtf8(caption);
    if (c.endsWith(QLatin1String(" *")))
        c.chop(2);
    return c;
}

FieldKind kindOfProperty(const QString& p) {
    if (p == QLatin1String("FirstName"))
        return FieldKind::GivenName;
    if (p == QLatin1String("MiddleName"))
        return FieldKind::MiddleName;
    if (p == QLatin1String("LastName"))
        return FieldKind::FamilyName;
    if (p == QLatin1String("FullName") || p.endsWith(QLatin1String("DisplayName")))
        return FieldKind::FullName;
    if (p == QLatin1String("NickName"))
        return FieldKind::Nickname;
    if (p == QLatin1String("FileAs"))
        return FieldKind::FileAs;
    if (p.startsWith(QLatin1String("Email")) && p.endsWith(QLatin1String("Address")))
        return FieldKind::Email;
    if (p.endsWith(QLatin1String("Number")))
        return FieldKind::Phone;
    if (p.endsWith(QLatin1String("AddressStreet")))
        return FieldKind::Street;
    if (p.endsWith(QLatin1String("AddressCity")))
        return FieldKind::City;
    if (p.endsWith(QLatin1String("AddressPostalCode")))
        return FieldKind::Postcode;
    if (p.endsWith(QLatin1String("AddressState")))
        return FieldKind::Region;
    if (p.endsWith(QLatin1String("AddressCountry")))
        return FieldKind::Country;
    if (p == QLatin1String("CompanyName"))
        return FieldKind::Company;
    if (p.endsWith(QLatin1String("Time")) || p == QLatin1String("Birthday") ||
        p == QLatin1String("Anniversary"))
        return FieldKind::Date;
    return FieldKind::Text;
}
} // namespace

const std::vector<FieldSpec>& defaultSimilarFields() {
    static const std::vector<FieldSpec> fields{
        {QStringLiteral("First Name"), QStringLiteral("FirstName"), FieldKind::GivenName},
        {QStringLiteral("Middle Name"), QStringLiteral("MiddleName"), FieldKind::MiddleName},
        {QStringLiteral("Last Name"), QStringLiteral("LastName"), FieldKind::FamilyName},
        {QStringLiteral("Email 1 Address"), QStringLiteral("Email1Address"), FieldKind::Email},
        {QStringLiteral("Email 2 Address"), QStringLiteral("Email2Address"), FieldKind::Email},
        {QStringLiteral("Email 3 Address"), QStringLiteral("Email3Address"), FieldKind::Email},
        {QStringLiteral("Mobile Phone"), QStringLiteral("MobileTelephoneNumber"), FieldKind::Phone},
        {QStringLiteral("Home Phone"), QStringLiteral("HomeTelephoneNumber"), FieldKind::Phone},
        {QStringLiteral("Business Phone"), QStringLiteral("BusinessTelephoneNumber"),
         FieldKind::Phone},
        {QStringLiteral("Company"), QStringLiteral("CompanyName"), FieldKind::Company},
        {QStringLiteral("Home Street"), QStringLiteral("HomeAddressStreet"), FieldKind::Street},
        {QStringLiteral("Home City"), QStringLiteral("HomeAddressCity"), FieldKind::City},
        {QStringLiteral("Home Postcode"), QStringLiteral("HomeAddressPostalCode"),
         FieldKind::Postcode},
        {QStringLiteral("Business Street"), QStringLiteral("BusinessAddressStreet"),
         FieldKind::Street},
        {QStringLiteral("Business City"), QStringLiteral("BusinessAddressCity"), FieldKind::City},
        {QStringLiteral("Business Postcode"), QStringLiteral("BusinessAddressPostalCode"),
         FieldKind::Postcode},
    };
    return fields;
}

std::vector<FieldSpec> similarFieldsFor(const FieldTicks& ticks) {
    if (ticks == defaultFieldTicks())
        return defaultSimilarFields();
    std::vector<FieldSpec> fields;
    const auto& all = contactFields();
    for (int p = 0; p < ContactFieldCount; ++p) {
        if (!ticks.test(std::size_t(p)))
            continue;
        const QString property = QString::fromUtf8(all[std::size_t(p)].property);
        fields.push_back({plainCaption(all[std::size_t(p)].caption), property,
                          kindOfProperty(property)});
    }
    return fields;
}

double defaultThreshold() { return 0.9; }

QString matchedOnText(const Group& group) {
    QStringList parts;
    for (const Evidence& e : group.matchedOn) {
        QString part = e.field + QLatin1Char(' ') + e.how;
        if (!e.values.isEmpty())
            part += QStringLiteral(" (") + e.values.join(QLatin1Char('/')) + QLatin1Char(')');
        parts << part;
    }
    parts << QStringLiteral("score ") + QString::number(group.score, 'f', 3);
    return parts.join(QStringLiteral(" · "));
}

struct SimilarSearch::Impl {
    std::vector<FieldSpec> fields;
    Options options;
    std::vector<QStringList> rows;
};

SimilarSearch::SimilarSearch(std::vector<FieldSpec> fields, Options options)
    : d(std::make_unique<Impl>()) {
    d->fields = std::move(fields);
    d->options = std::move(options);
}

SimilarSearch::~SimilarSearch() = default;

int SimilarSearch::add(const QStringList& values) {
    QStringList folded;
    for (const QString& v : values)
        folded << v.trimmed().toCaseFolded();
    d->rows.push_back(folded);
    return int(d->rows.size()) - 1;
}

void SimilarSearch::keepApart(int, int) {}

std::vector<Group> SimilarSearch::run() {
    std::map<QStringList, std::vector<int>> byValues;
    for (int i = 0; i < int(d->rows.size()); ++i) {
        const QString joined = d->rows[std::size_t(i)].join(QString());
        if (!joined.isEmpty())
            byValues[d->rows[std::size_t(i)]].push_back(i);
    }
    std::vector<Group> groups;
    for (auto& [values, members] : byValues) {
        if (members.size() < 2)
            continue;
        Group g;
        g.members = members;
        g.score = 1.0;
        for (int f = 0; f < int(d->fields.size()) && f < values.size(); ++f)
            if (!values[f].isEmpty())
                g.matchedOn.push_back({d->fields[std::size_t(f)].caption, QStringLiteral("="), {}});
        groups.push_back(std::move(g));
    }
    std::sort(groups.begin(), groups.end(),
              [](const Group& a, const Group& b) { return a.members.front() < b.members.front(); });
    return groups;
}

} // namespace twsp::similar
