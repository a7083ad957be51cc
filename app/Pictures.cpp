/*
 * Turns drawing functions laid out on a 32 by 32 grid into icons of any size, and builds the main
 * window's tool pictures and item-type image list from them. Each drawing function is wrapped in a
 * std::function and handed to PaintedIconEngine, which scales the grid onto whatever rectangle Qt
 * asks for, so one function serves 16, 32 or larger pixmaps. Tool pictures first ask the desktop
 * icon theme by name and fall back to the painted version. The image list instead renders each
 * painter once at 16 and 32 pixels and keeps only those pixmaps, indexed by the order of its
 * painter array.
 */
#include "app/Pictures.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QStyle>
#include <QStyleOption>
#include <functional>

namespace twsp {

namespace {

using Painter = std::function<void(QPainter&)>;

// Draws a picture given in a 32x32 design grid at any size, so that it stays sharp
// on screens with more pixels per inch.
class PaintedIconEngine : public QIconEngine {
public:
    explicit PaintedIconEngine(Painter painter) : m_painter(std::move(painter)) {}

    // Maps the grid onto `rect` by moving the origin to its corner and scaling each axis on its
    // own: a 16x16 rect scales by 0.5, so grid point (30, 27) lands at (15, 13.5). A rect that is
    // not square stretches the picture. save and restore hand the caller back its transform, pen
    // and brush unchanged, since the drawing functions change all three.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / 32.0, rect.height() / 32.0);
        m_painter(*painter);
        painter->restore();
    }

    // The transparent fill keeps the grid's undrawn areas clear. The painter lives in its own
    // block so it has finished with the pixmap before the pixmap is returned or given to the
    // style. Only the Disabled mode changes the result, by running the pixmap through the style's
    // greyed-out rendering. Without a QApplication it is returned as drawn. The state is ignored.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        if (mode == QIcon::Disabled && qApp) {
            QStyleOption option;
            option.palette = QApplication::palette();
            return qApp->style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
        }
        return pixmap;
    }

    // Copies the drawing function, so the clone draws the same picture as this engine.
    QIconEngine* clone() const override { return new PaintedIconEngine(m_painter); }

private:
    Painter m_painter;
};

// The QIcon takes ownership of the engine, so nothing here deletes it.
QIcon painted(Painter painter) {
    return QIcon(new PaintedIconEngine(std::move(painter)));
}

// Round joins and caps keep the corners and ends of the outlines rounded.
QPen outline(const QColor& colour, qreal width = 1.0) {
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// The gradient only changes along y, from `top` at y0 to `bottom` at y1, in grid units. Callers
// pass a shape's top and bottom edges so the whole shape spans both colours.
QLinearGradient vertical(const QColor& top, const QColor& bottom, qreal y0, qreal y1) {
    QLinearGradient gradient(0, y0, 0, y1);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

// A closed outline through the given corners.
QPainterPath closedPath(std::initializer_list<QPointF> corners) {
    // closeSubpath joins the last corner back to the first, so the outline is drawn all the way
    // round, even if the caller does not repeat the first point.
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(corners)));
    path.closeSubpath();
    return path;
}

// --- item-type pictures (drawn in the 32 grid, shown at 16x16) ---

void drawFolder(QPainter& p) {
    // The back panel carries the raised tab between x 4 and 15. The front panel, drawn after it
    // with the same pen, covers the back's lower part.
    const QPainterPath back =
        closedPath({{2, 8}, {2, 27}, {30, 27}, {30, 10}, {15, 10}, {12, 6}, {4, 6}});
    p.setPen(outline(QColor(166, 124, 30), 1.6));
    p.setBrush(vertical(QColor(250, 214, 110), QColor(228, 176, 60), 6, 27));
    p.drawPath(back);
    const QPainterPath front = closedPath({{2, 27}, {5, 13}, {31, 13}, {30, 27}});
    p.setBrush(vertical(QColor(255, 230, 140), QColor(240, 190, 70), 13, 27));
    p.drawPath(front);
}

