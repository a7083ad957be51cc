#include "removal/MergeItems.h"

#include "outlook/Outlook.h"

#include <array>

namespace twsp {

namespace {

// The properties every kind of item shares, at the end of most tables.
#define TWSP_COMMON_MERGE_PROPERTIES                                                               \
    "BillingInformation", "Categories", "Companies", "ConversationIndex", "ConversationTopic",     \
        "Mileage"

#define TWSP_ADDRESS_BLOCK(block)                                                                  \
    block "Address", block "AddressStreet", block "AddressCity", block "AddressState",             \
        block "AddressPostalCode", block "AddressCountry", block "AddressPostOfficeBox"

constexpr std::array noteTable{"SenderName", "To",     "Cc",   "Bcc",
                               "Subject",    "Body",   TWSP_COMMON_MERGE_PROPERTIES};
constexpr std::array appointmentTable{"Subject", "Location", "Body", TWSP_COMMON_MERGE_PROPERTIES};
constexpr std::array contactTable{
    // Name and position.
    "FullName", "Title", "FirstName", "MiddleName", "LastName", "Suffix", "CompanyName",
    "JobTitle", "FileAs",
    // Electronic addresses.
    "Email1Address", "Email1DisplayName", "Email2Address", "Email2DisplayName", "Email3Address",
    "Email3DisplayName", "WebPage", "IMAddress",
    // Telephone numbers.
    "AssistantTelephoneNumber", "BusinessTelephoneNumber", "Business2TelephoneNumber",
    "BusinessFaxNumber", "CallbackTelephoneNumber", "CarTelephoneNumber",
    "CompanyMainTelephoneNumber", "HomeTelephoneNumber", "Home2TelephoneNumber", "HomeFaxNumber",
    "ISDNNumber", "MobileTelephoneNumber", "OtherTelephoneNumber", "OtherFaxNumber", "PagerNumber",
    "PrimaryTelephoneNumber", "RadioTelephoneNumber", "TelexNumber", "TTYTDDTelephoneNumber",
    "Subject", "Body",
    // Postal addresses.
    TWSP_ADDRESS_BLOCK("Business"), TWSP_ADDRESS_BLOCK("Home"), TWSP_ADDRESS_BLOCK("Other"),
    TWSP_ADDRESS_BLOCK("Mailing"),
    // Common properties.
    TWSP_COMMON_MERGE_PROPERTIES};
constexpr std::array taskTable{"Subject", "Owner", "Body", TWSP_COMMON_MERGE_PROPERTIES};
constexpr std::array activityTable{"Subject", "Body", TWSP_COMMON_MERGE_PROPERTIES};
constexpr std::array otherTable{"Subject", "Body", "Categories"};

#undef TWSP_ADDRESS_BLOCK
#undef TWSP_COMMON_MERGE_PROPERTIES

static_assert(noteTable.size() == 12 && appointmentTable.size() == 9 &&
              contactTable.size() == 72 && taskTable.size() == 9 && activityTable.size() == 8);

// The single test a value gets: does it equal the empty text?
bool isEmptyText(const outlook::Value& value) {
    return value.isEmpty() || (value.kind() == outlook::Value::Kind::Text && value.text().isEmpty());
}

} // namespace

std::span<const char* const> mergeTableFor(const QString& messageClass) {
    if (messageClass == QLatin1String("IPM.Note"))
        return noteTable;
    if (messageClass == QLatin1String("IPM.Appointment"))
        return appointmentTable;
    if (messageClass == QLatin1String("IPM.Contact"))
        return contactTable;
    if (messageClass == QLatin1String("IPM.Task"))
        return taskTable;
    if (messageClass == QLatin1String("IPM.Activity"))
        return activityTable;
    return otherTable;
}

MergeOutcome MergeItems(outlook::Item& target, const outlook::Item& source) {
    MergeOutcome outcome;
    try {
        for (const char* name : mergeTableFor(target.messageClass())) {
            const QString property = QString::fromLatin1(name);
            if (!isEmptyText(target.property(property)))
                continue;
            // The duplicate's value is taken as it is, an empty one too.
            target.setProperty(property, source.property(property));
            outcome.written << property;
        }
    } catch (const std::exception& e) {
        outcome.failure = QString::fromUtf8(e.what());
    } catch (...) {
        outcome.failure = QStringLiteral("an unknown failure");
    }
    return outcome;
}

} // namespace twsp
