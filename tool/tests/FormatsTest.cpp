// vCard and CSV readers and writers: what each version yields, round trips, bad input.
#include "ContactFile.h"
#include "Csv.h"
#include "FormatFixtures.h"
#include "VCard.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace twsp::contacts;

// Lets googletest print QString values in failure messages as quoted UTF-8 text instead of raw
// object bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Unpacks the result of reading input that should hold exactly one good card or row: a file error,
// each problem and a record count other than one become failures, but the test goes on. value(0)
// yields an empty record when nothing was read, so callers can still inspect it without indexing
// out of range.
ContactRecord single(const ParseResult& r) {
    EXPECT_TRUE(r.fileError.isEmpty()) << r.fileError.toStdString();
    for (const ParseProblem& p : r.problems)
        ADD_FAILURE() << p.line << ": " << p.reason.toStdString();
    EXPECT_EQ(r.records.size(), 1);
    return r.records.value(0);
}

// The kept lines that hold no contact property: without the lines kept beside a
// property to write it back as it was read (";X-TWSP-FOR=").
QStringList kept(const ContactRecord& r) {
    // A line is dropped if ';X-TWSP-FOR=' appears anywhere in it, value included.
    QStringList out;
    for (const QString& line : r.extraLines)
        if (!line.contains(";X-TWSP-FOR="))
            out << line;
    return out;
}

// Returns the first kept line, in stored order, that begins with start, or an empty string when
// none does; a test expecting "" therefore asserts the line is absent. The match is by prefix
// only, so "TEL" also matches any longer name starting with those letters.
QString extra(const ContactRecord& r, const QString& start) {
    for (const QString& line : kept(r))
        if (line.startsWith(start))
            return line;
    return {};
}

// Same values and the same kept lines (their order carries no meaning).
void expectSame(const ContactRecord& a, const ContactRecord& b) {
    // Properties must match exactly, empty ones included; kept lines are compared as sorted
    // copies, so only their content counts.
    EXPECT_EQ(a.properties, b.properties);
    QStringList extraA = a.extraLines, extraB = b.extraLines;
    extraA.sort();
    extraB.sort();
    EXPECT_EQ(extraA, extraB);
}

} // namespace

TEST(VCardRead, Version21WithCharsetQuotedPrintableAndBase64) {
    // The checks below follow the 2.1 fixture line by line: names decoded through CHARSET, the N
    // prefix as Title, bare types sorting numbers into phone slots, and quoted-printable label and
    // note text with CRLF turned into a line break.
    const ContactRecord r = single(readVCards(fixtures::vcard21()));
    EXPECT_EQ(r.value("LastName"), QString::fromUtf8("Müller"));
    EXPECT_EQ(r.value("FirstName"), QString::fromUtf8("Jörg"));
    EXPECT_EQ(r.value("Title"), "Dr.");
    EXPECT_EQ(r.value("FullName"), QString::fromUtf8("Dr. Jörg Müller"));
    // Subject is filled from the full name.
    EXPECT_EQ(r.value("Subject"), r.value("FullName"));
    EXPECT_EQ(r.value("CompanyName"), "Hanseatic Shipping GmbH");
    EXPECT_EQ(r.value("JobTitle"), "Head of Finance");
    EXPECT_EQ(r.value("BusinessTelephoneNumber"), "+49 40 1234567");
    EXPECT_EQ(r.value("HomeTelephoneNumber"), "+49 40 7654321");
    EXPECT_EQ(r.value("MobileTelephoneNumber"), "+49 170 1112223");
    EXPECT_EQ(r.value("BusinessFaxNumber"), "+49 40 1234568");
    EXPECT_EQ(r.value("PagerNumber"), "12345");
    EXPECT_EQ(r.value("BusinessAddressStreet"), QString::fromUtf8("Hafenstraße 1"));
    EXPECT_EQ(r.value("BusinessAddressCity"), "Hamburg");
    EXPECT_EQ(r.value("BusinessAddressPostalCode"), "20457");
    EXPECT_EQ(r.value("BusinessAddressCountry"), "Germany");
    EXPECT_EQ(r.value("BusinessAddress"),
              QString::fromUtf8("Hafenstraße 1\nHamburg 20457\nGermany"));
    // The mailing address is expected to repeat the business address, the card's only ADR.
    EXPECT_EQ(r.value("MailingAddressStreet"), QString::fromUtf8("Hafenstraße 1"));
    EXPECT_EQ(r.value("WebPage"), "https://www.example.com/");
    EXPECT_EQ(r.value("Email1Address"), "joerg@example.com");
    EXPECT_EQ(r.value("Email2Address"), "j.mueller@example.org");
    EXPECT_EQ(r.value("Body"),
              "First line\nSecond line with = sign and a long text that continues here");
    EXPECT_EQ(r.value("Department"), "Logistics");
    EXPECT_EQ(r.value("Birthday"), "1970-03-15");
    // The folded BASE64 photo comes back unfolded in 3.0 form, with ENCODING=b after TYPE.
    EXPECT_EQ(extra(r, "PHOTO"), "PHOTO;TYPE=JPEG;ENCODING=b:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAA==");
    // The kept quoted-printable line is stored decoded as 3.0 text: its ENCODING and CHARSET
    // parameters are gone and its line break is escaped.
    EXPECT_EQ(extra(r, "X-NOTE-QP"), QString::fromUtf8("X-NOTE-QP:Grüße\\naus Bremen"));
    EXPECT_EQ(extra(r, "X-MS-OL"), "X-MS-OL-DEFAULT-POSTAL-ADDRESS:2");
    EXPECT_EQ(extra(r, "REV"), "REV:20240101T120000Z");
}

TEST(VCardRead, Version30WithGroupsEscapesAndFolding) {
    const ContactRecord r = single(readVCards(fixtures::vcard30()));
    EXPECT_EQ(r.value("FirstName"), QString::fromUtf8("Siobhán"));
    EXPECT_EQ(r.value("MiddleName"), "Marie");
    EXPECT_EQ(r.value("LastName"), "O'Brien");
    EXPECT_EQ(r.value("CompanyName"), "Contoso, Ltd");
    EXPECT_EQ(r.value("Department"), "Sales");
    // The third ORG unit has no property and is kept under an X-TWSP line of its own.
    EXPECT_EQ(extra(r, "X-TWSP-ORG-UNITS"), "X-TWSP-ORG-UNITS:EMEA");
    EXPECT_EQ(r.value("Email1Address"), "siobhan@contoso.example.com");
    EXPECT_EQ(r.value("Email2Address"), "shiv@example.net");
    EXPECT_EQ(r.value("MobileTelephoneNumber"), "+353 87 123 4567");
    EXPECT_EQ(r.value("BusinessTelephoneNumber"), "+353 1 555 0100");
    EXPECT_EQ(r.value("Business2TelephoneNumber"), "+353 1 555 0101");
    EXPECT_EQ(r.value("AssistantTelephoneNumber"), "+353 1 555 0199");
    EXPECT_EQ(extra(r, "TEL"), "TEL;TYPE=WORK,VOICE:+353 1 555 0102"); // no third business phone
    // The ADR extended-address part comes first, joined to the street by a line break.
    EXPECT_EQ(r.value("HomeAddressStreet"), "Apt 4\n12 Grafton Street");
    EXPECT_EQ(r.value("HomeAddressPostalCode"), "D02 XY45");
    // Escapes are undone and the folded continuation is joined without its leading blank.
    EXPECT_EQ(r.value("Body"), "Line one\nLine two, with comma; and semicolon\\backslash");
    // Comma-separated categories are stored joined by a comma and a blank.
    EXPECT_EQ(r.value("Categories"), "VIP, Customers");
    EXPECT_EQ(r.value("WebPage"), "https://contoso.example.com/");
    EXPECT_EQ(extra(r, "PRODID"), "PRODID:-//Apple Inc.//Mac OS X 10.15//EN");
    // NICKNAME's comma stays in the value as given.
    EXPECT_EQ(r.value("NickName"), "Shiv,Vawn");
    EXPECT_EQ(extra(r, "item1.X-ABLabel"), "item1.X-ABLabel:_$!<Work>!$_");
    EXPECT_EQ(r.value("Birthday"), "1985-07-21");
    EXPECT_EQ(extra(r, "PHOTO"), "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAA==");
    // Only the first NOTE becomes the body; the second stays a kept line.
    EXPECT_EQ(extra(r, "NOTE"), "NOTE:second note kept");
}