void drawCalendar(QPainter& p) {
    p.setPen(outline(QColor(90, 90, 90), 1.4));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4, 5, 24, 24), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 50, 45));
    // Inset by 0.7 on each side (4 + 0.7, and 24 - 1.4 = 22.6 wide), so the red band leaves the
    // 1.4-wide outline visible.
    p.drawRect(QRectF(4.7, 5.7, 22.6, 6));
    p.setBrush(QColor(70, 70, 70));
    p.drawRoundedRect(QRectF(9, 2, 3, 6), 1, 1);
    p.drawRoundedRect(QRectF(20, 2, 3, 6), 1, 1);
    p.setBrush(QColor(120, 120, 120));
    // Three rows of four day cells. Column 3 starts at 7.5 + 15 = 22.5 and ends at 25.5, and row 2
    // starts at 15 + 9 = 24 and ends at 26.6, both inside the page that reaches 28 and 29.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(7.5 + col * 5, 15 + row * 4.5, 3, 2.6));
    p.setBrush(QColor(210, 50, 45));
    // Redraws the cell at column 2, row 1 (7.5 + 10, 15 + 4.5) in red over its grey.
    p.drawRect(QRectF(17.5, 19.5, 3, 2.6));
}

void drawContactCard(QPainter& p) {
    p.setPen(outline(QColor(70, 100, 140), 1.4));
    p.setBrush(vertical(QColor(240, 246, 255), QColor(205, 220, 240), 5, 27));
    p.drawRoundedRect(QRectF(2, 5, 28, 22), 3, 3);
    // The head and the closed shoulder curve are filled without an outline. The pen comes back
    // afterwards for the three text lines, the last of which is shorter.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 110, 170));
    p.drawEllipse(QRectF(6, 9, 8, 8));
    QPainterPath shoulders;
    shoulders.moveTo(4.5, 24);
    shoulders.cubicTo(4.5, 17, 15.5, 17, 15.5, 24);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    p.setPen(outline(QColor(110, 130, 160), 2));
    p.drawLine(QPointF(19, 11), QPointF(27, 11));
    p.drawLine(QPointF(19, 16), QPointF(27, 16));
    p.drawLine(QPointF(19, 21), QPointF(25, 21));
}

