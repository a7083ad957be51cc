/*
 * Builds the footer hint texts. Each hint except SimilarModeHint is a fixed rich-text string with
 * <br> line breaks. SimilarModeHint appends the captions of similar::defaultSimilarFields, so its
 * text follows that list.
 */
#pragma once
// Hint texts that the main window shows in its footer.

#include "search/similar/SimilarSearch.h"

#include <QString>
#include <QStringList>

namespace twsp {

// Shown by FormShow and whenever the Search Results page is chosen.
inline QString StartHint() {
    return QStringLiteral(
        "To begin select folders for search in \"Search in Folder\" panel and click \"Search\" "
        "button.<br>Found duplicates will be displayed in \"Found Duplicates\" panel. Select a "
        "duplicate to preview it in \"Item Preview\".");
}

inline QString FieldSelectionHint() {
    return QStringLiteral(
        "Select fields for comparison. Item is marked as duplicate if all selected fields are "
        "the same. So to find more duplicates select fewer fields.<br>Uncheck \"Search for same "
        "folder duplicates only\" if duplicate items accross different folders should be marked "
        "as duplicate.");
}

inline QString DoubleClickHint() {
    return QStringLiteral("Item can be opened in Outlook by double clicking on it.");
}

// Shown when "Similar" is picked, and as the tip of its button.
inline QString SimilarModeHint() {
    // The captions appear in the order defaultSimilarFields returns them; for example, fields A
    // and B end the text with "built-in ticks: A, B.".
    QStringList captions;
    for (const similar::FieldSpec& field : similar::defaultSimilarFields())
        captions << field.caption;
    return QStringLiteral(
               "\"Similar\" finds duplicates that are not spelled alike (nicknames, typing "
               "errors, other phone number formats) and says in \"Matched On\" why. It compares "
               "the ticked fields of \"Search Settings\"; with the built-in ticks: ") +
           captions.join(QStringLiteral(", ")) + u'.';
}

} // namespace twsp