TEST(VCardRead, Version40WithPrefUrisAndLabels) {
    const ContactRecord r = single(readVCards(fixtures::vcard40()));
    EXPECT_EQ(r.value("FullName"), QString::fromUtf8("Zoë Lefèvre"));
    EXPECT_EQ(r.value("Email1Address"), "zoe@fabrikam.example.com");
    // The tel: scheme is stripped from the URI value.
    EXPECT_EQ(r.value("HomeTelephoneNumber"), "+33-1-23-45-67-89");
    // The 4.0 textphone type fills the TTY/TDD slot.
    EXPECT_EQ(r.value("TTYTDDTelephoneNumber"), "+33 1 00 00 00 01");
    // A number with only PREF=1 and no type goes to the primary slot.
    EXPECT_EQ(r.value("PrimaryTelephoneNumber"), "+33 6 00 00 00 02");
    EXPECT_EQ(r.value("BusinessAddressStreet"), "12 rue de la Paix");
    EXPECT_EQ(r.value("BusinessAddress"), "12 rue de la Paix\n75002 Paris\nFrance");
    EXPECT_EQ(r.value("IMAddress"), "xmpp:zoe@chat.example.com");
    // The data: URI becomes a 3.0 base64 line whose TYPE comes from the media type.
    EXPECT_EQ(extra(r, "PHOTO"), "PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgo=");
    EXPECT_EQ(r.value("Anniversary"), "2010-06-12");
    EXPECT_EQ(r.value("Gender"), "Female");
    EXPECT_EQ(extra(r, "KIND"), "KIND:individual");
}

TEST(VCardRead, GroupCardsAreDistributionListsThatKeepTheirMembers) {
    const QByteArray groups = "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Family\r\n"
                              "MEMBER:urn:uuid:03a0e51f-d1aa-4385-8a53-e29025acd8af\r\n"
                              "END:VCARD\r\n"
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Friends;;;;\r\nFN:Friends\r\n"
                              "X-ADDRESSBOOKSERVER-KIND:Group\r\n"
                              "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:1\r\nEND:VCARD\r\n"
                              "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:individual\r\nFN:Ann\r\n"
                              "END:VCARD\r\n";
    // Both group markers, KIND:group in 4.0 and X-ADDRESSBOOKSERVER-KIND:Group in 3.0, make a
    // distribution list, and their member lines are kept verbatim. The card of KIND:individual
    // stays an ordinary contact with an empty MessageClass.
    const ParseResult result = readVCards(groups);
    ASSERT_EQ(result.records.size(), 3);
    EXPECT_EQ(result.records[0].value("MessageClass"), "IPM.DistList");
    EXPECT_EQ(result.records[0].value("Subject"), "Family");
    EXPECT_EQ(extra(result.records[0], "MEMBER"),
              "MEMBER:urn:uuid:03a0e51f-d1aa-4385-8a53-e29025acd8af");
    EXPECT_EQ(result.records[1].value("MessageClass"), "IPM.DistList");
    EXPECT_EQ(extra(result.records[1], "X-ADDRESSBOOKSERVER-MEMBER"),
              "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:1");
    EXPECT_EQ(result.records[2].value("MessageClass"), "");
    // Written and read again, a group is still a group with its members.
    for (const ContactRecord& group : {result.records[0], result.records[1]})
        expectSame(group, single(readVCards(writeVCard(group))));
}

TEST(VCardRoundTrip, WritingAndReadingAgainKeepsEveryValueAndLine) {
    for (const QByteArray& file : {fixtures::vcard21(), fixtures::vcard30(), fixtures::vcard40()}) {
        const ContactRecord first = single(readVCards(file));
        // writeVCard ends lines in CRLF, so the split on LF below leaves each piece with its CR:
        // the limit of 76 allows 75 octets plus that CR.
        const QByteArray written = writeVCard(first);
        const ContactRecord second = single(readVCards(written));
        expectSame(first, second);
        // Written lines stay within 75 octets.
        for (const QByteArray& line : written.split('\n'))
            EXPECT_LE(line.size(), 76) << line.toStdString();
    }
}

// A card's lines as export is to give them back: unfolded, without BEGIN, END and
// VERSION, parameter names in upper case, a bare 2.1 type as TYPE=.
QStringList normalizedLines(const QByteArray& card) {
    // A continuation is appended whole for a 2.1 card and without its first blank otherwise, so
    // the version is checked once, up front.
    const bool v21 = card.contains("VERSION:2.1");
    QStringList lines;
    // Splits at CRLF only, so the card must use CRLF endings, as the producer cards and
    // writeVCard's output do; empty lines are dropped. The card must not begin with an indented
    // line, which would have no previous line to join.
    for (QString line : QString::fromUtf8(card).split("\r\n")) {
        if (line.startsWith(' ') || line.startsWith('\t')) {
            lines.last() += v21 ? line : line.mid(1);
            continue;
        }
        if (!line.isEmpty())
            lines << line;
    }
    QStringList out;
    for (const QString& line : lines) {
        qsizetype colon = 0;
        // Finds the colon that ends name and parameters, passing over colons inside double quotes.
        // Example: in ADR;LABEL="a:b":x the quoted colon is skipped and the value starts at ':x'.
        // Without any colon, colon ends at the line length and the whole line counts as name and
        // parameters.
        for (bool quoted = false; colon < line.size(); ++colon) {
            if (line.at(colon) == '"')
                quoted = !quoted;
            else if (line.at(colon) == ':' && !quoted)
                break;
        }
        QStringList parts = line.left(colon).split(';');
        // Group prefix and case are ignored only to recognise BEGIN, END and VERSION; parts[0]
        // itself keeps its group and spelling.
        const QString name = parts[0].mid(parts[0].lastIndexOf('.') + 1).toUpper();
        if (name == "BEGIN" || name == "END" || name == "VERSION")
            continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const qsizetype eq = parts[i].indexOf('=');
            // A parameter with no '=' is a bare 2.1 type and becomes TYPE=...; so is one whose
            // first '(' comes before its '=', such as X-CUSTOM(CHARSET=UTF-8,...,Boat), which is
            // quoted because it holds commas. Otherwise only the parameter name is upper-cased:
            // 'type=pref' becomes 'TYPE=pref'.
            if (eq < 0 || (parts[i].indexOf('(') > 0 && parts[i].indexOf('(') < eq))
                parts[i] = "TYPE=" + (parts[i].contains(',') ? '"' + parts[i] + '"' : parts[i]);
            else
                parts[i] = parts[i].left(eq).toUpper() + parts[i].mid(eq);
        }
        // The value part, colon included, is appended unchanged, so value text, case and escapes
        // are compared exactly.
        out << parts.join(';') + line.mid(colon);
    }
    return out;
}

// The lines of each property name in the order they come.
QMap<QString, QStringList> byName(const QStringList& lines) {
    // Keys are the name before the first ';' or ':', without group prefix and upper-cased. Lines
    // of one key keep their input order, so comparing two maps checks order within each property
    // but not across properties.
    QMap<QString, QStringList> out;
    for (const QString& line : lines) {
        QString name = line.left(line.indexOf(QRegularExpression("[;:]")));
        out[name.mid(name.lastIndexOf('.') + 1).toUpper()] << line;
    }
    return out;
}

TEST(VCardRoundTrip, ProducerCardsComeBackWithEveryLineAndParameter) {
    for (const fixtures::ProducerCard& c : fixtures::producerCards()) {
        SCOPED_TRACE(c.producer);
        const ContactRecord read = single(readVCards(c.card));
        const QByteArray written = writeVCard(read);
        const QStringList expected = normalizedLines(c.card);
        const QStringList exported = normalizedLines(written);
        // Sorted copies check that the same set of lines comes back, whatever order the writer
        // chose.
        QStringList sortedExpected = expected, sortedExported = exported;
        sortedExpected.sort();
        sortedExported.sort();
        EXPECT_EQ(sortedExported, sortedExpected) << written.toStdString();
        // Lines of one name keep their order (the first e-mail address stays the first).
        EXPECT_EQ(byName(exported), byName(expected));
        // Read again, the card is the same record.
        expectSame(read, single(readVCards(written)));
    }
}

