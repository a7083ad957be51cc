#pragma once
// The pictures of the main window: the tool buttons' pictures, taken from the
// desktop's icon theme where it has them and otherwise drawn by us, and the
// shared image list of item-type pictures that both trees show.

#include <QIcon>
#include <QList>

namespace twsp {

enum class TToolPicture {
    Search,
    Remove,
    Cancel,
    SearchResults,
    SearchSettings,
    RemovalSettings,
    Help,
    MoreAddIns
};

// The picture for a tool button: the icon theme's, else our own.
QIcon ToolPicture(TToolPicture picture);
// Our own drawing of the picture, whatever the theme has.
QIcon BundledToolPicture(TToolPicture picture);

// The image list `OutlookImages`: one 16x16 picture with alpha per item-type code
// 0 to 7 (mail, appointment, contact, task, journal entry, note, post,
// distribution list).
class TImageList {
public:
    static TImageList OutlookImages();

    int count() const { return int(m_icons.size()); }
    // An empty icon for an index outside the list.
    QIcon icon(int index) const;
    int width() const { return 16; }
    int height() const { return 16; }

private:
    QList<QIcon> m_icons;
};

} // namespace twsp