void drawClipboardTick(QPainter& p) {
    p.setPen(outline(QColor(110, 70, 30), 1.4));
    p.setBrush(vertical(QColor(200, 140, 80), QColor(160, 100, 45), 3, 30));
    p.drawRoundedRect(QRectF(5, 4, 22, 26), 2, 2);
    p.setPen(outline(QColor(150, 150, 150), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 8, 16, 19));
    p.setPen(outline(QColor(90, 90, 90), 1.2));
    p.setBrush(QColor(190, 190, 190));
    p.drawRoundedRect(QRectF(11, 2, 10, 5), 1.5, 1.5);
    // The tick is drawn last, over the paper, with no brush so that its open path stays a stroke
    // and is not filled in.
    p.setPen(outline(QColor(30, 150, 40), 3.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(10.5, 17);
    tick.lineTo(14.5, 22);
    tick.lineTo(22, 11.5);
    p.drawPath(tick);
}

void drawJournal(QPainter& p) {
    p.setPen(outline(QColor(30, 90, 40), 1.4));
    p.setBrush(vertical(QColor(90, 180, 90), QColor(40, 120, 50), 3, 29));
    p.drawRoundedRect(QRectF(4, 3, 21, 26), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(25, 80, 35));
    // The dark spine is inset 0.7 inside the cover's outline. The light strip at x 25 shows the
    // page edges.
    p.drawRect(QRectF(4.7, 3.7, 3.5, 24.6));
    p.setBrush(QColor(245, 245, 235));
    p.drawRect(QRectF(25, 5, 2, 22));
    // The clock.
    p.setPen(outline(QColor(60, 60, 60), 1.3));
    p.setBrush(Qt::white);
    // The clock face overlaps the cover's lower-right corner. Both hands start at its centre, 15 +
    // 15 / 2 = 22.5.
    p.drawEllipse(QRectF(15, 15, 15, 15));
    p.setPen(outline(QColor(30, 30, 30), 1.6));
    p.drawLine(QPointF(22.5, 22.5), QPointF(22.5, 17.8));
    p.drawLine(QPointF(22.5, 22.5), QPointF(26, 24));
}

void drawNote(QPainter& p) {
    const QPainterPath note = closedPath({{4, 4}, {28, 4}, {28, 21}, {21, 28}, {4, 28}});
    p.setPen(outline(QColor(180, 150, 20), 1.4));
    p.setBrush(vertical(QColor(255, 245, 150), QColor(250, 220, 70), 4, 28));
    p.drawPath(note);
    // The triangle fills the corner cut off the note's outline, so the corner looks folded over.
    const QPainterPath fold = closedPath({{28, 21}, {21, 21}, {21, 28}});
    p.setBrush(QColor(230, 195, 50));
    p.drawPath(fold);
    p.setPen(outline(QColor(200, 170, 60), 1.3));
    p.drawLine(QPointF(8, 10), QPointF(24, 10));
    p.drawLine(QPointF(8, 15), QPointF(24, 15));
    p.drawLine(QPointF(8, 20), QPointF(17, 20));
}

// --- tool pictures ---

void drawMagnifier(QPainter& p) {
    // The handle is drawn first and thick, so the lens drawn after it covers its inner end.
    p.setPen(outline(QColor(80, 60, 40), 5));
    p.drawLine(QPointF(20, 20), QPointF(28.5, 28.5));
    p.setPen(outline(QColor(60, 75, 95), 2.4));
    QRadialGradient glass(QPointF(11, 10), 12);
    glass.setColorAt(0, QColor(235, 245, 255));
    glass.setColorAt(1, QColor(150, 195, 235));
    p.setBrush(glass);
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.setPen(outline(QColor(255, 255, 255, 200), 1.6));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so this glint runs counter-clockwise from
    // 100 to 170 degrees on the lens's upper left.
    p.drawArc(QRectF(6.5, 6.5, 11, 11), 100 * 16, 70 * 16);
}

void drawRemove(QPainter& p) {
    drawContactCard(p);
    // The wide white strokes go down first and the narrower red ones on top. This gives the cross
    // a white rim that sets it apart from the card beneath.
    p.setPen(outline(QColor(255, 255, 255), 6));
    p.drawLine(QPointF(17, 15), QPointF(29, 27));
    p.drawLine(QPointF(29, 15), QPointF(17, 27));
    p.setPen(outline(QColor(205, 35, 35), 3.6));
    p.drawLine(QPointF(17, 15), QPointF(29, 27));
    p.drawLine(QPointF(29, 15), QPointF(17, 27));
}

void drawStop(QPainter& p) {
    QPolygonF octagon;
    // Corners at 22.5 + 45 * i degrees put flat edges at the top, bottom and sides. The radius of
    // 13.5 around (16, 16) keeps the octagon between 2.5 and 29.5.
    for (int i = 0; i < 8; ++i) {
        const double angle = (22.5 + 45.0 * i) * M_PI / 180.0;
        octagon << QPointF(16 + 13.5 * std::cos(angle), 16 + 13.5 * std::sin(angle));
    }
    p.setPen(outline(QColor(140, 20, 20), 1.4));
    p.setBrush(vertical(QColor(240, 80, 70), QColor(190, 30, 30), 3, 29));
    p.drawPolygon(octagon);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(8.5, 13.5, 15, 5), 1.5, 1.5);
}

void drawResultsList(QPainter& p) {
    p.setPen(outline(QColor(90, 110, 140), 1.4));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 2, 2);
    // Rows lie 5.5 apart from y 8.5. Even rows start their line at x 7, while odd rows start at x
    // 11 and get a small square at x 7 to 10 in front.
    for (int row = 0; row < 4; ++row) {
        const double y = 8.5 + row * 5.5;
        p.setPen(outline(QColor(96, 141, 187), 2.2));
        p.drawLine(QPointF(row % 2 ? 11 : 7, y), QPointF(25, y));
        p.setPen(Qt::NoPen);
        p.setBrush(row % 2 ? QColor(230, 176, 60) : QColor(60, 110, 170));
        if (row % 2)
            p.drawRect(QRectF(7, y - 1.5, 3, 3));
    }
}