// A value that a merge filled or changed is written as export writes it; the lines of
// the values that stayed come back as they were read, in their order.
TEST(VCardWrite, ChangedValuesLeaveTheirReadLineBehind) {
    // The four edits cover a changed value that had a read line, a new value, an emptied value,
    // and a changed URL whose line carried a group label.
    ContactRecord r = single(readVCards(fixtures::producerCards()[1].card)); // Google
    r.set("Email2Address", "merged@example.com");
    r.set("PagerNumber", "555 0199");
    r.set("HomeTelephoneNumber", "");
    r.set("WebPage", "https://example.com/other");
    const QStringList lines = normalizedLines(writeVCard(r));
    const QStringList emails = byName(lines).value("EMAIL");
    // The changed second address stays second but is written afresh; its read line, with its own
    // TYPE parameters, is left behind.
    EXPECT_EQ(emails, (QStringList{"EMAIL;TYPE=INTERNET;TYPE=HOME:grace@example.com",
                                   "EMAIL;TYPE=INTERNET:merged@example.com",
                                   "EMAIL;TYPE=INTERNET:third@example.org",
                                   "EMAIL;TYPE=INTERNET:fourth@example.org"}));
    const QStringList phones = byName(lines).value("TEL");
    EXPECT_TRUE(phones.contains("TEL;TYPE=PAGER:555 0199"));
    EXPECT_TRUE(phones.contains("TEL;TYPE=CELL:+1 202 555 0110"));
    // The emptied home number leaves no TEL line behind.
    EXPECT_FALSE(phones.join('\n').contains("0111"));
    // The changed URL loses its item2 group, while that group's label line stays, as checked next.
    EXPECT_EQ(byName(lines).value("URL"), QStringList{"URL:https://example.com/other"});
    EXPECT_TRUE(lines.contains("item2.X-ABLabel:_$!<HomePage>!$_")); // a kept line stays
    const ContactRecord back = single(readVCards(writeVCard(r)));
    // The re-read properties must equal the edited record's, so none of the replaced values
    // returns.
    EXPECT_EQ(back.properties, r.properties);

    // A file's own X-TWSP-FOR parameters are not taken for ours.
    const ContactRecord own = single(
        readVCards("BEGIN:VCARD\nVERSION:3.0\nFN:A\nX-FOO;X-TWSP-FOR=Name:bar\nEND:VCARD\n"));
    // The parameter is stripped from the file's line, which is kept as plain 'X-FOO:bar' and
    // written back that way.
    EXPECT_EQ(kept(own), QStringList{"X-FOO:bar"});
    EXPECT_TRUE(writeVCard(own).contains("X-FOO:bar"));

    // A second work number whose first is gone keeps its slot.
    ContactRecord twoWork = single(readVCards("BEGIN:VCARD\nVERSION:3.0\nFN:A\nTEL;TYPE=WORK;"
                                              "X-SLOT=1:1\nTEL;TYPE=WORK;X-SLOT=2:2\nEND:VCARD\n"));
    // The second WORK line fills the second business slot.
    ASSERT_EQ(twoWork.value("Business2TelephoneNumber"), "2");
    twoWork.set("BusinessTelephoneNumber", "");
    // With the first slot emptied, writing and reading must leave the number in the second slot
    // instead of moving it up.
    EXPECT_EQ(single(readVCards(writeVCard(twoWork))).properties, twoWork.properties);
}

// vCard 4.0 export: 4.0 cards come back as they were read, 3.0 cards get 4.0's forms.
TEST(VCardWrite, Version40GivesBack40CardsAndConverts30Lines) {
    // Every producer card written as 4.0 must start with the 4.0 header and read back to the same
    // properties; only cards that were 4.0 already are also compared line by line, per property
    // name.
    for (const fixtures::ProducerCard& c : fixtures::producerCards()) {
        SCOPED_TRACE(c.producer);
        const ContactRecord read = single(readVCards(c.card));
        const QByteArray written = writeVCard(read, VCardVersion::V40);
        EXPECT_TRUE(written.startsWith("BEGIN:VCARD\r\nVERSION:4.0\r\n"));
        EXPECT_EQ(single(readVCards(written)).properties, read.properties);
        if (!c.card.contains("VERSION:4.0"))
            continue;
        QStringList expected = normalizedLines(c.card), exported = normalizedLines(written);
        EXPECT_EQ(byName(exported), byName(expected)) << written.toStdString();
    }
    // For producer card 0, the base64 photo becomes a data: URI, and type=pref becomes PREF=1
    // while the group prefix and the other types stay.
    const QStringList apple = normalizedLines(
        writeVCard(single(readVCards(fixtures::producerCards()[0].card)), VCardVersion::V40));
    EXPECT_TRUE(
        apple.contains("PHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAA=="));
    EXPECT_TRUE(apple.contains("item1.EMAIL;PREF=1:johnny@icloud.example.com"));
    EXPECT_TRUE(apple.contains("TEL;TYPE=CELL;TYPE=VOICE;PREF=1:(408) 555-0100"));
    // 4.0 has no LABEL line: the label is the LABEL parameter of its address.
    const QStringList evolution = normalizedLines(
        writeVCard(single(readVCards(fixtures::producerCards()[5].card)), VCardVersion::V40));
    EXPECT_TRUE(byName(evolution).value("LABEL").isEmpty());
    // Producer card 5 has a LABEL line. Its escaped comma appears as a plain comma inside the
    // quoted parameter, while the line breaks stay escaped.
    EXPECT_EQ(byName(evolution).value("ADR"),
              QStringList{"ADR;TYPE=WORK;LABEL=\"1 Kernel Rd\\nPortland, OR 97201\\nUSA\":;;1 "
                          "Kernel Rd;Portland;OR;97201;USA"});
    // A card read from 4.0 keeps its data: URI photo and its basic-form ANNIVERSARY when written
    // as 4.0.
    const QStringList v40 =
        normalizedLines(writeVCard(single(readVCards(fixtures::vcard40())), VCardVersion::V40));
    EXPECT_TRUE(v40.contains("PHOTO:data:image/png;base64,iVBORw0KGgo="));
    EXPECT_TRUE(v40.contains("ANNIVERSARY:20100612"));
}

TEST(VCardRoundTrip, GapsAndSecondPhonesStayInTheirSlots) {
    // A hand-built record with gaps: a second e-mail without a first, second phones without first
    // ones, a mailing city alone, a multi-line other street, marks in a display name and a first
    // name ending in a blank. completeDerivedFields runs before writing so that r already holds
    // what the round trip derives, and expectSame can compare the whole record.
    ContactRecord r;
    r.set("FirstName", "Ann ");
    r.set("Email2Address", "second@example.com");
    r.set("Business2TelephoneNumber", "555 2");
    r.set("Home2TelephoneNumber", "555 4");
    r.set("MailingAddressCity", "Oslo");
    r.set("OtherAddressStreet", "Line 1\nLine 2");
    r.set("Email3DisplayName", "Third; with, marks");
    r.set("FileAs", "Ann");
    r.set("Mileage", "12 km");
    completeDerivedFields(r);
    const ContactRecord back = single(readVCards(writeVCard(r)));
    expectSame(r, back);
}

// Each table row is checked from both the card and the CSV row; neither may leave a kept line, and
// each must survive a round trip in its own format.
TEST(MappedProperties, VCardLinesAndCsvColumnsSetTheirPropertyAndWriteItBack) {
    const ContactRecord card = single(readVCards(fixtures::mappedPropertiesVCard()));
    const ContactRecord row = single(readCsv(fixtures::mappedPropertiesCsv()));
    for (const fixtures::MappedProperty& p : fixtures::mappedProperties()) {
        EXPECT_EQ(card.value(p.property), p.value) << p.vcardLine;
        EXPECT_EQ(row.value(p.property), p.value) << p.csvHeading;
    }
    EXPECT_EQ(kept(card), QStringList());
    EXPECT_EQ(row.extraLines, QStringList());
    expectSame(card, single(readVCards(writeVCard(card))));
    expectSame(row, single(readCsv(writeCsv({row}))));
}

