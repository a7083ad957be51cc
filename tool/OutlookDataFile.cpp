// Outlook data files (.pst, .ost) read with libpff: every folder that holds contacts or
// distribution lists, with the contact properties that address books share. The file is
// only read; one that is damaged or truncated is refused as a whole. The format's
// password is no encryption: a file that has one is read like any other.
#include "ContactSources.h"

#include "VCard.h"

#include <QDateTime>
#include <QTimeZone>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>
#include <memory>
#include <libpff.h>

namespace twsp::storetool {

using contacts::ContactRecord;

namespace {

// Carries only a message; thrown by check and by the parsing of binary lists, and caught in
// readOutlookDataFile, which turns it into the file's error and drops everything already read.
struct PffError {
    QString message;
};

// Throws the library's message when `rc` says that a call failed.
int check(int rc, libpff_error_t*& error) {
    // libpff returns -1 on failure; any other result (1 found, 0 not found) is handed back so
    // callers can compare it with 1.
    if (rc != -1)
        return rc;
    QString message = "unknown error";
    if (error) {
        char text[1024] = {};
        libpff_error_sprint(error, text, sizeof text);
        message = QString::fromUtf8(text).trimmed();
        // The library's message is a backtrace of the calls, innermost last.
        const QStringList lines = message.split('\n', Qt::SkipEmptyParts);
        // Keeps only the last non-empty line of the backtrace: for "a: ...\nb: ...\nc: cannot
        // read" the message is "c: cannot read".
        if (!lines.isEmpty())
            message = lines.last().trimmed();
        // The error is freed before the throw, since the exception carries only its text.
        libpff_error_free(&error);
    }
    throw PffError{message};
}

// Owns one libpff object and frees it with Free when it goes out of scope; copying is deleted so
// each object is freed once, and libpff fills it through &handle.p.
template <class T, int (*Free)(T**, libpff_error_t**)> struct Handle {
    T* p = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (p) {
            libpff_error_t* e = nullptr;
            // Errors from freeing are discarded: the error is freed at once and nothing is thrown
            // from the destructor.
            Free(&p, &e);
            libpff_error_free(&e);
        }
    }
};
using ItemHandle = Handle<libpff_item_t, libpff_item_free>;
using RecordSetHandle = Handle<libpff_record_set_t, libpff_record_set_free>;
using EntryHandle = Handle<libpff_record_entry_t, libpff_record_entry_free>;
using MultiValueHandle = Handle<libpff_multi_value_t, libpff_multi_value_free>;

// The properties of one item (its first record set).
class Properties {
public:
    // Only the first record set is used; for an item with none set_ stays null, and every later
    // lookup then gives an empty or zero value instead of throwing.
    explicit Properties(libpff_item_t* item) {
        int sets = 0;
        check(libpff_item_get_number_of_record_sets(item, &sets, &error_), error_);
        if (sets > 0)
            check(libpff_item_get_record_set_by_index(item, 0, &set_.p, &error_), error_);
    }

    // The entry found is kept in current_, so the pointer textOf receives stays valid while it
    // reads.
    QString text(uint32_t type) { return textOf(find(type)); }
    QString namedText(const char* name) { return textOf(findNamed(name)); }

    // A date-time property as a date: Outlook keeps a date as the start of that day in
    // the local time of its user, written as UTC; half a day later is within that day
    // in every time zone of its users. Outlook's "no date" (year 4501) is none.
    QString date(uint32_t type) {
        EntryHandle entry;
        if (!lookUp(type, entry))
            return {};
        uint64_t filetime = 0;
        // A value that cannot be read as a date-time is treated as no date: the error is freed
        // rather than thrown.
        if (libpff_record_entry_get_data_as_filetime(entry.p, &filetime, &error_) != 1) {
            libpff_error_free(&error_);
            return {};
        }
        // The value counts 100-nanosecond ticks since 1601, so dividing by 10000 gives
        // milliseconds.
        const qint64 msecsFrom1601 = qint64(filetime / 10000);
        const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
        // A user at UTC+2 stores 1 January as 31 December 22:00 UTC; adding 12 hours gives 1
        // January 10:00, whose date is 1 January.
        const QDate day = epoch.addMSecs(msecsFrom1601).addSecs(12 * 3600).date();
        // An invalid date, or any year from 4500 on, gives an empty string.
        if (!day.isValid() || day.year() >= 4500)
            return {};
        return day.toString(Qt::ISODate);
    }

