#pragma once

#include <QIcon>
#include <QProxyStyle>

class QStyle;

namespace platform {

// The pictures the program shows beside its own words: drives, folders and
// the message boxes' icons. Where the style has them sharp on a screen of
// twice the density its own are used; otherwise ours, drawn at whatever size
// is asked (Qt's own drive, open folder and message icons exist only as 16
// and 32 pixel pictures).
enum class Picture { Drive, Folder, OpenFolder, Information, Question, Critical, Warning };

// `picture` as `style` has it, or drawn. The two folders come from the same
// source, so that they match.
QIcon pictureFor(Picture picture, const QStyle *style);

// `picture` drawn, at any size.
QIcon drawnPicture(Picture picture);

// A style as the application's, but with the pictures above: for a widget
// that takes its icons from its style, as a message box does. Must outlive
// the widgets it is set on.
class PictureStyle : public QProxyStyle {
public:
    PictureStyle();
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace platform
