/*
 * Supplies byte-exact sample contact files as inputs for the format tests: one vCard per version,
 * four CSV exports in the column layouts of the three CSV styles, a table of one-property cases
 * with two builders that turn it into one card and one CSV row, and short cards in the manner of
 * different exporting programs. Each function builds its bytes from literals on every call, except
 * mappedProperties, which hands out one static list that both builders read, so a row added there
 * reaches the card and the CSV fixture together. The bytes themselves are under test: line
 * endings, folding, quoting and encodings are deliberate, and FormatsTest.cpp asserts values and
 * line numbers derived from them, so editing a literal moves expected results.
 */
#pragma once
// Sample files of the three vCard versions and of the CSV exports of Outlook, Google
// Contacts and Thunderbird, as these programs write them.

#include <QByteArray>
#include <QList>

namespace twsp::contacts::fixtures {

// Outlook-style vCard 2.1: CHARSET, QUOTED-PRINTABLE with soft line breaks, bare
// types, a base64 photo folded over indented lines.
inline QByteArray vcard21() {
    // CRLF line endings throughout. The N, FN and ADR values are single-byte ISO-8859-1 text
    // rather than UTF-8, so they only read correctly if the CHARSET parameter is honoured. The ADR
    // literal breaks after \xdf because a hex escape swallows every following hex digit, and 'e'
    // is one. LABEL and NOTE end physical lines in '=' as quoted-printable soft breaks, so the
    // next line continues the value without an indent. PHOTO is folded over lines indented by four
    // blanks and closed by an empty line, and the X- and REV lines set no property, ending up as
    // kept lines.
    return QByteArray(
        "BEGIN:VCARD\r\n"
        "VERSION:2.1\r\n"
        "N;LANGUAGE=de;CHARSET=ISO-8859-1:M\xfcller;J\xf6rg;;Dr.;\r\n"
        "FN;CHARSET=ISO-8859-1:Dr. J\xf6rg M\xfcller\r\n"
        "ORG:Hanseatic Shipping GmbH;Logistics\r\n"
        "TITLE:Head of Finance\r\n"
        "TEL;WORK;VOICE:+49 40 1234567\r\n"
        "TEL;HOME;VOICE:+49 40 7654321\r\n"
        "TEL;CELL;VOICE:+49 170 1112223\r\n"
        "TEL;WORK;FAX:+49 40 1234568\r\n"
        "TEL;PAGER:12345\r\n"
        "ADR;WORK;PREF;CHARSET=ISO-8859-1:;;Hafenstra\xdf"
        "e 1;Hamburg;;20457;Germany\r\n"
        "LABEL;WORK;PREF;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Hafenstra=DFe 1=0D=0A=\r\n"
        "Hamburg 20457=0D=0AGermany\r\n"
        "URL;WORK:https://www.example.com/\r\n"
        "EMAIL;PREF;INTERNET:joerg@example.com\r\n"
        "EMAIL;INTERNET:j.mueller@example.org\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE:First line=0D=0ASecond line with =3D sign and a long =\r\n"
        "text that continues here\r\n"
        "BDAY:19700315\r\n"
        "PHOTO;TYPE=JPEG;ENCODING=BASE64:\r\n"
        "    /9j/4AAQSkZJRgABAQ\r\n"
        "    EASABIAAD/2wBDAA==\r\n"
        "\r\n"
        "X-MS-OL-DEFAULT-POSTAL-ADDRESS:2\r\n"
        "X-NOTE-QP;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Gr=C3=BC=C3=9Fe=0D=0Aaus Bremen\r\n"
        "REV:20240101T120000Z\r\n"
        "END:VCARD\r\n");
}

// Apple-style vCard 3.0: grouped lines, repeated TYPE parameters, escapes, folding.
inline QByteArray vcard30() {
    // LF line endings only, UTF-8 bytes with no CHARSET parameter. It carries the 3.0 backslash
    // escapes for comma, semicolon, newline and backslash, a group prefix (item1.), type
    // parameters repeated rather than listed, and a NOTE folded with one leading blank that
    // unfolding removes. It has three WORK,VOICE numbers, one more than the business slots the
    // tests expect filled, a second NOTE that cannot also be the body, and a third ORG unit with
    // no property; all three extras stay kept lines.
    return QByteArray("BEGIN:VCARD\n"
                      "VERSION:3.0\n"
                      "PRODID:-//Apple Inc.//Mac OS X 10.15//EN\n"
                      "N:O'Brien;Siobh\xc3\xa1n;Marie;;\n"
                      "FN:Siobh\xc3\xa1n O'Brien\n"
                      "NICKNAME:Shiv,Vawn\n"
                      "ORG:Contoso\\, Ltd;Sales;EMEA\n"
                      "TITLE:Account Executive\n"
                      "item1.EMAIL;type=INTERNET;type=pref:siobhan@contoso.example.com\n"
                      "item1.X-ABLabel:_$!<Work>!$_\n"
                      "EMAIL;TYPE=INTERNET,HOME:shiv@example.net\n"
                      "TEL;type=CELL;type=VOICE;type=pref:+353 87 123 4567\n"
                      "TEL;TYPE=WORK,VOICE:+353 1 555 0100\n"
                      "TEL;TYPE=WORK,VOICE:+353 1 555 0101\n"
                      "TEL;TYPE=WORK,VOICE:+353 1 555 0102\n"
                      "TEL;TYPE=X-ASSISTANT:+353 1 555 0199\n"
                      "ADR;TYPE=HOME:;Apt 4;12 Grafton Street;Dublin;;D02 XY45;Ireland\n"
                      "NOTE:Line one\\nLine two\\, with comma\\; and semi\n"
                      " colon\\\\backslash\n"
                      "CATEGORIES:VIP,Customers\n"
                      "URL;type=pref:https://contoso.example.com/\n"
                      "BDAY;value=date:1985-07-21\n"
                      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAA==\n"
                      "X-SOCIALPROFILE;type=twitter:https://social.example/shiv\n"
                      "NOTE:second note kept\n"
                      "END:VCARD\n");
}

// vCard 4.0: PREF parameter, quoted type lists, tel: URIs, LABEL parameter.
inline QByteArray vcard40() {
    // 4.0 forms: PREF=1 instead of a pref type, a TYPE list inside double quotes, a tel: URI
    // marked VALUE=uri, an address label as a quoted LABEL parameter with escaped line breaks, a
    // data: URI photo, GENDER, KIND, and ANNIVERSARY in the basic form without dashes. The ADR
    // literal is split only for source width; adjacent string pieces join into one line.
    return QByteArray(
        "BEGIN:VCARD\r\n"
        "VERSION:4.0\r\n"
        "FN:Zo\xc3\xab Lef\xc3\xa8vre\r\n"
        "N:Lef\xc3\xa8vre;Zo\xc3\xab;;;\r\n"
        "EMAIL;TYPE=work;PREF=1:zoe@fabrikam.example.com\r\n"
        "TEL;VALUE=uri;TYPE=\"voice,home\":tel:+33-1-23-45-67-89\r\n"
        "TEL;TYPE=textphone:+33 1 00 00 00 01\r\n"
        "TEL;PREF=1:+33 6 00 00 00 02\r\n"
        "ADR;TYPE=work;LABEL=\"12 rue de la Paix\\n75002 Paris\\nFrance\":;;12 rue de la "
        "Paix;Paris;;75002;France\r\n"
        "GENDER:F\r\n"
        "ANNIVERSARY:20100612\r\n"
        "PHOTO:data:image/png;base64,iVBORw0KGgo=\r\n"
        "IMPP:xmpp:zoe@chat.example.com\r\n"
        "KIND:individual\r\n"
        "END:VCARD\r\n");
}

// Outlook's CSV export (a subset of its columns, in its order), with a value over
// several lines, default "not set" values and columns without a contact property.
inline QByteArray outlookCsv() {
    return QByteArray(
        "\"Title\",\"First Name\",\"Middle Name\",\"Last Name\",\"Suffix\",\"Company\","
        "\"Department\",\"Job Title\",\"Business Street\",\"Business Street 2\",\"Business "
        "City\",\"Business State\",\"Business Postal Code\",\"Business Country/Region\","
        "\"Business Phone\",\"Mobile Phone\",\"Anniversary\",\"Birthday\",\"Categories\","
        "\"E-mail Address\",\"E-mail Type\",\"E-mail Display Name\",\"Notes\",\"Sensitivity\","
        "\"Spouse\",\"Web Page\"\r\n"
        "\"Mr.\",\"John\",\"Q.\",\"Public\",\"Jr.\",\"Fabrikam, Inc.\",\"Research\",\"Engineer\","
        "\"1 Main Street\",\"Suite 200\",\"Seattle\",\"WA\",\"98101\",\"United States\","
        "\"(206) 555-0100\",\"(206) 555-0101\",\"0/0/00\",\"3/15/1970\",\"Business;VIP\","
        "\"john@fabrikam.example.com\",\"SMTP\",\"John Public (john@fabrikam.example.com)\","
        "\"Met at the fair.\r\nSays "
        "\"\"hi\"\".\",\"Normal\",\"Jane\",\"https://fabrikam.example.com\"\r\n"
        "\"\",\"Anna\",\"\",\"Schmidt\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
        "\"+49 170 5550102\",\"0/0/00\",\"0/0/00\",\"\",\"anna@example.org\",\"SMTP\",\"\",\"\","
        "\"Private\",\"\",\"\"\r\n");
}

// Google Contacts' export as it was for years: all its columns, numbered groups of
// e-mails, phones and addresses, several values in one cell joined by " ::: ", a label
// starting with "* " for the primary value, a year-less birthday.
inline QByteArray googleCsv() {
    // Headings are unquoted. Several values share a cell joined by ' ::: ', a label beginning with
    // '* ' marks the primary group, and '--03-15' is a birthday without a year. Only the formatted
    // address is quoted, because it holds a comma and raw LF line breaks; inside quotes those LFs
    // belong to the value and do not end the row. The second row closes with a run of empty
    // fields, keeping its value count equal to the heading count.
    return QByteArray(
        "Name,Given Name,Additional Name,Family Name,Yomi Name,Given Name Yomi,Additional Name "
        "Yomi,Family Name Yomi,Name Prefix,Name Suffix,Initials,Nickname,Short Name,Maiden "
        "Name,Birthday,Gender,Location,Billing Information,Directory Server,Mileage,Occupation,"
        "Hobby,Sensitivity,Priority,Subject,Notes,Language,Photo,Group Membership,E-mail 1 - "
        "Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - Value,Phone 1 - Type,Phone 1 - "
        "Value,Phone 2 - Type,Phone 2 - Value,Phone 3 - Type,Phone 3 - Value,Address 1 - "
        "Type,Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO "
        "Box,Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,Address 1 - "
        "Extended Address,Organization 1 - Type,Organization 1 - Name,Organization 1 - Yomi "
        "Name,Organization 1 - Title,Organization 1 - Department,Organization 1 - "
        "Symbol,Organization 1 - Location,Organization 1 - Job Description,Website 1 - "
        "Type,Website 1 - Value\r\n"
        "Ann Lee,Ann,,Lee,,,,,Dr.,,,Annie,,,1985-07-21,female,,,,,,Chess,,,,Met at the "
        "conference.,,,* myContacts ::: Friends ::: Work,* Home,ann@home.example ::: "
        "ann.lee@mail.example,Work,ann@work.example,Mobile,+1 555 0100,Work,+1 555 0101 ::: +1 "
        "555 0102,Custom Line,+1 555 0103,Home,\"12 Elm St\nApt 4\nSpringfield, IL "
        "62701\nUS\",12 Elm St,Springfield,,IL,62701,US,Apt 4,,Initech,,Engineer,R&D,,Building "
        "4,,Profile,https://example.com/ann\r\n"
        "Bob Stone,Bob,,Stone,,,,,,,,,,,--03-15,,,,,,,,Normal,,,,,,* "
        "myContacts,Other,b1@example.com "
        "::: b2@example.com ::: b3@example.com,Work,b4@example.com,Pager,555 0200,Work Fax,555 "
        "0201,Other,555 0202,Work,,Main Road 5,Leeds,,,LS1 4AP,UK,,,,,,,,,,,\r\n");
}

// Google Contacts' newer export: other names for the name, organisation and label
// columns, "Label" in place of "Type".
inline QByteArray googleNewCsv() {
    // Same Google layout with the newer heading names: Label instead of Type, Organization Name,
    // Title and Department, and Labels for groups. Here the primary group comes second in its
    // cell, File As is quoted because of its comma, and the phonetic first name has no property
    // and is expected back as a kept line.
    return QByteArray(
        "First Name,Middle Name,Last Name,Phonetic First Name,Phonetic Middle Name,Phonetic Last "
        "Name,Name Prefix,Name Suffix,Nickname,File As,Organization Name,Organization "
        "Title,Organization Department,Birthday,Notes,Photo,Labels,E-mail 1 - Label,E-mail 1 - "
        "Value,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value,Address 1 - "
        "Label,Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO "
        "Box,Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,Address 1 - "
        "Extended Address,Website 1 - Label,Website 1 - Value\r\n"
        "Carla,,Diaz,Kar-la,,,,,,\"Diaz, Carla\",Globex,Buyer,Purchasing,2001-02-03,,,Customers "
        "::: * myContacts,Work,carla@globex.example,Home,+34 91 000 0001,Google Voice,+1 555 "
        "0199,Work,,Calle Mayor 1,Madrid,,,28013,Spain,,Home Page,https://carla.example\r\n");
}

// Thunderbird's address-book export: its columns in its order, a comma after the last
// heading and value, a value over two lines.
inline QByteArray thunderbirdCsv() {
    // A comma follows the last heading and the last value of each row, giving every row an extra
    // empty final column. The first row's Notes value is quoted and runs over a CRLF, and the
    // birthday is spread over year, month and day columns; the second row fills only month and
    // day.
    return QByteArray(
        "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen "
        "Name,Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,Home "
        "Address 2,Home City,Home State,Home ZipCode,Home Country,Work Address,Work Address "
        "2,Work City,Work State,Work ZipCode,Work Country,Job Title,Department,Organization,Web "
        "Page 1,Web Page 2,Birth Year,Birth Month,Birth Day,Custom 1,Custom 2,Custom 3,Custom "
        "4,Notes,\r\n"
        "Dora,Berg,Dora Berg,Do,dora@example.org,dora@work.example,dora_b,+49 30 1000,+49 30 "
        "2000,+49 30 3000,+49 30 4000,+49 170 5000,Hauptstr. 1,Hinterhaus,Berlin,,10115,"
        "Germany,Werkweg 2,,Potsdam,BB,14467,Germany,Chemist,Lab,\"Acme, GmbH\",https://acme."
        "example,https://dora.example,1990,4,2,c1,,,c4,\"Line one\r\nLine two\",\r\n"
        "Eve,Nord,,,eve@example.org,,,,,,,,,,,,,,,,,,,,,,,,,,12,24,,,,,,\r\n");
}

// The contact properties beyond names, addresses and phones: the vCard line and
// the CSV heading and value that set each, and the value it gets.
struct MappedProperty {
    // Contact property name, as read with ContactRecord::value.
    const char* property;
    // One complete vCard line without its line ending; it is appended as is, so it must be valid
    // 3.0 syntax and set only this property.
    const char* vcardLine;
    // CSV heading whose column sets the property.
    const char* csvHeading;
    // Cell text for that column; it is written in double quotes without doubling any inside, so it
    // must not contain a double quote.
    const char* csvValue;
    // Value the property must hold after reading either form; it can differ from the input, as
    // dates become yyyy-MM-dd and the Sensitivity text becomes a number.
    const char* value;
};

// Built once on the first call and shared by every caller for the rest of the run, returned by
// const reference so no test copies it. Row order fixes the order of lines in the generated card
// and of columns in the generated row. Each row must name a distinct property, since the test
// reads every property once from the same single record.
inline const QList<MappedProperty>& mappedProperties() {
    static const QList<MappedProperty> cases{
        {"NickName", "NICKNAME:Shiv", "Nickname", "Shiv", "Shiv"},
        {"Department", "ORG:Contoso;Sales", "Department", "Sales", "Sales"},
        {"Birthday", "BDAY:19800131", "Birthday", "1/31/1980", "1980-01-31"},
        {"Anniversary", "X-MS-ANNIVERSARY:2010-06-12", "Anniversary", "6/12/2010", "2010-06-12"},
        {"Gender", "GENDER:M", "Gender", "Male", "Male"},
        {"Spouse", "X-MS-SPOUSE;N:Jane Doe", "Spouse", "Jane Doe", "Jane Doe"},
        {"Children", "X-MS-CHILD:Tom, Ann", "Children", "Tom, Ann", "Tom, Ann"},
        {"ManagerName", "X-EVOLUTION-MANAGER:Ms. Boss", "Manager's Name", "Ms. Boss", "Ms. Boss"},
        {"AssistantName", "X-MS-ASSISTANT:Sam", "Assistant's Name", "Sam", "Sam"},
        {"OfficeLocation", "X-KADDRESSBOOK-X-OFFICE:Building 4", "Office Location", "Building 4",
         "Building 4"},
        {"Profession", "ROLE:Architect", "Profession", "Architect", "Architect"},
        {"Hobby", "X-TWSP-HOBBY:Sailing", "Hobby", "Sailing", "Sailing"},
        {"Language", "X-TWSP-LANGUAGE:Irish", "Language", "Irish", "Irish"},
        {"Initials", "X-TWSP-INITIALS:J.Q.P.", "Initials", "J.Q.P.", "J.Q.P."},
        {"User1", "X-TWSP-USER1:one", "User 1", "one", "one"},
        {"User2", "X-TWSP-USER2:two", "User 2", "two", "two"},
        {"User3", "X-TWSP-USER3:three", "User 3", "three", "three"},
        {"User4", "X-TWSP-USER4:four; with marks", "User 4", "four; with marks",
         "four; with marks"},
        {"GovernmentIDNumber", "X-TWSP-GOVERNMENT-ID-NUMBER:123-45-6789", "Government ID Number",
         "123-45-6789", "123-45-6789"},
        {"Account", "X-TWSP-ACCOUNT:ACC-1", "Account", "ACC-1", "ACC-1"},
        {"OrganizationalIDNumber", "X-TWSP-ORGANIZATIONAL-ID-NUMBER:E-77",
         "Organizational ID Number", "E-77", "E-77"},
        {"ReferredBy", "X-TWSP-REFERRED-BY:A friend", "Referred By", "A friend", "A friend"},
        {"Sensitivity", "X-TWSP-SENSITIVITY:Confidential", "Sensitivity", "Confidential", "3"},
        {"BillingInformation", "X-TWSP-BILLING-INFORMATION:Monthly", "Billing Information",
         "Monthly", "Monthly"},
        {"Mileage", "X-TWSP-MILEAGE:12 km", "Mileage", "12 km", "12 km"},
        {"WebPage", "URL:https://example.com/", "Web Page", "https://example.com/",
         "https://example.com/"},
        {"Home2TelephoneNumber", "TEL;TYPE=HOME,VOICE,X-HOME2:555 2", "Home Phone 2", "555 2",
         "555 2"},
    };
    return cases;
}

// One card and one CSV row that set every property of mappedProperties().
inline QByteArray mappedPropertiesVCard() {
    // Wraps the table's lines in one 3.0 card with CRLF endings; the N line gives the record a
    // name, so every other line comes from the table.
    QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Mapped;Maria;;;\r\n";
    for (const MappedProperty& p : mappedProperties())
        card += QByteArray(p.vcardLine) + "\r\n";
    return card + "END:VCARD\r\n";
}

// Builds a two-line CSV, heading row and value row, both fully quoted and CRLF-terminated,
// starting with the name columns. Each heading and its value are appended in the same pass, so
// value n always sits under heading n. Example: the first table row adds ,"Nickname" to the
// headings and ,"Shiv" to the values.
inline QByteArray mappedPropertiesCsv() {
    QByteArray headings = "\"First Name\",\"Last Name\"", values = "\"Maria\",\"Mapped\"";
    for (const MappedProperty& p : mappedProperties()) {
        headings += ",\"" + QByteArray(p.csvHeading) + '"';
        values += ",\"" + QByteArray(p.csvValue) + '"';
    }
    return headings + "\r\n" + values + "\r\n";
}

// Small cards in the style of the programs that people export their address books
// from, each with the groups, parameters and lines its program writes.
struct ProducerCard {
    // Producer name, used only as the SCOPED_TRACE label in the tests.
    const char* producer;
    // The card's bytes, with CRLF endings.
    QByteArray card;
};

// A new list on every call. Tests reach entries by index ([0], [1] and [5]), so inserting or
// reordering entries changes which card they read. The cards mix grouped lines with X-ABLabel
// labels, 2.1 bare types and a parameter holding parentheses and commas, 4.0 PREF and quoted TYPE
// lists, an escaped colon in a URL, a LABEL line, and a NOTE folded with two leading blanks, of
// which unfolding removes one so a single blank joins the halves. Some lines are indented
// differently only in the source; the bytes are unaffected.
inline QList<ProducerCard> producerCards() {
    return {
        {"Apple", "BEGIN:VCARD\r\n"
                  "VERSION:3.0\r\n"
                  "PRODID:-//Apple Inc.//iPhone OS 17.1//EN\r\n"
                  "N:Appleseed;Johnny;;;\r\n"
                  "FN:Johnny Appleseed\r\n"
                  "ORG:Apple Inc.;\r\n"
                  "item1.EMAIL;type=INTERNET;type=pref:johnny@icloud.example.com\r\n"
                  "item2.EMAIL;type=INTERNET:jappleseed@example.com\r\n"
                  "item2.X-ABLabel:_$!<Other>!$_\r\n"
                  "EMAIL;type=INTERNET;type=HOME:home@example.com\r\n"
                  "TEL;type=CELL;type=VOICE;type=pref:(408) 555-0100\r\n"
                  "TEL;type=IPHONE;type=CELL;type=VOICE:(408) 555-0101\r\n"
                  "TEL;type=MAIN:(408) 555-0102\r\n"
                  "item3.TEL:0800 555 0103\r\n"
                  "item3.X-ABLabel:Boat\r\n"
                  "item4.ADR;type=HOME;type=pref:;;1 Infinite Loop;Cupertino;CA;95014;United "
                  "States\r\n"
                  "item4.X-ABADR:us\r\n"
         "item7.ADR;type=HOME:;;2 Loop Rd;Cupertino;CA;95014;United States\r\n"
         "item7.X-ABADR:us\r\n"
         "X-SOCIALPROFILE;type=twitter:https://twitter.com/johnny\r\n"
         "item8.X-ABDATE;type=pref:2004-06-01\r\n"
         "item8.X-ABLabel:_$!<Anniversary>!$_\r\n"
         "NOTE:Line one\\nLine two\\, with a comma \\; and a semicolon \\\\ and a\r\n"
         "  long tail that is folded over the next line by the exporting program\r\n"
                  "item5.URL;type=pref:https://www.apple.example.com\r\n"
                  "item5.X-ABLabel:_$!<HomePage>!$_\r\n"
                  "IMPP;X-SERVICE-TYPE=Skype;type=HOME;type=pref:skype:johnny.appleseed\r\n"
                  "item6.X-ABRELATEDNAMES;type=pref:Jane Appleseed\r\n"
                  "item6.X-ABLabel:_$!<Spouse>!$_\r\n"
                  "BDAY;value=date:1955-02-24\r\n"
                  "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAA==\r\n"
                  "X-ABUID:5AD380FD-B2DE-4261-BA99-DE1D1DB52FBE:ABPerson\r\n"
                  "END:VCARD\r\n"},
        {"Google", "BEGIN:VCARD\r\n"
                   "VERSION:3.0\r\n"
                   "FN:Grace Hopper\r\n"
                   "N:Hopper;Grace;;;\r\n"
                   "EMAIL;TYPE=INTERNET;TYPE=HOME:grace@example.com\r\n"
                   "EMAIL;TYPE=INTERNET;TYPE=WORK:ghopper@navy.example.mil\r\n"
                   "EMAIL;TYPE=INTERNET:third@example.org\r\n"
                   "EMAIL;TYPE=INTERNET:fourth@example.org\r\n"
                   "TEL;TYPE=CELL:+1 202 555 0110\r\n"
                   "TEL;TYPE=HOME:+1 202 555 0111\r\n"
                   "TEL;TYPE=WORK:+1 202 555 0112\r\n"
                   "TEL;TYPE=MAIN:+1 202 555 0113\r\n"
                   "ADR;TYPE=HOME:;;1 Navy Way;Arlington;VA;22201;US\r\n"
                   "item1.ORG:US Navy\r\n"
                   "item1.X-ABLabel:\r\n"
                   "item2.URL:https\\://example.com/grace\r\n"
                   "item2.X-ABLabel:_$!<HomePage>!$_\r\n"
                   "BDAY:1906-12-09\r\n"
                   "NOTE:Computer pioneer\r\n"
                   "CATEGORIES:myContacts,Starred in Android\r\n"
                   "END:VCARD\r\n"},
        {"Android 2.1",
         "BEGIN:VCARD\r\n"
         "VERSION:2.1\r\n"
         "N:Lovelace;Ada;;;\r\n"
         "FN:Ada Lovelace\r\n"
         "TEL;CELL:+44 20 7946 0018\r\n"
         "TEL;CELL:+44 20 7946 0019\r\n"
         "TEL;HOME:+44 20 7946 0020\r\n"
         "TEL;WORK;PREF:+44 20 7946 0021\r\n"
         "TEL;X-CUSTOM(CHARSET=UTF-8,ENCODING=QUOTED-PRINTABLE,Boat):+44 20 7946 0022\r\n"
         "EMAIL;HOME:ada@example.co.uk\r\n"
         "EMAIL;WORK:ada@engine.example\r\n"
         "ADR;HOME:;;12 St James Square;London;;SW1Y 4JH;UK\r\n"
         "ORG:Analytical Engines\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Countess;1;;;;;;;;;;;;;\r\n"
         "END:VCARD\r\n"},
        {"Nextcloud 4.0",
         "BEGIN:VCARD\r\n"
         "VERSION:4.0\r\n"
         "PRODID:-//Sabre//Sabre VObject 4.5.4//EN\r\n"
         "UID:6d9e3b4c-0d6f-4c55-8f0c-0c1a2f6a8b01\r\n"
         "FN:Katherine Johnson\r\n"
         "N:Johnson;Katherine;;;\r\n"
         "EMAIL;TYPE=HOME;PREF=1:kj@example.com\r\n"
         "EMAIL;TYPE=WORK:katherine.johnson@nasa.example.gov\r\n"
         "TEL;TYPE=\"HOME,VOICE\":+1 757 555 0140\r\n"
         "TEL;VALUE=uri;TYPE=cell:tel:+1-757-555-0141\r\n"
         "IMPP;X-SERVICE-TYPE=XMPP;PREF=1:xmpp:kj@example.com\r\n"
         "ADR;TYPE=WORK;LABEL=\"NASA Langley\\nHampton, VA\":;;1 NASA Dr;Hampton;VA;23681;USA\r\n"
         "URL;TYPE=WORK:https://www.nasa.example.gov\r\n"
         "REV;VALUE=TIMESTAMP:20240101T120000Z\r\n"
         "END:VCARD\r\n"},
        {"Thunderbird", "BEGIN:VCARD\r\n"
                        "VERSION:4.0\r\n"
                        "PRODID:-//Mozilla.org/NONSGML Mozilla Thunderbird//EN\r\n"
                        "FN:Margaret Hamilton\r\n"
                        "N:Hamilton;Margaret;;;\r\n"
                        "EMAIL;PREF=1:margaret@example.com\r\n"
                        "EMAIL:mh@apollo.example\r\n"
                        "TEL;TYPE=work;VALUE=TEXT:+1 617 555 0130\r\n"
                        "TEL;TYPE=cell;VALUE=TEXT:+1 617 555 0131\r\n"
                        "ADR;TYPE=home:;;2 Apollo St;Cambridge;MA;02139;USA\r\n"
                        "URL;VALUE=URL:https://example.com/mh\r\n"
                        "NOTE:Led the software team\r\n"
                        "UID:3c8d5e1f-7a2b-4f6e-9d0c-1b2a3c4d5e6f\r\n"
                        "END:VCARD\r\n"},
        {"Evolution", "BEGIN:VCARD\r\n"
                      "VERSION:3.0\r\n"
                      "UID:pas-id-5F1A2B3C00000001\r\n"
                      "FN:Linus Torvalds\r\n"
                      "N:Torvalds;Linus;;;\r\n"
                      "X-EVOLUTION-FILE-AS:Torvalds\\, Linus\r\n"
                      "EMAIL;X-EVOLUTION-UI-SLOT=1;TYPE=WORK:linus@example.org\r\n"
                      "EMAIL;X-EVOLUTION-UI-SLOT=2;TYPE=HOME:lt@example.net\r\n"
                      "TEL;X-EVOLUTION-UI-SLOT=1;TYPE=WORK;TYPE=VOICE:+1 503 555 0120\r\n"
                      "TEL;X-EVOLUTION-UI-SLOT=2;TYPE=CELL:+1 503 555 0121\r\n"
                      "ADR;TYPE=WORK:;;1 Kernel Rd;Portland;OR;97201;USA\r\n"
                      "LABEL;TYPE=WORK:1 Kernel Rd\\nPortland\\, OR 97201\\nUSA\r\n"
                      "X-EVOLUTION-MANAGER:Andrew\r\n"
                      "X-EVOLUTION-SPOUSE:Tove\r\n"
                      "X-MOZILLA-HTML:FALSE\r\n"
                      "REV:2024-01-01T00:00:00Z\r\n"
                      "END:VCARD\r\n"},
        {"KAddressBook", "BEGIN:VCARD\r\n"
                         "VERSION:3.0\r\n"
                         "N:Stallman;Richard;;;\r\n"
                         "FN:Richard Stallman\r\n"
                         "EMAIL;TYPE=PREF:rms@example.org\r\n"
                         "EMAIL:rms@gnu.example\r\n"
                         "TEL;TYPE=HOME:+1 617 555 0150\r\n"
                         "TEL;TYPE=CELL:+1 617 555 0151\r\n"
                         "IMPP;X-SERVICE-TYPE=jabber:xmpp:rms@jabber.example\r\n"
                         "X-KADDRESSBOOK-X-PROFESSION:Programmer\r\n"
                         "X-KADDRESSBOOK-X-SPOUSESNAME:Alice\r\n"
                         "CATEGORIES:Friends,FSF\r\n"
                         "UID:kab-0001\r\n"
                         "END:VCARD\r\n"},
    };
}

} // namespace twsp::contacts::fixtures
