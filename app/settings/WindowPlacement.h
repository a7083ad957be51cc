#pragma once
// The window's placement as it is kept in the settings, under the value names
// "Flags", "ShowCmd", "MinMaxPos", "NormPos" and "PixelsPerInch" of the window's
// section. Positions are screen pixels; the show command uses the Windows codes.

#include <QPoint>
#include <QRect>
#include <optional>

namespace settings {

class TFormStorage;

enum TShowCmd : int {
    ShowNormal = 1,
    ShowMinimized = 2,
    ShowMaximized = 3,
};

struct TWindowPlacement {
    int flags = 0;
    int showCmd = ShowNormal;
    QPoint minPosition{-1, -1};
    QPoint maxPosition{-1, -1};
    QRect normalRect;       // the frame's position and size when neither minimised nor maximised
    int pixelsPerInch = 96; // of the screen the window was on when it was saved

    bool operator==(const TWindowPlacement&) const = default;
};

// What the window should do with a stored placement.
struct TPlacementToApply {
    std::optional<QRect> normalRect; // absent when saved at another resolution
    bool maximized = false;
};

void writeWindowPlacement(TFormStorage& storage, const TWindowPlacement& placement);

// nullopt when no placement is stored or it cannot be read.
std::optional<TWindowPlacement> readWindowPlacement(const TFormStorage& storage);

// A minimised window comes back as a normal one; a position and size saved at
// another resolution are dropped, the maximised state is kept.
TPlacementToApply placementToApply(const TWindowPlacement& stored, int screenPixelsPerInch);

} // namespace settings