// A value that is no date, or no gender or level the store names, stays the line it was.
struct LineCase {
    // One vCard line, placed alone after FN in a 3.0 card.
    const char* line;
    // Property the line is expected to set.
    const char* property;
    const char* value; // nullptr: the line is kept as it is
};

TEST(VCardRead, DatesGendersAndLevelsBecomePropertiesOrStayKeptLines) {
    // Year-less dates such as '--0131' and '--02-29' get the year 1604, a leap year, so 29
    // February is accepted. An impossible date, a date with a time, a text value, an unknown or
    // extended gender and the Normal sensitivity set nothing and keep their line. 'ORG:;Sales'
    // shows that an empty company part still fills Department.
    const QList<LineCase> cases{
        {"BDAY:1980-01-31", "Birthday", "1980-01-31"},
        {"BDAY:19800131", "Birthday", "1980-01-31"},
        {"BDAY;VALUE=date:--0131", "Birthday", "1604-01-31"},
        {"BDAY:--02-29", "Birthday", "1604-02-29"},
        {"BDAY:1980-02-30", "Birthday", nullptr},
        {"BDAY:1980-01-31T10:00:00Z", "Birthday", nullptr},
        {"BDAY;VALUE=text:circa 1980", "Birthday", nullptr},
        {"ANNIVERSARY:20100612", "Anniversary", "2010-06-12"},
        {"X-ANNIVERSARY:31.12.1999", "Anniversary", nullptr},
        {"GENDER:F", "Gender", "Female"},
        {"GENDER:O", "Gender", nullptr},
        {"GENDER:M;man", "Gender", nullptr},
        {"X-WAB-GENDER:2", "Gender", "Male"},
        {"X-TWSP-GENDER:Nonbinary", "Gender", "Nonbinary"},
        {"X-TWSP-SENSITIVITY:Private", "Sensitivity", "2"},
        {"X-TWSP-SENSITIVITY:Normal", "Sensitivity", nullptr},
        {"ORG:;Sales", "Department", "Sales"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const ContactRecord r = single(
            readVCards("BEGIN:VCARD\nVERSION:3.0\nFN:A\n" + QByteArray(c.line) + "\nEND:VCARD\n"));
        // Converted lines set the property; the others leave it empty.
        EXPECT_EQ(r.value(c.property), c.value ? QString(c.value) : QString());
        // Either nothing is kept, or exactly the input line, unchanged.
        EXPECT_EQ(kept(r), c.value ? QStringList() : QStringList{c.line});
        expectSame(r, single(readVCards(writeVCard(r))));
    }
}

TEST(CsvRead, DatesInOutlooksFormsBecomePropertiesOthersStayKept) {
    // Accepted forms are month/day/year, day.month.year and ISO; '0/0/00' sets nothing and keeps
    // nothing. A day-first slash date, a two-digit year and an impossible date keep their text as
    // a BDAY line.
    const QList<std::pair<const char*, const char*>> cases{
        {"1/31/1980", "1980-01-31"},
        {"31.1.1980", "1980-01-31"},
        {"1980-01-31", "1980-01-31"},
        {"2/29/1604", "1604-02-29"},
        {"0/0/00", ""},
        {"31/1/1980", nullptr},
        {"1/31/80", nullptr},
        {"2/30/1980", nullptr},
    };
    for (const auto& [text, date] : cases) {
        SCOPED_TRACE(text);
        // A minimal file: a name column so the headings count as a contact file, plus the Birthday
        // column.
        const QByteArray file = "First Name,Birthday\nA," + QByteArray(text) + "\n";
        const ContactRecord r = single(readCsv(file));
        EXPECT_EQ(r.value("Birthday"), date ? QString(date) : QString());
        EXPECT_EQ(r.extraLines, date ? QStringList() : QStringList{QString("BDAY:") + text});
        expectSame(r, single(readCsv(writeCsv({r}))));
    }
}

TEST(VCardRead, ManyCardsBlankLinesAndByteOrderMark) {
    const QByteArray file =
        "\xEF\xBB\xBF" + fixtures::vcard30() + "\n\n" + fixtures::vcard40() + fixtures::vcard21();
    const ParseResult r = readVCards(file);
    EXPECT_TRUE(r.problems.isEmpty());
    ASSERT_EQ(r.records.size(), 3);
    EXPECT_EQ(r.records[1].line, 29);
}

TEST(CsvRead, OutlookExportColumns) {
    const ParseResult result = readCsv(fixtures::outlookCsv());
    ASSERT_TRUE(result.fileError.isEmpty());
    EXPECT_TRUE(result.problems.isEmpty());
    ASSERT_EQ(result.records.size(), 2);
    const ContactRecord& r = result.records[0];
    EXPECT_EQ(r.line, 2);
    // The full name joins title, first, middle and last name and suffix with blanks.
    EXPECT_EQ(r.value("FullName"), "Mr. John Q. Public Jr.");
    EXPECT_EQ(r.value("CompanyName"), "Fabrikam, Inc.");
    // The two street columns join with a line break; the full address adds 'City, State Postal'
    // and the country.
    EXPECT_EQ(r.value("BusinessAddressStreet"), "1 Main Street\nSuite 200");
    EXPECT_EQ(r.value("BusinessAddress"),
              "1 Main Street\nSuite 200\nSeattle, WA 98101\nUnited States");
    // The cell's ';'-separated categories are stored joined by ', '.
    EXPECT_EQ(r.value("Categories"), "Business, VIP");
    EXPECT_EQ(r.value("Email1DisplayName"), "John Public (john@fabrikam.example.com)");
    EXPECT_EQ(r.value("Body"), "Met at the fair.\nSays \"hi\".");
    EXPECT_EQ(r.value("Birthday"), "1970-03-15");
    EXPECT_EQ(r.value("Department"), "Research");
    EXPECT_EQ(r.value("Spouse"), "Jane");
    EXPECT_EQ(extra(r, "X-OUTLOOK-E-MAIL-TYPE"), ""); // Outlook's default is not kept
    // '0/0/00' sets no anniversary and leaves no kept line.
    EXPECT_EQ(r.value("Anniversary"), "");
    EXPECT_EQ(extra(r, "X-ANNIVERSARY"), "");
    EXPECT_EQ(result.records[1].line, 4);                   // after a value over two lines
    EXPECT_EQ(result.records[1].value("Sensitivity"), "2"); // Private
}

TEST(CsvRoundTrip, WritingAndReadingAgainKeepsEveryValue) {
    const ParseResult first = readCsv(fixtures::outlookCsv());
    const QByteArray written = writeCsv(first.records);
    // The written file starts with a UTF-8 byte-order mark and a quoted heading row beginning with
    // Title and First Name.
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF\"Title\",\"First Name\""));
    const ParseResult second = readCsv(written);
    ASSERT_EQ(second.records.size(), first.records.size());
    for (qsizetype i = 0; i < first.records.size(); ++i)
        expectSame(first.records[i], second.records[i]);
}

