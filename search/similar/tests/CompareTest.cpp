// Field comparison by kind: for each kind, pairs that must match and pairs that must not.
#include "search/similar/Compare.h"

#include <gtest/gtest.h>

using namespace twsp::similar;
using namespace twsp::similar::detail;

namespace {

struct PairCase {
    FieldKind kind;
    const char* a;
    const char* b;
    bool match; // at least a weak agreement; else they must differ
};

const char* kindName(FieldKind k) {
    switch (k) {
    case FieldKind::GivenName: return "given";
    case FieldKind::FamilyName: return "family";
    case FieldKind::FullName: return "full";
    case FieldKind::Email: return "email";
    case FieldKind::Phone: return "phone";
    case FieldKind::Street: return "street";
    case FieldKind::City: return "city";
    case FieldKind::Postcode: return "postcode";
    case FieldKind::Company: return "company";
    case FieldKind::Date: return "date";
    default: return "other";
    }
}

} // namespace

TEST(SimilarCompare, PairsOfEachKind) {
    using K = FieldKind;
    const PairCase cases[] = {
        // person names: case, accents, punctuation, scripts, typos, sound, nicknames, initials
        {K::GivenName, "Robert", "robert", true},
        {K::GivenName, "Bob", "Robert", true},
        {K::GivenName, "Peggy", "Margaret", true},
        {K::GivenName, "Bill", "William", true},
        {K::GivenName, "J.", "John", true},
        {K::GivenName, "Jon", "John", true},
        {K::GivenName, "José", "Jose", true},
        {K::GivenName, "Catherine", "Kathryn", true},
        {K::GivenName, "John", "Mary", false},
        {K::GivenName, "Robert", "Margaret", false},
        {K::GivenName, "J.", "Mary", false},
        {K::FamilyName, "Smith", "Smyth", true},
        {K::FamilyName, "O'Brien", "OBrien", true},
        {K::FamilyName, "Müller", "Mueller", true},
        {K::FamilyName, "Петров", "Petrov", true},
        {K::FamilyName, "Παπαδόπουλος", "Papadopoulos", true},
        {K::FamilyName, "Smith", "Jones", false},
        {K::FamilyName, "Petrov", "Ivanov", false},
        {K::FullName, "Smith, John", "John Smith", true},
        {K::FullName, "John Smith", "Mary Jones", false},
        // e-mail: case; gmail's own rules only at gmail
        {K::Email, "John.Smith@Example.com", "john.smith@example.com", true},
        {K::Email, "j.o.h.n+news@googlemail.com", "john@gmail.com", true},
        {K::Email, "j.o.h.n@example.com", "john@example.com", false},
        {K::Email, "john+news@example.com", "john@example.com", false},
        {K::Email, "john@example.com", "mary@example.com", false},
        // phone: any format, national against international, unparsable as digits
        {K::Phone, "+1 (555) 010-2000", "555-010-2000", true},
        {K::Phone, "(555) 010 2000", "+15550102000", true},
        {K::Phone, "555.010.2000", "555-010-2001", true}, // one digit apart: weak
        {K::Phone, "555-010-2000", "555-777-3000", false},
        {K::Phone, "ext. 12 34 56 78 9", "123456789", true},
        {K::Phone, "call me", "555-010-2000", false},
        // street: number exact, name with abbreviations expanded
        {K::Street, "12 Main St", "12 Main Street", true},
        {K::Street, "5 Hauptstr.", "5 Hauptstraße", true},
        {K::Street, "7 Elm Rd", "7 Elm Road", true},
        {K::Street, "3 Park Ave", "3 Park Avenue", true},
        {K::Street, "12 Main Street", "48 Main Street", false},
        {K::Street, "12 Main Street", "12 Main Street, Apt 4", true},
        {K::Street, "12 Main Street", "12 Oak Avenue", false},
        // city, postcode
        {K::City, "St. Louis", "Saint Louis", true},
        {K::City, "München", "Munchen", true},
        {K::City, "Springfield", "Shelbyville", false},
        {K::Postcode, "12345", "12354", true},
        {K::Postcode, "SW1A 1AA", "sw1a1aa", true},
        {K::Postcode, "12345", "54321", false},
        // company: legal forms dropped
        {K::Company, "Acme Inc.", "ACME", true},
        {K::Company, "Müller GmbH", "Mueller", true},
        {K::Company, "Widgets S.A.", "Widgets Ltd", true},
        {K::Company, "Acme Inc.", "Globex Corporation", false},
        // dates: equal, or day and month swapped
        {K::Date, "2020-03-05", "2020-03-05", true},
        {K::Date, "05/03/2020", "03/05/2020", true},
        {K::Date, "2020-03-05", "2021-03-05", false},
        // other text: edit distance
        {K::Text, "Account 1234567", "Account 1234576", true},
        {K::Text, "green", "purple", false},
    };
    for (const PairCase& c : cases) {
        const Outcome o = compareValues(c.kind, QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        if (c.match)
            EXPECT_GE(o.level, Weak) << kindName(c.kind) << ": " << c.a << " / " << c.b;
        else
            EXPECT_EQ(o.level, Differ) << kindName(c.kind) << ": " << c.a << " / " << c.b;
    }
}

TEST(SimilarCompare, HouseNumberAndStreetNameApart) {
    struct Case {
        const char* a;
        const char* b;
        int number; // level of the house numbers
        int name;   // level of the street names with the other lines
    };
    const Case cases[] = {
        {"12 Wilkins Street", "12 wilkins st", Same, Same},
        {"12 Wilkins Street\nRowethorpe", "12 Wilkins Street", Same, Close}, // second line missing
        {"12 wilkins street", "13 wilkins street", Close, Same},
        {"12 wilkins street", "127 wilkins street", Close, Same},
        {"12 wilkins street", "48 wilkins street", Differ, Same},
        {"wilkins street", "12 wilkins street", Missing, Same},
        {"12 wilkins street", "12 wilkinsstreet", Same, Close},         // run together
        {"12 street wilkins", "12 wilkins street", Same, Close},        // words swapped
        {"12 wilkims street", "12 wilkins street", Same, Close},        // a typo
        {"12 wilkins street rowethorpe", "12 wilkims street", Same, Weak},
        {"12 wilkins street", "12 tazewell circuit", Same, Differ},
        {"12 main street", "12 oak street", Same, Differ},
    };
    for (const Case& c : cases) {
        const Prepared a = prepare(FieldKind::Street, QString::fromUtf8(c.a), "US");
        const Prepared b = prepare(FieldKind::Street, QString::fromUtf8(c.b), "US");
        EXPECT_EQ(compareHouseNumber(a, b).level, c.number) << c.a << " / " << c.b;
        EXPECT_EQ(compareStreetName(a, b).level, c.name) << c.a << " / " << c.b;
        EXPECT_EQ(compareStreetName(b, a).level, c.name) << c.b << " / " << c.a;
    }
}

TEST(SimilarCompare, EqualAfterFoldingIsShownAsEqual) {
    EXPECT_TRUE(compareValues(FieldKind::FamilyName, "SMITH", "smith").sameText);
    EXPECT_TRUE(compareValues(FieldKind::Email, "A@B.com", "a@b.COM").sameText);
    // the same number in another format is the same number, but not the same text
    const Outcome phone = compareValues(FieldKind::Phone, "+1 555 010 2000", "555-010-2000");
    EXPECT_EQ(phone.level, Same);
    EXPECT_FALSE(phone.sameText);
    EXPECT_EQ(compareValues(FieldKind::Phone, "", "555-010-2000").level, Missing);
}

TEST(SimilarCompare, PhoneRegionDecidesNationalNumbers) {
    // A German national number equals its international form only in region DE.
    EXPECT_EQ(compareValues(FieldKind::Phone, "030 1234567", "+49 30 1234567", "DE").level, Same);
    EXPECT_LT(compareValues(FieldKind::Phone, "030 1234567", "+1 303 123 4567", "DE").level, Close);
}

TEST(SimilarCompare, FoldingAndPhoneticCode) {
    EXPECT_EQ(fold(u"  Jean-Luc  O'Neil "), "jean luc oneil");
    EXPECT_EQ(fold(u"Ærøskøbing"), "aeroskobing");
    EXPECT_FALSE(fold(u"王小明").empty());
    EXPECT_EQ(fold(u"😀"), "😀"); // nothing Latin left: the value stays itself
    EXPECT_EQ(phoneticCode("smith"), phoneticCode("smyth"));
    EXPECT_EQ(phoneticCode("catherine"), phoneticCode("kathryn"));
    EXPECT_NE(phoneticCode("smith"), phoneticCode("jones"));
    EXPECT_TRUE(nicknames("bob", "robert"));
    EXPECT_TRUE(nicknames("bob", "rob")); // both short for Robert
    EXPECT_FALSE(nicknames("bob", "william"));
    // a very long value is cut, not compared in full
    const QString longName(100000, QLatin1Char('a'));
    EXPECT_LE(fold(longName).size(), std::size_t(MaxComparedLength));
}