    // Tries the value as a 32-bit integer, then as a 16-bit one; a missing property, or one
    // readable as neither, gives 0.
    qint64 integer(uint32_t type) {
        EntryHandle entry;
        if (!lookUp(type, entry))
            return 0;
        uint32_t value = 0;
        // The casts make the values signed: 0xFFFFFFFF reads as -1, and 0xFFFF likewise.
        if (libpff_record_entry_get_data_as_32bit_integer(entry.p, &value, &error_) == 1)
            return qint32(value);
        libpff_error_free(&error_);
        uint16_t small = 0;
        if (libpff_record_entry_get_data_as_16bit_integer(entry.p, &small, &error_) == 1)
            return qint16(small);
        libpff_error_free(&error_);
        return 0;
    }

    QStringList namedTexts(const char* name) {
        EntryHandle entry;
        // set_ is checked here because lookUpNamed does not check it itself.
        if (!set_.p || !lookUpNamed(name, entry))
            return {};
        return textsOf(entry);
    }
    QStringList texts(uint32_t type) {
        EntryHandle entry;
        if (!lookUp(type, entry))
            return {};
        return textsOf(entry);
    }

    // A multi-valued binary property, read from its stored form: the count, an offset
    // per value, then the values (libpff gives no values of this type).
    QList<QByteArray> binaries(uint32_t type) {
        EntryHandle entry;
        if (!lookUp(type, entry))
            return {};
        size_t size = 0;
        // The whole stored value is read as raw bytes; a failing call throws through check.
        check(libpff_record_entry_get_data_size(entry.p, &size, &error_), error_);
        QByteArray data(qsizetype(size), '\0');
        if (size > 0)
            check(libpff_record_entry_get_data(entry.p, reinterpret_cast<uint8_t*>(data.data()),
                                               size, &error_),
                  error_);
        // With fewer than 4 bytes there is no count, and the property is treated as having no
        // values.
        if (data.size() < 4)
            return {};
        const quint32 count = qFromLittleEndian<quint32>(data.constData());
        // The offset table of count entries must fit after the count: a 20-byte value allows at
        // most 4 values.
        if (count > quint32((data.size() - 4) / 4))
            throw PffError{"a list of values is longer than its property"};
        QList<QByteArray> out;
        for (quint32 i = 0; i < count; ++i) {
            // Offsets are from the start of the data; each value runs to the next offset and the
            // last to the end of the data. With count 2, offsets 12 and 15 and 20 bytes, the
            // values are bytes 12–14 and 15–19.
            const quint32 start = qFromLittleEndian<quint32>(data.constData() + 4 + 4 * i);
            const quint32 end = i + 1 < count
                                    ? qFromLittleEndian<quint32>(data.constData() + 8 + 4 * i)
                                    : quint32(data.size());
            // A bad offset throws rather than skipping the value, so the whole file is refused.
            if (start > end || end > quint32(data.size()))
                throw PffError{"a list of values does not fit its property"};
            out << data.mid(start, end - start);
        }
        return out;
    }

private:
    // Finds an entry by tag alone, whatever its value type; a result of 0 (not found) gives false,
    // and a failure throws.
    bool lookUp(uint32_t type, EntryHandle& entry) {
        if (!set_.p)
            return false;
        return check(libpff_record_set_get_entry_by_type(set_.p, type, 0, &entry.p,
                                                         LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE,
                                                         &error_),
                     error_) == 1;
    }
    // Needs a non-null set_; namedTexts and findNamed check this first.
    bool lookUpNamed(const char* name, EntryHandle& entry) {
        return check(libpff_record_set_get_entry_by_utf8_name(
                         set_.p, reinterpret_cast<const uint8_t*>(name), strlen(name), 0,
                         &entry.p, LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE, &error_),
                     error_) == 1;
    }
    EntryHandle* find(uint32_t type) {
        // Replacing current_ frees the entry of the previous find, so a pointer returned earlier
        // is only good until the next find or findNamed.
        current_ = std::make_unique<EntryHandle>();
        return lookUp(type, *current_) ? current_.get() : nullptr;
    }
    EntryHandle* findNamed(const char* name) {
        current_ = std::make_unique<EntryHandle>();
        return set_.p && lookUpNamed(name, *current_) ? current_.get() : nullptr;
    }
    QString textOf(EntryHandle* entry) {
        if (!entry)
            return {};
        uint32_t valueType = 0;
        check(libpff_record_entry_get_value_type(entry->p, &valueType, &error_), error_);
        // A property that is not a string gives an empty string rather than an error.
        if (valueType != LIBPFF_VALUE_TYPE_STRING_ASCII &&
            valueType != LIBPFF_VALUE_TYPE_STRING_UNICODE)
            return {};
        size_t size = 0;
        check(libpff_record_entry_get_data_as_utf8_string_size(entry->p, &size, &error_), error_);
        // The size includes the closing zero, so a size of 0 or 1 means an empty string.
        if (size <= 1)
            return {};
        QByteArray text(qsizetype(size), '\0');
        check(libpff_record_entry_get_data_as_utf8_string(
                  entry->p, reinterpret_cast<uint8_t*>(text.data()), size, &error_),
              error_);
        // Decoding stops at the first zero byte in the buffer.
        return QString::fromUtf8(text.constData());
    }
    // A single string gives a list of zero or one entries; any other value type is read as a list
    // of strings, and a failing call throws through check.
    QStringList textsOf(EntryHandle& entry) {
        uint32_t valueType = 0;
        check(libpff_record_entry_get_value_type(entry.p, &valueType, &error_), error_);
        if (valueType == LIBPFF_VALUE_TYPE_STRING_ASCII ||
            valueType == LIBPFF_VALUE_TYPE_STRING_UNICODE) {
            const QString one = textOf(&entry);
            return one.isEmpty() ? QStringList{} : QStringList{one};
        }
        MultiValueHandle values;
        check(libpff_record_entry_get_multi_value(entry.p, &values.p, &error_), error_);
        int count = 0;
        check(libpff_multi_value_get_number_of_values(values.p, &count, &error_), error_);
        QStringList out;
        for (int i = 0; i < count; ++i) {
            size_t size = 0;
            check(libpff_multi_value_get_value_utf8_string_size(values.p, i, &size, &error_),
                  error_);
            // Empty values are left out of the list.
            if (size <= 1)
                continue;
            QByteArray text(qsizetype(size), '\0');
            check(libpff_multi_value_get_value_utf8_string(
                      values.p, i, reinterpret_cast<uint8_t*>(text.data()), size, &error_),
                  error_);
            out << QString::fromUtf8(text.constData());
        }
        return out;
    }

