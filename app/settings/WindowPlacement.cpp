/*
 * Converts a window placement to and from five values of the window's section: Flags and ShowCmd
 * as integers, MinMaxPos and NormPos as comma-separated lists of four integers, and PixelsPerInch.
 * Reading needs NormPos, ShowCmd and PixelsPerInch to parse and the rectangle to be non-empty.
 * Flags and MinMaxPos are optional and fall back to defaults. placementToApply then decides how
 * much of a read placement the window uses.
 */
#include "app/settings/WindowPlacement.h"

#include "app/settings/FormStorage.h"

#include <QStringList>
#include <vector>

namespace settings {

namespace {

const QString kFlags = QStringLiteral("Flags");
const QString kShowCmd = QStringLiteral("ShowCmd");
const QString kMinMaxPos = QStringLiteral("MinMaxPos");
const QString kNormPos = QStringLiteral("NormPos");
const QString kPixelsPerInch = QStringLiteral("PixelsPerInch");

QString joinIntegers(std::initializer_list<int> values) {
    QStringList parts;
    for (int v : values)
        parts.append(QString::number(v));
    return parts.join(QLatin1Char(','));
}

// All or nothing: "10,20,30" with count 4, or "10,x,30,40", gives nullopt; an empty text splits
// into one empty part and so also fails for count 4.
std::optional<std::vector<int>> splitIntegers(const QString& text, qsizetype count) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != count)
        return std::nullopt;
    std::vector<int> values;
    for (const QString& part : parts) {
        const std::optional<int> value = parseInteger(part);
        if (!value)
            return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

} // namespace

void writeWindowPlacement(TFormStorage& storage, const TWindowPlacement& placement) {
    const QRect& r = placement.normalRect;
    storage.writeInteger(kFlags, placement.flags);
    storage.writeInteger(kShowCmd, placement.showCmd);
    storage.writeString(kMinMaxPos,
                        joinIntegers({placement.minPosition.x(), placement.minPosition.y(),
                                      placement.maxPosition.x(), placement.maxPosition.y()}));
    // left,top,right,bottom with right and bottom just outside the frame.
    storage.writeString(
        kNormPos, joinIntegers({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}));
    storage.writeInteger(kPixelsPerInch, placement.pixelsPerInch);
}

std::optional<TWindowPlacement> readWindowPlacement(const TFormStorage& storage) {
    const auto norm = splitIntegers(storage.readString(kNormPos, {}), 4);
    const auto showCmd = parseInteger(storage.readString(kShowCmd, {}));
    const auto ppi = parseInteger(storage.readString(kPixelsPerInch, {}));
    if (!norm || !showCmd || !ppi)
        return std::nullopt;
    // Undoes the right and bottom written by writeWindowPlacement: NormPos "100,50,900,650" gives
    // a frame at (100,50) of 800 by 600.
    const int width = (*norm)[2] - (*norm)[0];
    const int height = (*norm)[3] - (*norm)[1];
    // A zero or negative size, such as a right edge not beyond the left, makes the whole placement
    // unreadable.
    if (width <= 0 || height <= 0)
        return std::nullopt;

    TWindowPlacement placement;
    // Flags is not required; a missing or non-numeric value reads as 0.
    placement.flags = storage.readInteger(kFlags, 0);
    placement.showCmd = *showCmd;
    placement.normalRect = QRect((*norm)[0], (*norm)[1], width, height);
    placement.pixelsPerInch = *ppi;
    // A missing or unreadable MinMaxPos leaves both positions at their defaults of (-1,-1) instead
    // of failing the read.
    if (const auto minMax = splitIntegers(storage.readString(kMinMaxPos, {}), 4)) {
        placement.minPosition = QPoint((*minMax)[0], (*minMax)[1]);
        placement.maxPosition = QPoint((*minMax)[2], (*minMax)[3]);
    }
    return placement;
}

// E.g. showCmd 3 saved at 96 pixels per inch and shown on a 120 screen gives maximized true and no
// normalRect; on a 96 screen the saved rectangle is passed on unchanged.
TPlacementToApply placementToApply(const TWindowPlacement& stored, int screenPixelsPerInch) {
    TPlacementToApply result;
    result.maximized = stored.showCmd == ShowMaximized;
    if (stored.pixelsPerInch == screenPixelsPerInch)
        result.normalRect = stored.normalRect;
    return result;
}

} // namespace settings