void drawChecklist(QPainter& p) {
    p.setPen(outline(QColor(90, 110, 140), 1.4));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 2, 2);
    for (int row = 0; row < 3; ++row) {
        const double y = 7.5 + row * 7.5;
        p.setPen(outline(QColor(100, 100, 100), 1.1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6.5, y, 5, 5));
        // Of the three boxes, 7.5 apart, the middle one (row 1) stays unticked.
        if (row != 1) {
            p.setPen(outline(QColor(30, 150, 40), 1.8));
            p.drawLine(QPointF(7.5, y + 2.5), QPointF(9, y + 4));
            p.drawLine(QPointF(9, y + 4), QPointF(12.5, y - 0.5));
        }
        p.setPen(outline(QColor(96, 141, 187), 2.2));
        p.drawLine(QPointF(15, y + 2.5), QPointF(25, y + 2.5));
    }
}

// Walks 16 segments around the centre, each spanning 6 degrees either side of i * 22.5. Even
// segments lie at the full radius (teeth) and odd ones at 0.78 of it (gaps). The lines joining
// them form the sloped tooth sides. With radius 8 the teeth reach 8, the gaps 6.24 and the hole
// 2.56.
void drawGear(QPainter& p, QPointF centre, double radius) {
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = (i * 180.0 / teeth - 6) * M_PI / 180.0;
        const double a1 = (i * 180.0 / teeth + 6) * M_PI / 180.0;
        const double r = i % 2 ? radius * 0.78 : radius;
        const QPointF p0 = centre + QPointF(r * std::cos(a0), r * std::sin(a0));
        const QPointF p1 = centre + QPointF(r * std::cos(a1), r * std::sin(a1));
        if (i == 0)
            gear.moveTo(p0);
        else
            gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    gear.addEllipse(centre, radius * 0.32, radius * 0.32);
    // With odd-even filling, the ellipse inside the outline is left unfilled, which makes the
    // hole.
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(outline(QColor(60, 60, 70), 1.1));
    p.setBrush(vertical(QColor(200, 205, 215), QColor(130, 135, 150), centre.y() - radius,
                        centre.y() + radius));
    p.drawPath(gear);
}

void drawRemovalSettings(QPainter& p) {
    // A waste bin with a gear in front.
    p.setPen(outline(QColor(70, 80, 95), 1.4));
    p.setBrush(vertical(QColor(215, 222, 232), QColor(160, 170, 185), 7, 29));
    const QPainterPath bin = closedPath({{5, 8}, {23, 8}, {21, 29}, {7, 29}});
    p.drawPath(bin);
    p.drawRoundedRect(QRectF(3, 4.5, 22, 3.5), 1, 1);
    p.drawRect(QRectF(11, 2, 6, 2.5));
    p.setPen(outline(QColor(110, 120, 135), 1.6));
    p.drawLine(QPointF(10, 12), QPointF(10.5, 25));
    p.drawLine(QPointF(14, 12), QPointF(14, 25));
    // The gear centred at (23.5, 23.5) with radius 8 covers the bin's lower right and reaches
    // 31.5, just inside the grid.
    drawGear(p, QPointF(23.5, 23.5), 8);
}

void drawHelp(QPainter& p) {
    QRadialGradient ball(QPointF(12, 10), 18);
    ball.setColorAt(0, QColor(110, 170, 235));
    ball.setColorAt(1, QColor(35, 90, 170));
    p.setPen(outline(QColor(25, 65, 125), 1.4));
    p.setBrush(ball);
    p.drawEllipse(QRectF(2.5, 2.5, 27, 27));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // The painter is already scaled, so this size is in grid units: at 16x16 the question mark is
    // 10 pixels tall.
    font.setPixelSize(20);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2.5, 3, 27, 27), Qt::AlignCenter, QStringLiteral("?"));
}

