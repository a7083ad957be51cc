/*
 * Holds the field list that the duplicate search offers for contacts, and its default ticks. Each
 * entry's position is its bit in FieldTicks and its place in the detailed key. The caption,
 * stripped of blanks and "*", is the fast-mode column name. The kind tells detailedFieldText how
 * to turn the value into text.
 */
#include "search/FieldList.h"

namespace twsp {

const std::array<ContactField, ContactFieldCount>& contactFields() {
    using K = FieldValueKind;
    // Built once, on the first call. Changing the order changes which tick bit means which field,
    // and the order of texts in every detailed key.
    static const std::array<ContactField, ContactFieldCount> fields{{
        {"Email 1 Address *", "Email1Address", K::Text},
        {"First Name *", "FirstName", K::Text},
        {"Last Name *", "LastName", K::Text},
        {"Assistant Telephone Number", "AssistantTelephoneNumber", K::Text},
        {"Attachments", "Attachments", K::Attachments},
        {"Billing Information", "BillingInformation", K::Text},
        {"Body", "Body", K::Text},
        {"Business 2 Telephone Number", "Business2TelephoneNumber", K::Text},
        {"Business Fax Number", "BusinessFaxNumber", K::Text},
        {"Business Telephone Number", "BusinessTelephoneNumber", K::Text},
        {"Callback Telephone Number", "CallbackTelephoneNumber", K::Text},
        {"Car Telephone Number", "CarTelephoneNumber", K::Text},
        {"Categories", "Categories", K::Text},
        {"Company Name", "CompanyName", K::Text},
        {"Company Main Telephone Number", "CompanyMainTelephoneNumber", K::Text},
        {"Conversation Index", "ConversationIndex", K::Text},
        {"Conversation Topic", "ConversationTopic", K::Text},
        {"Creation Time", "CreationTime", K::DateTime},
        {"Email 1 Display Name", "Email1DisplayName", K::Text},
        {"Full Name", "FullName", K::Text},
        {"Home 2 Telephone Number", "Home2TelephoneNumber", K::Text},
        {"Home Fax Number", "HomeFaxNumber", K::Text},
        {"Home Telephone Number", "HomeTelephoneNumber", K::Text},
        {"Importance", "Importance", K::Integer},
        {"ISDN Number", "ISDNNumber", K::Text},
        {"Last Modification Time", "LastModificationTime", K::DateTime},
        {"Mileage", "Mileage", K::Text},
        {"Mobile Telephone Number", "MobileTelephoneNumber", K::Text},
        {"No Aging", "NoAging", K::YesNo},
        {"Other Fax Number", "OtherFaxNumber", K::Text},
        {"Other Telephone Number", "OtherTelephoneNumber", K::Text},
        {"Pager Number", "PagerNumber", K::Text},
        {"Primary Telephone Number", "PrimaryTelephoneNumber", K::Text},
        {"Radio Telephone Number", "RadioTelephoneNumber", K::Text},
        {"Sensitivity", "Sensitivity", K::Integer},
        {"Size", "Size", K::Integer},
        {"Subject", "Subject", K::Text},
        {"Telex Number", "TelexNumber", K::Text},
        {"TTY TDD Telephone Number", "TTYTDDTelephoneNumber", K::Text},
        {"UnRead", "UnRead", K::YesNo},
    }};
    return fields;
}

FieldTicks defaultFieldTicks() {
    FieldTicks ticks;
    // Ticks the fields at the head of the list, positions 0 up to DefaultFieldCount − 1, and
    // leaves the rest unticked.
    for (int p = 0; p < DefaultFieldCount; ++p)
        ticks.set(size_t(p));
    return ticks;
}

} // namespace twsp
