/*
 * Counts an item's empty fields for the marking rules. emptyFieldTableFor picks a list of property
 * names by message class. The lists are built once, as function statics. CountEmptyFields walks
 * the chosen list and reads each property. An empty text counts one, and the attachments entry
 * adds the item's number of attachments.
 */
#include "search/EmptyFieldCount.h"

#include "outlook/Outlook.h"

#include <initializer_list>

namespace twsp {
namespace {

// The attachments entry among the property names.
const QString attachmentsEntry;

// A null pointer in the list becomes attachmentsEntry, the entry that CountEmptyFields recognises
// by its empty name.
EmptyFieldTable table(std::initializer_list<const char*> names) {
    EmptyFieldTable entries;
    entries.reserve(names.size());
    for (const char* name : names)
        entries.push_back(name ? QString::fromLatin1(name) : attachmentsEntry);
    return entries;
}

// The listed names are 45 entries, the attachments entry among them. Each of the four addresses
// then adds its base name and six parts, for example "BusinessAddressCity", which makes 28 more
// and 73 in all.
EmptyFieldTable contactTable() {
    // One line per group of the table.
    // clang-format off
    EmptyFieldTable entries = table({
        "Email1Address", "WebPage", "FirstName", "LastName", "AssistantTelephoneNumber",
        nullptr,
        "BillingInformation", "Body", "Business2TelephoneNumber", "BusinessFaxNumber",
        "BusinessTelephoneNumber", "CallbackTelephoneNumber", "CarTelephoneNumber",
        "Categories", "CompanyName", "CompanyMainTelephoneNumber", "ConversationIndex",
        "ConversationTopic", "Email1DisplayName", "FullName", "Home2TelephoneNumber",
        "HomeFaxNumber", "HomeTelephoneNumber", "ISDNNumber", "Mileage",
        "MobileTelephoneNumber", "OtherFaxNumber", "OtherTelephoneNumber", "PagerNumber",
        "PrimaryTelephoneNumber", "RadioTelephoneNumber", "Subject", "TelexNumber",
        "TTYTDDTelephoneNumber",
        "Title", "MiddleName", "Suffix", "JobTitle", "FileAs", "Email2Address",
        "Email3Address", "Email2DisplayName", "Email3DisplayName", "IMAddress", "Companies",
    });
    // clang-format on
    for (const char* address :
         {"BusinessAddress", "HomeAddress", "OtherAddress", "MailingAddress"}) {
        const QString base = QString::fromLatin1(address);
        entries.push_back(base);
        for (const char* part :
             {"Street", "City", "State", "PostalCode", "Country", "PostOfficeBox"})
            entries.push_back(base + QLatin1String(part));
    }
    return entries;
}

bool isEmptyText(const outlook::Value& value) {
    // Only an empty value or an empty text counts as empty. A value of any other kind, even zero
    // or false, is never counted.
    return value.isEmpty() ||
           (value.kind() == outlook::Value::Kind::Text && value.text().isEmpty());
}

} // namespace

const EmptyFieldTable& emptyFieldTableFor(const QString& messageClass) {
    static const EmptyFieldTable note = table(
        {"Subject", "Body", nullptr, "Bcc", "BillingInformation", "Categories", "Cc", "Companies",
         "ConversationIndex", "ConversationTopic", "Mileage", "SenderName", "To"});
    static const EmptyFieldTable appointment =
        table({"Subject", nullptr, "BillingInformation", "Body", "Categories", "Companies",
               "ConversationIndex", "ConversationTopic", "Location", "Mileage"});
    static const EmptyFieldTable contact = contactTable();
    static const EmptyFieldTable task =
        table({"Subject", nullptr, "BillingInformation", "Body", "Categories", "Companies",
               "ConversationIndex", "ConversationTopic", "Mileage", "Owner"});
    static const EmptyFieldTable activity =
        table({"Subject", nullptr, "BillingInformation", "Body", "Categories", "Companies",
               "ConversationIndex", "ConversationTopic", "Mileage"});
    static const EmptyFieldTable other = table({"Subject", "Body", "Categories"});

    // Comparison is exact and case-sensitive, so "IPM.Note.SMIME" or "ipm.note" gets the short
    // list.
    if (messageClass == u"IPM.Note")
        return note;
    if (messageClass == u"IPM.Appointment")
        return appointment;
    if (messageClass == u"IPM.Contact")
        return contact;
    if (messageClass == u"IPM.Task")
        return task;
    if (messageClass == u"IPM.Activity")
        return activity;
    return other;
}

qint32 CountEmptyFields(const outlook::Item& item) {
    qint32 count = 0;
    try {
        const EmptyFieldTable& entries = emptyFieldTableFor(item.messageClass());
        for (const QString& entry : entries) {
            // For example, a note whose Subject is empty, whose other listed fields are filled,
            // and which has two attachments counts 1 + 2 = 3.
            if (entry.isEmpty()) {
                count += item.property(QStringLiteral("Attachments")).attachments().count();
            } else if (isEmptyText(item.property(entry))) {
                ++count;
            }
        }
    } catch (const std::exception&) {
        // The count stops at the entry that failed.
    }
    return count;
}

} // namespace twsp