// Google Contacts' and Thunderbird's exports are read by their headings: each value
// reaches its property, what has no property stays a kept line, and writing the records
// in the same style and reading them again gives the same records.
TEST(CsvStyles, EachProgramsExportIsReadByItsHeadingsAndWrittenBack) {
    // Index of the record in the read result.
    struct Value {
        // Property to check.
        int record;
        // Expected text, as UTF-8.
        const char* property;
        const char* text;
    };
    struct Case {
        // Label for SCOPED_TRACE.
        const char* name;
        QByteArray file;
        // Style the records are written in for the round trip.
        CsvStyle style;
        // Expected number of records.
        int records;
        // Only these properties are checked; others may hold anything.
        QList<Value> values;
        QList<std::pair<int, const char*>> keptLines; // every kept line of these records
        const char* firstHeading;                     // of the style when written
    };
    // Google: the '* Home' cell with two addresses fills Email1 and Email2, each keeping its label
    // as an X-TWSP-LABEL line; the '* myContacts' group is dropped from the categories; the Work
    // phone cell with two numbers fills both business slots. The second row's four addresses
    // overflow the three slots, so the fourth stays an EMAIL line with its label, and the
    // Sensitivity value 'Normal' stays with its heading. The year-less '--03-15' becomes
    // 1604-03-15. The Thunderbird case leaves no kept line.
    const QList<Case> cases{
        {"Google",
         fixtures::googleCsv(),
         CsvStyle::Google,
         2,
         {{0, "FullName", "Ann Lee"},
          {0, "FirstName", "Ann"},
          {0, "LastName", "Lee"},
          {0, "Title", "Dr."},
          {0, "NickName", "Annie"},
          {0, "Birthday", "1985-07-21"},
          {0, "Hobby", "Chess"},
          {0, "Body", "Met at the conference."},
          {0, "Categories", "Friends, Work"},
          {0, "Email1Address", "ann@home.example"},
          {0, "Email2Address", "ann.lee@mail.example"},
          {0, "Email3Address", "ann@work.example"},
          {0, "MobileTelephoneNumber", "+1 555 0100"},
          {0, "BusinessTelephoneNumber", "+1 555 0101"},
          {0, "Business2TelephoneNumber", "+1 555 0102"},
          {0, "OtherTelephoneNumber", "+1 555 0103"},
          {0, "HomeAddress", "12 Elm St\nApt 4\nSpringfield, IL 62701\nUS"},
          {0, "HomeAddressStreet", "12 Elm St\nApt 4"},
          {0, "HomeAddressCity", "Springfield"},
          {0, "HomeAddressState", "IL"},
          {0, "HomeAddressPostalCode", "62701"},
          {0, "HomeAddressCountry", "US"},
          {0, "CompanyName", "Initech"},
          {0, "JobTitle", "Engineer"},
          {0, "Department", "R&D"},
          {0, "OfficeLocation", "Building 4"},
          {0, "WebPage", "https://example.com/ann"},
          {1, "Birthday", "1604-03-15"},
          {1, "Categories", ""},
          {1, "Email1Address", "b1@example.com"},
          {1, "Email3Address", "b3@example.com"},
          {1, "PagerNumber", "555 0200"},
          {1, "BusinessFaxNumber", "555 0201"},
          {1, "OtherTelephoneNumber", "555 0202"},
          {1, "BusinessAddressStreet", "Main Road 5"},
          {1, "BusinessAddress", "Main Road 5\nLeeds, LS1 4AP\nUK"}},
         {{0, "X-TWSP-LABEL-EMAIL1ADDRESS:* Home"},
          {0, "X-TWSP-LABEL-EMAIL2ADDRESS:* Home"},
          {0, "X-TWSP-LABEL-EMAIL3ADDRESS:Work"},
          {0, "X-TWSP-LABEL-OTHERTELEPHONENUMBER:Custom Line"},
          {0, "X-TWSP-LABEL-WEBPAGE:Profile"},
          {1, "EMAIL;X-TWSP-LABEL=\"Work\":b4@example.com"},
          {1, "X-OUTLOOK-SENSITIVITY;X-TWSP-HEADING=\"Sensitivity\":Normal"}},
         "Name"},
        {"GoogleNewer",
         fixtures::googleNewCsv(),
         CsvStyle::Google,
         1,
         {{0, "FullName", "Carla Diaz"},
          {0, "FileAs", "Diaz, Carla"},
          {0, "CompanyName", "Globex"},
          {0, "JobTitle", "Buyer"},
          {0, "Department", "Purchasing"},
          {0, "Categories", "Customers"},
          {0, "Email1Address", "carla@globex.example"},
          {0, "HomeTelephoneNumber", "+34 91 000 0001"},
          {0, "OtherTelephoneNumber", "+1 555 0199"},
          {0, "BusinessAddressCity", "Madrid"},
          {0, "PersonalHomePage", "https://carla.example"}},
         {{0, "X-TWSP-LABEL-EMAIL1ADDRESS:Work"},
          {0, "X-TWSP-LABEL-OTHERTELEPHONENUMBER:Google Voice"},
          {0, "X-OUTLOOK-PHONETIC-FIRST-NAME;X-TWSP-HEADING=\"Phonetic First Name\":Kar-la"}},
         "Name"},
        {"Thunderbird",
         fixtures::thunderbirdCsv(),
         CsvStyle::Thunderbird,
         2,
         {{0, "FullName", "Dora Berg"},
          {0, "NickName", "Do"},
          {0, "Email1Address", "dora@example.org"},
          {0, "Email2Address", "dora@work.example"},
          {0, "IMAddress", "dora_b"},
          {0, "BusinessTelephoneNumber", "+49 30 1000"},
          {0, "HomeTelephoneNumber", "+49 30 2000"},
          {0, "OtherFaxNumber", "+49 30 3000"},
          {0, "PagerNumber", "+49 30 4000"},
          {0, "MobileTelephoneNumber", "+49 170 5000"},
          {0, "HomeAddressStreet", "Hauptstr. 1\nHinterhaus"},
          {0, "HomeAddressPostalCode", "10115"},
          {0, "BusinessAddressState", "BB"},
          {0, "CompanyName", "Acme, GmbH"},
          {0, "JobTitle", "Chemist"},
          {0, "WebPage", "https://acme.example"},
          {0, "PersonalHomePage", "https://dora.example"},
          {0, "Birthday", "1990-04-02"},
          {0, "User1", "c1"},
          {0, "User4", "c4"},
          {0, "Body", "Line one\nLine two"},
          {1, "FullName", "Eve Nord"},
          {1, "Email1Address", "eve@example.org"},
          {1, "Birthday", "1604-12-24"}},
         {},
         "First Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult read = readCsv(c.file);
        ASSERT_TRUE(read.fileError.isEmpty()) << read.fileError.toStdString();
        EXPECT_TRUE(read.problems.isEmpty());
        ASSERT_EQ(read.records.size(), c.records);
        for (const Value& v : c.values)
            EXPECT_EQ(read.records[v.record].value(v.property), QString::fromUtf8(v.text))
                << v.record << ' ' << v.property;
        // Kept lines are compared per record and in full, so a kept line missing from the list
        // fails the test.
        for (int r = 0; r < c.records; ++r) {
            QStringList expected;
            for (const auto& [record, line] : c.keptLines)
                if (record == r)
                    expected << line;
            QStringList kept = read.records[r].extraLines;
            kept.sort();
            expected.sort();
            EXPECT_EQ(kept, expected) << "record " << r;
        }
        const QByteArray written = writeCsv(read.records, c.style);
        // Each style writes a UTF-8 byte-order mark and quotes its first heading: Name for
        // CsvStyle::Google, First Name for CsvStyle::Thunderbird.
        EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF\"" + QByteArray(c.firstHeading) + "\","));
        const ParseResult again = readCsv(written);
        ASSERT_TRUE(again.fileError.isEmpty()) << again.fileError.toStdString();
        EXPECT_TRUE(again.problems.isEmpty());
        ASSERT_EQ(again.records.size(), read.records.size());
        for (qsizetype i = 0; i < read.records.size(); ++i)
            expectSame(read.records[i], again.records[i]);
    }
}