    // One error pointer is shared by every call on this object; check frees it on a failure, and
    // date and integer free it after the failures they tolerate.
    libpff_error_t* error_ = nullptr;
    RecordSetHandle set_;
    // Holds only the entry of the latest find or findNamed.
    std::unique_ptr<EntryHandle> current_;
};

// Text properties of a contact by their tags (the named properties of e-mail
// addresses and the web page by the numbers that libpff maps them to).
struct TextProperty {
    // The tag passed to the record-set lookup.
    uint32_t tag;
    // The field name the text is stored under in the record.
    const char* name;
};
const QList<TextProperty>& contactTexts() {
    // Built once, on the first call; readContact sets the fields in this order.
    static const QList<TextProperty> list{
        {0x0037, "Subject"},
        {0x3001, "FullName"},
        {0x3A45, "Title"},
        {0x3A06, "FirstName"},
        {0x3A44, "MiddleName"},
        {0x3A11, "LastName"},
        {0x3A05, "Suffix"},
        {0x3A4F, "NickName"},
        {0x3A0A, "Initials"},
        {0x3A16, "CompanyName"},
        {0x3A17, "JobTitle"},
        {0x3A18, "Department"},
        {0x3A19, "OfficeLocation"},
        {0x3A46, "Profession"},
        {0x3A30, "AssistantName"},
        {0x3A4E, "ManagerName"},
        {0x3A48, "Spouse"},
        {0x3A43, "Hobby"},
        {0x3A0C, "Language"},
        {0x3A00, "Account"},
        {0x3A4A, "CustomerID"},
        {0x3A07, "GovernmentIDNumber"},
        {0x3A10, "OrganizationalIDNumber"},
        {0x3A50, "PersonalHomePage"},
        {0x3A51, "BusinessHomePage"},
        {0x3A4C, "FTPSite"},
        {0x3A49, "ComputerNetworkName"},
        {0x3A47, "ReferredBy"},
        {0x8005, "FileAs"},
        {0x802B, "WebPage"},
        {0x8062, "IMAddress"},
        {0x8083, "Email1Address"},
        {0x8080, "Email1DisplayName"},
        {0x8082, "Email1AddressType"},
        {0x8093, "Email2Address"},
        {0x8090, "Email2DisplayName"},
        {0x8092, "Email2AddressType"},
        {0x80A3, "Email3Address"},
        {0x80A0, "Email3DisplayName"},
        {0x80A2, "Email3AddressType"},
        {0x3A2E, "AssistantTelephoneNumber"},
        {0x3A08, "BusinessTelephoneNumber"},
        {0x3A1B, "Business2TelephoneNumber"},
        {0x3A24, "BusinessFaxNumber"},
        {0x3A02, "CallbackTelephoneNumber"},
        {0x3A1E, "CarTelephoneNumber"},
        {0x3A57, "CompanyMainTelephoneNumber"},
        {0x3A09, "HomeTelephoneNumber"},
        {0x3A2F, "Home2TelephoneNumber"},
        {0x3A25, "HomeFaxNumber"},
        {0x3A2D, "ISDNNumber"},
        {0x3A1C, "MobileTelephoneNumber"},
        {0x3A1F, "OtherTelephoneNumber"},
        {0x3A23, "OtherFaxNumber"},
        {0x3A21, "PagerNumber"},
        {0x3A1A, "PrimaryTelephoneNumber"},
        {0x3A1D, "RadioTelephoneNumber"},
        {0x3A2C, "TelexNumber"},
        {0x3A4B, "TTYTDDTelephoneNumber"},
        {0x3A29, "BusinessAddressStreet"},
        {0x3A27, "BusinessAddressCity"},
        {0x3A28, "BusinessAddressState"},
        {0x3A2A, "BusinessAddressPostalCode"},
        {0x3A26, "BusinessAddressCountry"},
        {0x3A2B, "BusinessAddressPostOfficeBox"},
        {0x3A5D, "HomeAddressStreet"},
        {0x3A59, "HomeAddressCity"},
        {0x3A5C, "HomeAddressState"},
        {0x3A5B, "HomeAddressPostalCode"},
        {0x3A5A, "HomeAddressCountry"},
        {0x3A5E, "HomeAddressPostOfficeBox"},
        {0x3A63, "OtherAddressStreet"},
        {0x3A5F, "OtherAddressCity"},
        {0x3A62, "OtherAddressState"},
        {0x3A61, "OtherAddressPostalCode"},
        {0x3A60, "OtherAddressCountry"},
        {0x3A64, "OtherAddressPostOfficeBox"},
        {0x1000, "Body"},
    };
    return list;
}

ContactRecord readContact(libpff_item_t* item) {
    Properties p(item);
    ContactRecord record;
    for (const TextProperty& t : contactTexts())
        record.set(QString::fromLatin1(t.name), p.text(t.tag));
    record.set("Birthday", p.date(0x3A42));
    record.set("Anniversary", p.date(0x3A41));
    const qint64 gender = p.integer(0x3A4D);
    // Only 1 and 2 are mapped; 0, which is also what a missing property gives, and every other
    // value leave Gender unset.
    if (gender == 1 || gender == 2)
        record.set("Gender", gender == 1 ? "Female" : "Male");
    const qint64 sensitivity = p.integer(0x0036);
    // Values 1 to 3 are kept as their number; anything else leaves Sensitivity unset.
    if (sensitivity >= 1 && sensitivity <= 3)
        record.set("Sensitivity", QString::number(sensitivity));
    const QStringList children = p.texts(0x3A58);
    // The values of this multi-valued property are joined with ", ", as are the categories below.
    if (!children.isEmpty())
        record.set("Children", children.join(", "));
    const QStringList categories = p.namedTexts("Keywords");
    if (!categories.isEmpty())
        record.set("Categories", categories.join(", "));
    // Called once, after every field read from the file has been set.
    contacts::completeDerivedFields(record);
    return record;
}

// A one-off entry ID (a member given by its address): flags, the one-off provider,
// version, flags (0x8000: the texts are UTF-16), then display name, address type and
// address, each ending with a zero.
bool readOneOff(const QByteArray& id, QString& name, QString& address) {
    static const QByteArray oneOffProvider = QByteArray::fromHex("812B1FA4BEA310199D6E00DD010F5402");
    // 24 bytes cover 4 flag bytes, the 16-byte provider, 2 version bytes and 2 flag bytes;
    // anything shorter, or with another provider, is not a one-off entry.
    if (id.size() < 24 || id.mid(4, 16) != oneOffProvider)
        return false;
    // The flag bytes just before the texts decide between UTF-16 and single-byte texts.
    const bool unicode = qFromLittleEndian<quint16>(id.constData() + 22) & 0x8000;
    QStringList texts;
    qsizetype pos = 24;
    // Reads up to three zero-terminated texts, stopping early at the end of the data.
    while (texts.size() < 3 && pos < id.size()) {
        if (unicode) {
            QString text;
            // A text without a closing zero ends at the end of the data, and an odd last byte is
            // ignored.
            while (pos + 1 < id.size()) {
                const char16_t c = qFromLittleEndian<quint16>(id.constData() + pos);
                pos += 2;
                if (c == 0)
                    break;
                text += QChar(c);
            }
            texts << text;
        } else {
            const qsizetype end = id.indexOf('\0', pos);
            const qsizetype stop = end < 0 ? id.size() : end;
            // Single-byte texts are read as Latin-1.
            texts << QString::fromLatin1(id.mid(pos, stop - pos));
            pos = stop + 1;
        }
    }
    // Fewer than three texts is not a one-off entry; the second text, the address type, is read
    // but not used.
    if (texts.size() < 3)
        return false;
    name = texts[0];
    address = texts[2];
    return true;
}

// A distribution list as a group card: its name, its members by address (those given
// only by a link to a contact of the file, by that contact's name).
ContactRecord readDistributionList(libpff_item_t* item, QList<contacts::ParseProblem>& problems) {
    Properties p(item);
    // The name falls back to the FullName tag, then the Subject tag, when the earlier one is
    // empty.
    QString name = p.text(0x8053);
    if (name.isEmpty())
        name = p.text(0x3001);
    if (name.isEmpty())
        name = p.text(0x0037);
    // The list is written out as a vCard 4.0 group and read back with readVCards, so it becomes a
    // record the same way an imported card does; its parse problems go to the caller.
    QString card = "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\n";
    card += "FN:" + contacts::escapeText(name) + "\r\n";
    for (const QString& category : p.namedTexts("Keywords"))
        card += "CATEGORIES:" + contacts::escapeText(category) + "\r\n";
    const QString body = p.text(0x1000);
    if (!body.isEmpty())
        card += "NOTE:" + contacts::escapeText(body) + "\r\n";
    for (const QByteArray& member : p.binaries(0x8054)) {
        QString memberName, address;
        // A member that is not a one-off entry, or whose address is empty, is left out.
        if (!readOneOff(member, memberName, address) || address.isEmpty())
            continue;
        QString line = "MEMBER";
        // X-CN is written only when it adds something to the address; quotes are removed because
        // the value is quoted, so Bob "B" Smith becomes X-CN="Bob B Smith".
        if (!memberName.isEmpty() && memberName != address)
            line += ";X-CN=\"" + QString(memberName).remove('"') + '"';
        card += line + ":mailto:" + address + "\r\n";
    }
    card += "END:VCARD\r\n";
    contacts::ParseResult parsed = contacts::readVCards(card.toUtf8());
    problems += parsed.problems;
    // value(0) gives an empty record when parsing produced none.
    return parsed.records.value(0);
}

QString folderNameOf(libpff_item_t* folder) {
    libpff_error_t* error = nullptr;
    size_t size = 0;
    // A lookup that does not find the name, or a size of 0 or 1 (only the closing zero), gives an
    // empty name.
    if (check(libpff_folder_get_utf8_name_size(folder, &size, &error), error) != 1 || size <= 1)
        return {};
    QByteArray text(qsizetype(size), '\0');
    check(libpff_folder_get_utf8_name(folder, reinterpret_cast<uint8_t*>(text.data()), size,
                                      &error),
          error);
    return QString::fromUtf8(text.constData());
}

void readFolder(libpff_item_t* folder, const QStringList& path, const QString& file,
                SourceContents& contents) {
    libpff_error_t* error = nullptr;
    // The folder's container class is read only to keep contact folders that have no items.
    const QString containerClass = Properties(folder).text(0x3613);
    SourceFolder cards{path, {}};
    int messages = 0;
    check(libpff_folder_get_number_of_sub_messages(folder, &messages, &error), error);
    for (int i = 0; i < messages; ++i) {
        ItemHandle item;
        check(libpff_folder_get_sub_message(folder, i, &item.p, &error), error);
        uint8_t type = 0;
        check(libpff_item_get_type(item.p, &type, &error), error);
        if (type == LIBPFF_ITEM_TYPE_CONTACT) {
            // Contacts and distribution lists each become one record of the folder; other item
            // types are skipped.
            cards.records << readContact(item.p);
        } else if (type == LIBPFF_ITEM_TYPE_DISTRIBUTION_LIST) {
            QList<contacts::ParseProblem> problems;
            cards.records << readDistributionList(item.p, problems);
            // Problems become messages naming the file, the folder path and the item's 1-based
            // position, such as "x.pst: Contacts/Friends item 3".
            for (const auto& p : problems)
                contents.messages.append(
                    {QString("%1: %2 item %3").arg(file, path.join('/')).arg(i + 1), p.reason,
                     false});
        }
    }
    // A folder is kept when it has records or a contact container class; otherwise it is left out,
    // but its subfolders are still read.
    if (!cards.records.isEmpty() ||
        containerClass.startsWith("IPF.Contact", Qt::CaseInsensitive))
        contents.folders.append(std::move(cards));
    int folders = 0;
    check(libpff_folder_get_number_of_sub_folders(folder, &folders, &error), error);
    for (int i = 0; i < folders; ++i) {
        ItemHandle sub;
        check(libpff_folder_get_sub_folder(folder, i, &sub.p, &error), error);
        QString name = folderNameOf(sub.p);
        // The top folder of the file's folders is the import's folder itself.
        QStringList subPath = path;
        // Only at the top level (empty path) does a "Top of ..." folder add no path part, so its
        // children appear at the top; a folder without a name is listed as "Unnamed".
        if (!(path.isEmpty() && name.startsWith("Top of ", Qt::CaseInsensitive)))
            subPath << (name.isEmpty() ? QStringLiteral("Unnamed") : name);
        // Reads depth-first, one recursion level per folder level.
        readFolder(sub.p, subPath, file, contents);
    }
}

// The end of the file as its header records it; -1 when the header is not one of the
// known versions (then the library's own checks decide).
qint64 recordedFileEnd(const QByteArray& header) {
    // 0xC0 bytes are needed so the 8-byte field at 0xB8 fits (0xB8 + 8 = 0xC0).
    if (header.size() < 0xC0 || !header.startsWith("!BDN"))
        return -1;
    const quint16 version = qFromLittleEndian<quint16>(header.constData() + 10);
    // Versions 14 and 15 keep the end as a 32-bit value at 0xA8; 23 and later as a 64-bit value at
    // 0xB8; other versions give -1.
    if (version == 14 || version == 15)
        return qFromLittleEndian<quint32>(header.constData() + 0xA8);
    if (version >= 23)
        return qint64(qFromLittleEndian<quint64>(header.constData() + 0xB8));
    return -1;
}

} // namespace

