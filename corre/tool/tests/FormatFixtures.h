/*
 * Sample contact files in the three vCard versions and in a CSV export, kept as raw bytes. Each
 * sample packs many of the format's awkward cases into one card or two rows: encodings, folding,
 * escapes, repeated and grouped properties, multi-line values and placeholder values. The 2.1 and
 * 4.0 samples end lines with CRLF, while the 3.0 sample uses bare LF.
 */
#pragma once
// Sample files of the three vCard versions and of Outlook's CSV export, as other
// programs write them.

#include <QByteArray>

namespace twsp::contacts::fixtures {

// Outlook-style vCard 2.1: CHARSET, QUOTED-PRINTABLE with soft line breaks, bare
// types, a base64 photo folded over indented lines.
inline QByteArray vcard21() {
    // The letters outside ASCII are single bytes in the charset that the lines name. The string
    // breaks right after \xdf because a hex escape takes every hex digit that follows, so a
    // directly following "e" would become part of the escape. Lines ending in "=" are
    // quoted-printable soft breaks, and the photo's base64 runs over indented lines up to a blank
    // line.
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
    // Letters outside ASCII here are multi-byte UTF-8 sequences. The NOTE value holds escaped
    // newline, comma, semicolon and backslash and goes on over a line that starts with a space.
    // NOTE appears twice and the work telephone type three times.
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
    // TYPE is a quoted list in one place and bare in another; telephone values come both as a tel:
    // URI and as plain text; the photo is a data: URI.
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
    // The header row is followed by two contact rows. The Notes field of the first row holds a
    // CRLF and doubled quotes inside its quotes. "0/0/00" fills dates that have no value.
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

} // namespace twsp::contacts::fixtures