// The style is the one that knows most of the headings among those that know a name,
// e-mail or phone heading of the file; a file that names no name, e-mail or phone column
// of any style is refused, naming the styles.
TEST(CsvStyles, TheHeadingsPickTheStyleAFileWithoutContactHeadingsIsRefused) {
    // Only the Primary Email heading of the Thunderbird layout names a contact column here.
    const ContactRecord thunderbird =
        single(readCsv("First Name,Last Name,Primary Email\nAnn,Lee,ann@example.com\n"));
    EXPECT_EQ(thunderbird.value("Email1Address"), "ann@example.com");
    // Outlook knows more of these headings, but none that names or reaches the contact.
    const ContactRecord fewer =
        single(readCsv("Company,Notes,Web Page,Primary Email\nAcme,x,y,ann@example.com\n"));
    // Notes still reaches the body under the style chosen by the e-mail heading.
    EXPECT_EQ(fewer.value("Email1Address"), "ann@example.com");
    EXPECT_EQ(fewer.value("Body"), "x");
    const ContactRecord google =
        single(readCsv("Name,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value\nAnn Lee,"
                       "ann@example.com,Mobile,555\n"));
    EXPECT_EQ(google.value("FullName"), "Ann Lee");
    EXPECT_EQ(google.value("MobileTelephoneNumber"), "555");
    // The primary e-mail ("* ") is the first, wherever its group is.
    const ContactRecord primary =
        single(readCsv("Given Name,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - "
                       "Value\nAnn,Work,ann@work.example,* Home,ann@home.example\n"));
    EXPECT_EQ(primary.value("Email1Address"), "ann@home.example");
    EXPECT_EQ(primary.value("Email2Address"), "ann@work.example");
    // Written as CsvStyle::Google and read again, the labels of the reordered groups come back the
    // same.
    EXPECT_EQ(primary.extraLines,
              single(readCsv(writeCsv({primary}, CsvStyle::Google))).extraLines);
    // Each file is refused with no records, and the error names all three styles.
    for (const QByteArray& file :
         {QByteArray("Company,Notes,Web Page\nAcme,x,y\n"), QByteArray("Name,Phone\nA,1\n"),
          QByteArray("Organization,Birth Year\nAcme,1990\n")}) {
        const ParseResult r = readCsv(file);
        EXPECT_TRUE(r.records.isEmpty());
        for (const char* style : {"Outlook", "Google Contacts", "Thunderbird"})
            EXPECT_TRUE(r.fileError.contains(style)) << r.fileError.toStdString();
    }
}

// A column that one program's file had and that another style has too is written into
// that style's column, not as a second column of the same heading.
TEST(CsvStyles, AColumnOfAnotherProgramFillsTheColumnOfTheSameHeading) {
    // Sensitivity is not a heading of the style this file is read in, so the property stays empty
    // and the value is kept with its heading. Written as CsvStyle::Outlook, it fills that style's
    // one Sensitivity column and reads back as 2.
    const ContactRecord google = single(readCsv("Given Name,Family Name,E-mail 1 - Value,"
                                                "Sensitivity\nAnn,Lee,ann@example.com,Private\n"));
    EXPECT_EQ(google.value("Sensitivity"), "");
    const QByteArray written = writeCsv({google}, CsvStyle::Outlook);
    const QByteArray headings = written.left(written.indexOf("\r\n"));
    EXPECT_EQ(headings.count("\"Sensitivity\""), 1);
    const ContactRecord outlook = single(readCsv(written));
    EXPECT_EQ(outlook.value("Sensitivity"), "2");
    EXPECT_EQ(outlook.value("Email1Address"), "ann@example.com");
}

// Windows-1252 text is read as such, also behind a UTF-8 byte-order mark that it does
// not live up to (which is reported).
TEST(CsvRead, SemicolonSeparatedAndWindows1252) {
    // A ';'-separated file whose letters are single bytes. They are read as Windows-1252 both with
    // and without the UTF-8 mark; only with the mark is a warning given.
    const QByteArray file = "First Name;Last Name;Business City\r\nJ\xf6rg;M\xfcller;K\xf6ln\r\n";
    for (const QByteArray& mark : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        // Labels the trace 0 or 3, the length of the mark.
        SCOPED_TRACE(mark.size());
        const ParseResult r = readCsv(mark + file);
        ASSERT_EQ(r.records.size(), 1);
        EXPECT_EQ(r.records[0].value("LastName"), QString::fromUtf8("Müller"));
        EXPECT_EQ(r.records[0].value("BusinessAddressCity"), QString::fromUtf8("Köln"));
        ASSERT_EQ(r.warnings.size(), mark.isEmpty() ? 0 : 1);
        if (!mark.isEmpty()) {
            EXPECT_TRUE(r.warnings[0].reason.contains("Windows-1252"));
        }
    }
}

struct BadInput {
    // Instance name; it must be unique and a valid identifier, since it names the parameterised
    // test.
    const char* name;
    QByteArray file;
    // true reads with readCsv, false with readVCards.
    bool csv;
    // Records still read around the bad ones.
    int goodRecords;
    QList<QPair<int, QString>> problems; // line, part of the reason
};

class BadInputs : public ::testing::TestWithParam<BadInput> {};

// Bad cards and rows are problems, not file errors: the rest of the file is still read. Problems
// must come in the listed order, each on its line with a reason containing the given text.
TEST_P(BadInputs, AreReportedWithTheirLineAndSkipped) {
    const BadInput& c = GetParam();
    const ParseResult r = c.csv ? readCsv(c.file) : readVCards(c.file);
    EXPECT_TRUE(r.fileError.isEmpty()) << r.fileError.toStdString();
    EXPECT_EQ(r.records.size(), c.goodRecords);
    ASSERT_EQ(r.problems.size(), c.problems.size());
    for (qsizetype i = 0; i < c.problems.size(); ++i) {
        EXPECT_EQ(r.problems[i].line, c.problems[i].first);
        EXPECT_TRUE(r.problems[i].reason.contains(c.problems[i].second))
            << r.problems[i].reason.toStdString();
    }
}

const QByteArray kGood = "BEGIN:VCARD\nVERSION:3.0\nFN:Good\nEND:VCARD\n";