void drawMoreAddIns(QPainter& p) {
    // A puzzle piece with a plus sign.
    QPainterPath piece;
    piece.moveTo(4, 9);
    piece.lineTo(12, 9);
    // Negative sweeps run clockwise. From the left point of each circle, that makes the top knob
    // bulge upward and, from the top point, the right knob bulge outward.
    piece.arcTo(QRectF(12, 4, 7, 7), 180, -180);
    piece.lineTo(27, 9);
    piece.lineTo(27, 17);
    piece.arcTo(QRectF(23.5, 17, 7, 7), 90, -180);
    piece.lineTo(27, 28);
    piece.lineTo(4, 28);
    piece.closeSubpath();
    p.setPen(outline(QColor(40, 110, 40), 1.4));
    p.setBrush(vertical(QColor(130, 205, 110), QColor(60, 150, 60), 4, 28));
    p.drawPath(piece);
    p.setPen(outline(Qt::white, 3.2));
    p.drawLine(QPointF(15.5, 13), QPointF(15.5, 24));
    p.drawLine(QPointF(10, 18.5), QPointF(21, 18.5));
}

// Maps each picture to its name in the desktop icon theme. The return after the switch is reached
// only for a value outside the listed enumerators.
const char* themeName(TToolPicture picture) {
    switch (picture) {
    case TToolPicture::Search:
        return "edit-find";
    case TToolPicture::Remove:
        return "edit-delete";
    case TToolPicture::Cancel:
        return "process-stop";
    case TToolPicture::SearchResults:
        return "view-list-details";
    case TToolPicture::SearchSettings:
        return "preferences-other";
    case TToolPicture::RemovalSettings:
        return "preferences-system";
    case TToolPicture::Help:
        return "help-browser";
    case TToolPicture::MoreAddIns:
        return "system-software-install";
    }
    return "";
}

} // namespace

// Returns a null icon for a value outside the listed enumerators.
QIcon BundledToolPicture(TToolPicture picture) {
    switch (picture) {
    case TToolPicture::Search:
        return painted(drawMagnifier);
    case TToolPicture::Remove:
        return painted(drawRemove);
    case TToolPicture::Cancel:
        return painted(drawStop);
    case TToolPicture::SearchResults:
        return painted(drawResultsList);
    case TToolPicture::SearchSettings:
        return painted(drawChecklist);
    case TToolPicture::RemovalSettings:
        return painted(drawRemovalSettings);
    case TToolPicture::Help:
        return painted(drawHelp);
    case TToolPicture::MoreAddIns:
        return painted(drawMoreAddIns);
    }
    return {};
}

QIcon ToolPicture(TToolPicture picture) {
    // fromTheme returns the painted fallback when the theme has no icon of that name. The fallback
    // is built on every call, even when the theme has the icon.
    return QIcon::fromTheme(QString::fromLatin1(themeName(picture)), BundledToolPicture(picture));
}

TImageList TImageList::OutlookImages() {
    TImageList list;
    // The position in this array is the index in the list. Indexes 6 and 7 reuse the folder and
    // contact-card drawings of indexes 0 and 2.
    const Painter pictures[] = {drawFolder,  drawCalendar, drawContactCard, drawClipboardTick,
                                drawJournal, drawNote,     drawFolder,      drawContactCard};
    for (const Painter& draw : pictures) {
        // Rendered once at 16x16 (and 32x32 for screens with more pixels per inch).
        QIcon icon;
        // Baking the pixmaps now means later draws never run the painter again. The resulting icon
        // picks whichever of the two sizes is nearer the size asked for.
        const QIcon source = painted(draw);
        icon.addPixmap(source.pixmap(QSize(16, 16)));
        icon.addPixmap(source.pixmap(QSize(32, 32)));
        list.m_icons.push_back(icon);
    }
    return list;
}

QIcon TImageList::icon(int index) const {
    // Bounds are checked against the list itself, so a negative index or one past the last picture
    // gives a null icon.
    if (index < 0 || index >= count())
        return {};
    return m_icons[index];
}

} // namespace twsp
