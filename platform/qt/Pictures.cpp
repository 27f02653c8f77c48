/*
 * Supplies the program's icons, from the widget style where its icon is large enough and otherwise
 * drawn as vector shapes. pictureFor() makes that choice, with sharp() as the test and DrawnEngine
 * as the fallback, which paints through draw() at whatever size is asked for. PictureStyle puts
 * the same choice behind standardIcon(), so that widgets asking the style for one of these
 * pictures get it too. The style needs a QApplication to exist, as it builds on the application's
 * current style.
 */
#include "Pictures.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <optional>

namespace platform {

namespace {

// Sharp at twice the density for the largest size the program shows it at:
// a message box's 32 pixels, or a list's 16.
bool sharp(const QIcon &icon, int shownAt)
{
    if (icon.isNull())
        return false;
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        return true; // drawn or scalable: any size will do
    // One wide enough size will do: for 16 pixels the icon must hold one at least 32 wide, for 32
    // pixels one of 64.
    return std::any_of(sizes.begin(), sizes.end(),
                       [shownAt](const QSize &size) { return size.width() >= 2 * shownAt; });
}

// pictureFor() uses the result without testing it, so a new picture needs a case here.
std::optional<QStyle::StandardPixmap> standardOf(Picture picture)
{
    switch (picture) {
    case Picture::Drive:
        return QStyle::SP_DriveHDIcon;
    case Picture::Folder:
        return QStyle::SP_DirIcon;
    case Picture::OpenFolder:
        return QStyle::SP_DirOpenIcon;
    case Picture::Information:
        return QStyle::SP_MessageBoxInformation;
    case Picture::Question:
        return QStyle::SP_MessageBoxQuestion;
    case Picture::Critical:
        return QStyle::SP_MessageBoxCritical;
    case Picture::Warning:
        return QStyle::SP_MessageBoxWarning;
    }
    return std::nullopt;
}

// Searches standardOf() backwards, so the pairs are written down once. A picture left out of this
// list would be drawn by pictureFor() but not served by PictureStyle.
std::optional<Picture> pictureOf(QStyle::StandardPixmap standard)
{
    for (const Picture picture : {Picture::Drive, Picture::Folder, Picture::OpenFolder, Picture::Information,
                                  Picture::Question, Picture::Critical, Picture::Warning})
        if (standardOf(picture) == standard)
            return picture;
    return std::nullopt;
}

// The pictures on a grid of 32 units, scaled to the rectangle asked for.
void drawFolder(QPainter &p, bool open)
{
    const QColor paper(0xf2, 0xc2, 0x4a);
    const QColor edge(0x9a, 0x6f, 0x10);
    p.setPen(QPen(edge, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The back sheet, with its tab on the left rising to 6.5 while the rest stops at 10.5. It is
    // painted first, so the front covers its lower part.
    QPainterPath back;
    back.moveTo(2.5, 8);
    back.lineTo(2.5, 27);
    back.lineTo(29.5, 27);
    back.lineTo(29.5, 10.5);
    back.lineTo(14, 10.5);
    back.lineTo(11.5, 6.5);
    back.lineTo(4, 6.5);
    back.closeSubpath();
    p.setBrush(paper.darker(112));
    p.drawPath(back);
    QPainterPath front;
    // The open front leans: its top edge is lower and moved to the right, showing more of the
    // back. Its corner at 31 plus half of the 1.2 pen reaches 31.6, still inside the grid.
    if (open) {
        front.moveTo(2.5, 27);
        front.lineTo(7.5, 14.5);
        front.lineTo(31, 14.5);
        front.lineTo(29.5, 27);
    } else {
        front.moveTo(2.5, 13);
        front.lineTo(29.5, 13);
        front.lineTo(29.5, 27);
        front.lineTo(2.5, 27);
    }
    front.closeSubpath();
    p.setBrush(paper);
    p.drawPath(front);
}

// A box with a groove along its front and a green lamp at the right; the lamp is painted without a
// pen and so has no outline.
void drawDrive(QPainter &p)
{
    const QColor body(0xd8, 0xdc, 0xe0);
    const QColor edge(0x4a, 0x50, 0x58);
    p.setPen(QPen(edge, 1.2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2.5, 10.5, 27, 13), 2.5, 2.5);
    p.setPen(QPen(edge.lighter(150), 1.2));
    p.drawLine(QPointF(6, 19.5), QPointF(19, 19.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0xa0, 0x3c));
    p.drawEllipse(QPointF(25, 19.5), 1.8, 1.8);
}

// A round sign with a white mark made of `mark`, or a warning triangle.
void drawSign(QPainter &p, const QColor &colour, const QPainterPath &mark, bool triangle)
{
    p.setPen(QPen(colour.darker(140), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    if (triangle) {
        QPainterPath sign;
        sign.moveTo(16, 2.5);
        sign.lineTo(30, 28.5);
        sign.lineTo(2, 28.5);
        sign.closeSubpath();
        p.drawPath(sign);
    } else {
        p.drawEllipse(QPointF(16, 16), 14, 14);
    }
    // The mark is filled and not stroked, so it must come as closed areas. It is black on the
    // triangle, where white would hardly show on yellow.
    p.setPen(Qt::NoPen);
    p.setBrush(triangle ? QColor(Qt::black) : QColor(Qt::white));
    p.drawPath(mark);
}

// Gives the mark as areas to fill, for drawSign(). The hook and the cross are open lines, which a
// fill alone would not show as strokes, so a stroker first turns them into outlines of the wanted
// width. Folders and the drive have no mark and give an empty path.
QPainterPath markOf(Picture picture)
{
    QPainterPath mark;
    switch (picture) {
    case Picture::Information:
        mark.addEllipse(QPointF(16, 9), 2.3, 2.3);
        mark.addRoundedRect(QRectF(14, 13, 4, 12), 1, 1);
        break;
    case Picture::Question: {
        QPainterPath hook;
        hook.moveTo(11, 12);
        hook.cubicTo(11, 6, 21, 6, 21, 12);
        hook.cubicTo(21, 16, 16, 16, 16, 20);
        QPainterPathStroker stroker;
        stroker.setWidth(3.6);
        stroker.setCapStyle(Qt::RoundCap);
        mark = stroker.createStroke(hook);
        mark.addEllipse(QPointF(16, 24.5), 2.2, 2.2);
        break;
    }
    case Picture::Critical: {
        QPainterPath cross;
        cross.moveTo(10.5, 10.5);
        cross.lineTo(21.5, 21.5);
        cross.moveTo(21.5, 10.5);
        cross.lineTo(10.5, 21.5);
        QPainterPathStroker stroker;
        stroker.setWidth(4);
        stroker.setCapStyle(Qt::RoundCap);
        mark = stroker.createStroke(cross);
        break;
    }
    case Picture::Warning:
        mark.addRoundedRect(QRectF(14.5, 10, 3, 10.5), 1, 1);
        mark.addEllipse(QPointF(16, 24), 1.9, 1.9);
        break;
    case Picture::Drive:
    case Picture::Folder:
    case Picture::OpenFolder:
        break;
    }
    // Merges overlapping parts, such as the two bars of the cross, into one outline.
    return mark.simplified();
}

void draw(QPainter &p, Picture picture)
{
    switch (picture) {
    case Picture::Drive:
        drawDrive(p);
        return;
    case Picture::Folder:
    case Picture::OpenFolder:
        drawFolder(p, picture == Picture::OpenFolder);
        return;
    case Picture::Information:
    // These two share one colour and differ in their mark alone.
    case Picture::Question:
        drawSign(p, QColor(0x2a, 0x6f, 0xc9), markOf(picture), false);
        return;
    case Picture::Critical:
        drawSign(p, QColor(0xd0, 0x2b, 0x2b), markOf(picture), false);
        return;
    case Picture::Warning:
        drawSign(p, QColor(0xf5, 0xc2, 0x11), markOf(picture), true);
        return;
    }
}

// Keeps just the picture and draws it anew for each request. It lists no sizes of its own, so
// sharp() accepts such an icon as scalable.
class DrawnEngine : public QIconEngine {
public:
    explicit DrawnEngine(Picture picture) : picture_(picture) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // The picture stays square and centred. A 64 by 48 rectangle gives a side of 48, a shift
        // of 8 to the right and a scale of 1.5.
        const int side = std::min(rect.width(), rect.height());
        // The painter is the caller's: the shift, scale, opacity, pen and brush set here must not
        // leak into what it paints next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 32.0, side / 32.0);
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.45);
        draw(*painter, picture_);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap has undefined contents, and the drawing leaves its corners untouched.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // QIcon calls this when a shared icon has to be detached; the caller owns the copy.
    QIconEngine *clone() const override { return new DrawnEngine(picture_); }
    QString key() const override { return QStringLiteral("path-selector-drawn"); }

private:
    Picture picture_;
};

} // namespace

QIcon drawnPicture(Picture picture)
{
    // The icon takes ownership of the engine.
    return QIcon(new DrawnEngine(picture));
}

QIcon pictureFor(Picture picture, const QStyle *style)
{
    if (style == nullptr)
        style = QApplication::style();
    // Messages show their pictures larger than lists do, so the size to test against comes from a
    // different metric of the style.
    const bool forMessages = picture != Picture::Drive && picture != Picture::Folder && picture != Picture::OpenFolder;
    const int shownAt = style->pixelMetric(forMessages ? QStyle::PM_MessageBoxIconSize : QStyle::PM_SmallIconSize);
    // Both folders come from the style or both are drawn. Judged singly, a folder could change its
    // look when it is opened.
    if (picture == Picture::Folder || picture == Picture::OpenFolder) {
        const QIcon closed = style->standardIcon(QStyle::SP_DirIcon);
        const QIcon open = style->standardIcon(QStyle::SP_DirOpenIcon);
        if (sharp(closed, shownAt) && sharp(open, shownAt))
            return picture == Picture::Folder ? closed : open;
        return drawnPicture(picture);
    }
    const QIcon styled = style->standardIcon(*standardOf(picture));
    return sharp(styled, shownAt) ? styled : drawnPicture(picture);
}

// Passing the name makes the proxy create its own base style, and the style in use by the
// application keeps its owner.
PictureStyle::PictureStyle() : QProxyStyle(QApplication::style()->name()) {}

QIcon PictureStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    // The base style is asked, not the application's: once this style is installed, that would
    // lead back here without end.
    if (const std::optional<Picture> picture = pictureOf(standardIcon))
        return pictureFor(*picture, baseStyle());
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

} // namespace platform