INSTANTIATE_TEST_SUITE_P(
    , BadInputs,
    ::testing::Values(
        BadInput{"MissingEnd",
                 "BEGIN:VCARD\nVERSION:3.0\nFN:A\n" + kGood,
                 false,
                 1,
                 {{1, "no END:VCARD"}}},
        BadInput{"MissingEndAtEndOfFile",
                 kGood + "BEGIN:VCARD\nVERSION:3.0\nFN:A\n",
                 false,
                 1,
                 {{5, "no END:VCARD"}}},
        BadInput{"LineWithoutColon",
                 "BEGIN:VCARD\nVERSION:3.0\nFN:A\ngarbage\nEND:VCARD\n" + kGood,
                 false,
                 1,
                 {{4, "no ':'"}}},
        BadInput{"BadPropertyName",
                 "BEGIN:VCARD\nVERSION:3.0\nF N:A\nEND:VCARD\n" + kGood,
                 false,
                 1,
                 {{3, "not a valid property name"}}},
        BadInput{"UnclosedParameterQuote",
                 "BEGIN:VCARD\nVERSION:4.0\nTEL;TYPE=\"work:1\nEND:VCARD\n" + kGood,
                 false,
                 1,
                 {{3, "quotes are not closed"}}},
        BadInput{"UnsupportedVersion",
                 "BEGIN:VCARD\nVERSION:5.0\nFN:A\nEND:VCARD\n" + kGood,
                 false,
                 1,
                 {{2, "version '5.0'"}}},
        BadInput{"TextOutsideCards",
                 "hello\nworld\n" + kGood + "stray\n",
                 false,
                 1,
                 {{1, "outside a card"}, {7, "outside a card"}}},
        BadInput{"ContinuationFirst",
                 "BEGIN:VCARD\n folded\nVERSION:3.0\nEND:VCARD\n" + kGood,
                 false,
                 1,
                 {{2, "continued line"}}},
        BadInput{"CsvTooManyValues",
                 "\"First Name\",\"Last Name\"\n\"A\",\"B\"\n\"C\",\"D\",\"E\"\n\"F\",\"G\"\n",
                 true,
                 2,
                 {{3, "3 values"}}},
        BadInput{
            "CsvStrayQuote", "First Name,Last Name\nA,B\nC\"x,D\nE,F\n", true, 2, {{3, "quote"}}},
        BadInput{"CsvUnclosedQuoteAtEnd",
                 "First Name,Notes\nA,B\nC,\"open\nstill open\n",
                 true,
                 1,
                 {{3, "not closed"}}},
        BadInput{"CsvLineNumbersAfterMultilineValue",
                 "First Name,Notes,Last Name\nA,\"one\ntwo\nthree\",B\nC,D,E,F\n",
                 true,
                 1,
                 {{5, "4 values"}}}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// A line whose value cannot be decoded is left out and reported; the card is read.
TEST(VCardRead, AnUnreadableValueLeavesOutItsLineOnly) {
    struct Case {
        const char* name;
        QByteArray card;
        int line;
        const char* reason;
    };
    // Each card has one line that cannot be decoded: bad base64, a bad quoted-printable escape, an
    // unknown character set, a parameter name with a blank, and an unknown encoding.
    const QList<Case> cases{
        {"BadBase64",
         "BEGIN:VCARD\nVERSION:3.0\nFN:A\nPHOTO;ENCODING=b;TYPE=JPEG:@@@@\nEMAIL:a@example.com\n"
         "END:VCARD\n",
         4, "PHOTO could not be read (bad base64 data)"},
        {"BadQuotedPrintable",
         "BEGIN:VCARD\nVERSION:2.1\nFN:A\nNOTE;ENCODING=QUOTED-PRINTABLE:a=ZZ\n"
         "EMAIL:a@example.com\nEND:VCARD\n",
         4, "NOTE could not be read (bad quoted-printable data)"},
        {"UnknownCharset",
         "BEGIN:VCARD\nVERSION:2.1\nFN:A\nTITLE;CHARSET=X-NOPE:a\nEMAIL:a@example.com\n"
         "END:VCARD\n",
         4, "TITLE could not be read (unknown character set 'X-NOPE')"},
        {"BadParameter",
         "BEGIN:VCARD\nVERSION:3.0\nFN:A\nTITLE;A B=1:Boss\nEMAIL:a@example.com\nEND:VCARD\n", 4,
         "TITLE could not be read ('A B=1' is not a valid parameter)"},
        {"UnknownEncoding",
         "BEGIN:VCARD\nVERSION:2.1\nFN:A\nLOGO;ENCODING=UUENCODE:abc\nEMAIL:a@example.com\n"
         "END:VCARD\n",
         4, "LOGO could not be read (unknown encoding 'UUENCODE')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = readVCards(c.card + kGood);
        // Such a line gives a warning on its line, not a problem: the card stays a record, the
        // line becomes neither a property nor a kept line, and the EMAIL after it is still read.
        EXPECT_TRUE(r.problems.isEmpty());
        ASSERT_EQ(r.records.size(), 2);
        EXPECT_EQ(r.records[0].value("FullName"), "A");
        EXPECT_EQ(r.records[0].value("Email1Address"), "a@example.com");
        EXPECT_EQ(r.records[0].value("JobTitle"), "");
        EXPECT_EQ(r.records[0].value("Body"), "");
        EXPECT_EQ(kept(r.records[0]), QStringList());
        ASSERT_EQ(r.warnings.size(), 1);
        EXPECT_EQ(r.warnings[0].line, c.line);
        EXPECT_TRUE(r.warnings[0].reason.startsWith(c.reason))
            << r.warnings[0].reason.toStdString();
    }
}

TEST(UnreadableFiles, AreRefusedAsAWhole) {
    // Each input is refused as a whole: plain text, a card header followed by control bytes, an
    // empty CSV, headings with no contact column, a path that does not exist, and a folder.
    EXPECT_FALSE(readVCards("just some text\n").fileError.isEmpty());
    // The explicit length 14 keeps the NUL and the two bytes after it, which the const char*
    // constructor alone would cut off at the NUL.
    EXPECT_FALSE(readVCards(QByteArray("BEGIN:VCARD\0\1\2", 14)).fileError.isEmpty());
    EXPECT_FALSE(readCsv("").fileError.isEmpty());
    EXPECT_FALSE(readCsv("Name,Phone\nA,1\n").fileError.isEmpty());
    EXPECT_FALSE(readContactFile("/nonexistent/file.vcf").fileError.isEmpty());
    EXPECT_FALSE(readContactFile("/").fileError.isEmpty());
}

// Control characters that no contact file can hold never reach a record: they are
// removed, and the card or row says so; tab and line breaks stay.
TEST(ControlCharacters, AreRemovedAndReportedOthersKept) {
    struct Case {
        const char* name;
        QByteArray file;
        bool csv;
        const char* property; // where the value lands; nullptr: a kept line
        QString value;
        int warningLine; // 0: no warning
    };
    // The RawControlsIn30 literal breaks after \x01 and \x7f because a hex escape swallows
    // following hex digits, and B is one. '=00', '=1B', raw \x01, \x7f, \x02 and \x1f are removed
    // with a warning; '=09' and '=0D=0A' give a tab and a line break that stay, as does a quoted
    // CRLF in CSV.
    const QList<Case> cases{
        {"QuotedPrintableNul",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:A\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=00b\r\n"
         "END:VCARD\r\n",
         false, "Body", "ab", 4},
        {"RawControlsIn30",
         "BEGIN:VCARD\nVERSION:3.0\nFN:A\nNOTE:A\x01"
         "B\x7f\nEND:VCARD\n",
         false, "Body", "AB", 4},
        {"KeptLine",
         "BEGIN:VCARD\nVERSION:2.1\nFN:A\nNOTE:n\nX-FOO;ENCODING=QUOTED-PRINTABLE:x=1By\n"
         "END:VCARD\n",
         false, nullptr, "X-FOO:xy", 5},
        {"TabAndLineBreaksStay",
         "BEGIN:VCARD\nVERSION:2.1\nFN:A\nNOTE;ENCODING=QUOTED-PRINTABLE:a=09b=0D=0Ac\n"
         "END:VCARD\n",
         false, "Body", "a\tb\nc", 0},
        {"CsvValue", "First Name,Notes\nA,x\x02y\x1f\n", true, "Body", "xy", 2},
        {"CsvLineBreakStays", "First Name,Notes\nA,\"x\ty\r\nz\"\n", true, "Body", "x\ty\nz", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = c.csv ? readCsv(c.file) : readVCards(c.file);
        const ContactRecord record = single(r);
        if (c.property)
            EXPECT_EQ(record.value(c.property), c.value);
        else
            EXPECT_EQ(record.extraLines, QStringList{c.value});
        // The warning gives the line of the card or row and mentions control characters; cases
        // with nothing removed give none.
        if (c.warningLine) {
            ASSERT_EQ(r.warnings.size(), 1);
            EXPECT_EQ(r.warnings[0].line, c.warningLine);
            EXPECT_TRUE(r.warnings[0].reason.contains("control character"))
                << r.warnings[0].reason.toStdString();
        } else {
            EXPECT_TRUE(r.warnings.isEmpty());
        }
        // What was read is written back and read again unchanged, in either format.
        expectSame(record, single(readVCards(writeVCard(record))));
        // The CSV round trip is checked on the body only.
        const ParseResult csv = readCsv(writeCsv({record}));
        ASSERT_EQ(csv.records.size(), 1);
        EXPECT_EQ(csv.records[0].value("Body"), record.value("Body"));
    }
}

// Blanks around quoted fields, as many CSV writers put them, are no part of the file's
// structure; a quoted value keeps its own blanks.
TEST(CsvRead, BlanksAroundQuotedFieldsAreAccepted) {
    const QList<std::pair<const char*, QByteArray>> files{
        {"after", "\"First Name\" ,\"Last Name\"\r\n\"Ann\" ,\" Lee \"\r\n\"Bob\",\"Ray\"  \r\n"},
        {"before", " \"First Name\", \"Last Name\"\n \"Ann\",  \" Lee \"\n\t\"Bob\", \"Ray\"\n"},
        {"semicolons", "\"First Name\" ;\"Last Name\" \n\"Ann\"; \" Lee \"\n\"Bob\" ; \"Ray\"\n"},
        {"tabs", "\"First Name\" \t \"Last Name\"\n\"Ann\"\t\" Lee \"\n \"Bob\" \t\"Ray\"\n"},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        const ParseResult r = readCsv(file);
        EXPECT_TRUE(r.fileError.isEmpty()) << r.fileError.toStdString();
        EXPECT_TRUE(r.problems.isEmpty());
        ASSERT_EQ(r.records.size(), 2);
        EXPECT_EQ(r.records[0].value("FirstName"), "Ann");
        EXPECT_EQ(r.records[0].value("LastName"), " Lee ");
        EXPECT_EQ(r.records[1].value("FirstName"), "Bob");
        EXPECT_EQ(r.records[1].value("LastName"), "Ray");
        EXPECT_EQ(r.records[1].line, 3);
    }
}

// A heading row that cannot be read refuses the file: a contact's row is never taken
// for the headings.
TEST(CsvRead, ABadHeadingRowRefusesTheFile) {
    // The first file has text after a closing quote in a heading; the second has a quote inside an
    // unquoted heading after two empty lines. Both are refused with an error naming the heading
    // row, and no later row is used as headings.
    for (const QByteArray& file :
         {QByteArray("\"First Name\"x,\"Last Name\"\nAnn,Lee\nBob,Ray\n"),
          QByteArray("\n\nFirst \"Name\",Last Name\nAnn,Lee\nBob,Ray\n")}) {
        const ParseResult r = readCsv(file);
        EXPECT_TRUE(r.records.isEmpty());
        EXPECT_TRUE(r.fileError.contains("heading row")) << r.fileError.toStdString();
    }
}

// Columns that Outlook does not have are kept each under a key of its own, and come back
// as the same heading with the same value, also after a vCard round trip.
TEST(CsvRoundTrip, UnknownColumnsKeepTheirHeadingsAndValues) {
    // Headings that differ only in case or punctuation, non-Latin ones, one with quotes, a
    // semicolon, a comma and a caret, and one with a line break must each stay a kept line of its
    // own. The Keywords column adds one more kept line beyond these.
    const QStringList unknown{"Custom Field", "Custom-Field",         "custom field", "Имя",
                              "Фамилия",      "Say \"hi\"; now, ^ok", "Two\nlines"};
    QByteArray file = "\"First Name\",\"Keywords\"";
    QByteArray row = "\"Ann\",\"k\"";
    for (qsizetype i = 0; i < unknown.size(); ++i) {
        // Quotes inside a heading are doubled, as CSV requires within a quoted field.
        file += ",\"" + unknown[i].toUtf8().replace('"', "\"\"") + '"';
        row += ",\"value " + QByteArray::number(i) + '"';
    }
    const ContactRecord read = single(readCsv(file + "\r\n" + row + "\r\n"));
    ASSERT_EQ(read.extraLines.size(), unknown.size() + 1);
    QStringList expected = read.extraLines;
    expected.sort();
    // The record is checked as read and after a vCard round trip: both must write the same
    // headings and give back the same kept lines.
    for (const ContactRecord& r : {read, single(readVCards(writeVCard(read)))}) {
        const QByteArray written = writeCsv({r});
        // The heading row ends at the first CRLF followed by a quote, where the quoted first value
        // of the data row begins.
        const QString headings = QString::fromUtf8(written.left(written.indexOf("\r\n\"")));
        for (const QString& heading : unknown)
            EXPECT_TRUE(headings.contains('"' + QString(heading).replace('"', "\"\"") + '"'))
                << heading.toStdString();
        QStringList again = single(readCsv(written)).extraLines;
        again.sort();
        EXPECT_EQ(again, expected);
    }
}

// Inputs sized so that a reader whose time grows with the square of the input runs for
// minutes, where reading them in proportion to their size takes a fraction of a second.
TEST(LargeInputs, AreReadInTimeProportionalToTheirSize) {
    const int lines = 200'000;
    // A line without ':' continued over many lines that end in "=", then a good card.
    const QByteArray noColon = "BEGIN:VCARD\nVERSION:3.0\nNOTE\n" +
                               QByteArray(" x=\n").repeated(lines) + "END:VCARD\n" + kGood;
    const ParseResult bad = readVCards(noColon);
    EXPECT_EQ(bad.records.size(), 1);
    ASSERT_EQ(bad.problems.size(), 1);
    EXPECT_EQ(bad.problems[0].line, 3);
    // A QUOTED-PRINTABLE value with as many soft line breaks.
    const ContactRecord qp =
        single(readVCards("BEGIN:VCARD\nVERSION:2.1\nFN:A\nNOTE;ENCODING=QUOTED-PRINTABLE:" +
                          QByteArray("x=\n").repeated(lines) + "y\nEND:VCARD\n"));
    // Each soft break joins an 'x' to the next line, so the body holds 200,000 x's and the final
    // y: 200,001 characters.
    EXPECT_EQ(qp.value("Body").size(), lines + 1);
    // Thousands of columns that Outlook does not have, over a few rows.
    const int columns = 20'000;
    QByteArray csv = "First Name";
    for (int c = 0; c < columns; ++c)
        csv += ",C" + QByteArray::number(c);
    // Each row has 20,001 values for the 20,001 headings, so no row is reported.
    const QByteArray row = QByteArray(",v").repeated(columns);
    csv += "\nA" + row + "\nB" + row + "\nC" + row + "\n";
    const ParseResult wide = readCsv(csv);
    ASSERT_EQ(wide.records.size(), 3);
    // Every unknown column becomes one kept line of the record.
    EXPECT_EQ(wide.records[2].extraLines.size(), columns);
}

// vCard 2.1 values have no escapes but "\;": kept in 3.0 syntax, a backslash and a comma
// are escaped, so that the value reads back as it was.
TEST(VCardRead, Version21KeptLinesGetTheEscapesOf30) {
    // Only the first NOTE and the first ADR become properties; the second of each is kept in 3.0
    // syntax. The kept NOTE gets its backslash doubled and its comma escaped while its semicolon
    // stays as is; the kept ADR keeps its escaped semicolon, gains an escaped comma, and its bare
    // HOME becomes TYPE=HOME.
    const ContactRecord r = single(readVCards("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:A\r\n"
                                              "NOTE:first\r\nNOTE:C:\\temp, a;b\r\n"
                                              "ADR;HOME:;;Main St;Bray;;;\r\n"
                                              "ADR;HOME:;;Side\\; lane, 2;Town;;;\r\n"
                                              "END:VCARD\r\n"));
    EXPECT_EQ(r.extraLines,
              (QStringList{"NOTE:C:\\\\temp\\, a;b", "ADR;TYPE=HOME:;;Side\\; lane\\, 2;Town;;;"}));
    // extraValue must read the kept NOTE's value back to the text as it stood in the card.
    EXPECT_EQ(extraValue(r, "NOTE"), "C:\\temp, a;b");
    expectSame(r, single(readVCards(writeVCard(r))));
}

// A vCard 2.1 AGENT holds a whole card in the lines after it: the outer card is read, and
// the embedded one is kept as the AGENT line's text.
TEST(VCardRead, Version21AgentWithAnEmbeddedCard) {
    // The lines after 'AGENT:' up to the embedded END:VCARD become the AGENT value, joined by
    // escaped line breaks with ';' and ',' escaped, and that END does not close the outer card.
    // The TEL;WORK after it still belongs to the outer card, and the card after the outer END is
    // read as a second record.
    const ParseResult r = readVCards("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Outer;Olga\r\n"
                                     "AGENT:\r\n"
                                     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Inner;Ivan\r\n"
                                     "TEL:+1 555 0100, ext. 2\r\nEND:VCARD\r\n"
                                     "TEL;WORK:+1 555 0177\r\n"
                                     "END:VCARD\r\n" +
                                     kGood);
    EXPECT_TRUE(r.problems.isEmpty());
    ASSERT_EQ(r.records.size(), 2);
    const ContactRecord& outer = r.records[0];
    EXPECT_EQ(outer.value("LastName"), "Outer");
    EXPECT_EQ(outer.value("BusinessTelephoneNumber"), "+1 555 0177");
    EXPECT_EQ(kept(outer), QStringList{"AGENT:BEGIN:VCARD\\nVERSION:2.1\\nN:Inner\\;Ivan\\n"
                                       "TEL:+1 555 0100\\, ext. 2\\nEND:VCARD"});
    EXPECT_EQ(r.records[1].value("FullName"), "Good");
    expectSame(outer, single(readVCards(writeVCard(outer))));
}