SourceContents readOutlookDataFile(const QString& path) {
    SourceContents contents;
    contents.kind = "Outlook data file";
    QFile raw(path);
    if (!raw.open(QIODevice::ReadOnly)) {
        contents.fileError = "cannot be read: " + raw.errorString();
        return contents;
    }
    // A file shorter than 0x200 bytes gives a shorter header, which recordedFileEnd then treats as
    // unknown.
    const QByteArray header = raw.read(0x200);
    if (!header.startsWith("!BDN")) {
        contents.fileError = "is not an Outlook data file (.pst, .ost)";
        return contents;
    }
    const qint64 end = recordedFileEnd(header);
    // -1 is never larger than the size, so a file whose version is unknown passes here.
    if (end > raw.size()) {
        contents.fileError = QString("is truncated: the Outlook data file should be %1 bytes "
                                     "long but is %2; nothing was read")
                                 .arg(end)
                                 .arg(raw.size());
        return contents;
    }
    // The file is closed before libpff opens it again by path.
    raw.close();

    libpff_error_t* error = nullptr;
    libpff_file_t* pff = nullptr;
    try {
        check(libpff_file_initialize(&pff, &error), error);
        check(libpff_file_open(pff, QFile::encodeName(path).constData(), LIBPFF_OPEN_READ, &error),
              error);
        ItemHandle root;
        // A result other than 1 reads nothing, which leads to the no-contact-folder error below.
        if (check(libpff_file_get_root_folder(pff, &root.p, &error), error) == 1)
            readFolder(root.p, {}, path, contents);
        // The library skips what it cannot follow and says so afterwards.
        if (check(libpff_file_is_corrupted(pff, &error), error) == 1)
            throw PffError{"parts of the file cannot be followed"};
        // An empty result is reported as an error without throwing, so messages gathered while
        // reading are kept.
        if (contents.folders.isEmpty())
            contents.fileError = "holds no contact folder that can be found (if it should, the file "
                                 "is damaged)";
    } catch (const PffError& e) {
        // Anything read before the failure is dropped, so a damaged file contributes neither
        // folders nor messages.
        contents.folders.clear();
        contents.messages.clear();
        contents.fileError = QString("is damaged and cannot be read: %1; nothing was read")
                                 .arg(e.message);
    }
    // Runs after both the normal and the failed path; errors from closing and freeing are
    // discarded. pff stays null only when initialization failed.
    if (pff) {
        libpff_file_close(pff, &error);
        libpff_error_free(&error);
        libpff_file_free(&pff, &error);
        libpff_error_free(&error);
    }
    return contents;
}

} // namespace twsp::storetool
