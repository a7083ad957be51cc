/*
 * Holds the fixed table of the main window's stored properties in one static array built on first
 * use, and answers lookups by value name with a linear search. Pointers returned by
 * findStoredProperty point into that array and stay valid for the rest of the run, which the
 * bindings of TFormStorage rely on.
 */
#include "app/settings/StoredProperties.h"

#include <array>

namespace settings {

namespace {

// Function-local static, built once on the first call. Its order is the restore order, and each
// entry's builtIn holds the variant alternative matching its declared type: int for Integer, bool
// for Boolean, QString for Text.
const std::array<TStoredPropertyDef, 12>& table() {
    static const std::array<TStoredPropertyDef, 12> properties{{
        {u"SearchMode.ItemIndex", u"SearchMode_ItemIndex", TStoredType::Integer, 0},
        {u"FoldersPanel.Width", u"FoldersPanel_Width", TStoredType::Integer, 240},
        {u"ItemsPanel.Height", u"ItemsPanel_Height", TStoredType::Integer, 196},
        {u"SameFolderCheckBox.Checked", u"SameFolderCheckBox_Checked", TStoredType::Boolean, false},
        {u"MarkAsDuplicates.ItemIndex", u"MarkAsDuplicates_ItemIndex", TStoredType::Integer, 0},
        {u"DeleteRadio.Checked", u"DeleteRadio_Checked", TStoredType::Boolean, true},
        {u"MoveToFolderRadio.Checked", u"MoveToFolderRadio_Checked", TStoredType::Boolean, false},
        {u"ChangeSubjectRadio.Checked", u"ChangeSubjectRadio_Checked", TStoredType::Boolean, false},
        {u"MergeRadio.Checked", u"MergeRadio_Checked", TStoredType::Boolean, false},
        {u"MergeAllCheckBox.Checked", u"MergeAllCheckBox_Checked", TStoredType::Boolean, false},
        {u"MoveToFolderEdit.Text", u"MoveToFolderEdit_Text", TStoredType::Text, QString()},
        {u"ChangeSubjectEdit.Text", u"ChangeSubjectEdit_Text", TStoredType::Text,
         QStringLiteral("***DUPLICATE***")},
    }};
    return properties;
}

} // namespace

std::span<const TStoredPropertyDef> storedProperties() {
    return table();
}

// Exact, case-sensitive comparison: "foldersPanel_Width" gives nullptr.
const TStoredPropertyDef* findStoredProperty(QStringView valueName) {
    for (const TStoredPropertyDef& def : table()) {
        if (def.valueName == valueName)
            return &def;
    }
    return nullptr;
}

} // namespace settings
