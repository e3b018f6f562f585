/*
 * Shows a picture of the first selected file in a small panel floating above the result list.
 * Build makes the panel once, hidden, and must run before the other calls, since they reach its
 * widgets through form_. UpdateImagePreview then decides from the button and the selection whether
 * to hide the panel or draw a fresh frame, and a mouse filter on the picture makes the panel hop
 * aside.
 */
#include "app/image_preview.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "desktop/icons.h"
#include "desktop/thumbnails.h"
#include "view/image_fit.h"

namespace kestrel {

namespace {

// The panel's place and size, and the picture box inside it.
const QRect kPanelGeometry(32, 88, 305, 217);
// Leaves a margin of 8 on every side of the panel: 8 + 289 + 8 = 305 wide and 8 + 201 + 8 = 217
// high.
const QRect kImageGeometry(8, 8, 289, 201);

// Passes the mouse moving over the picture to the preview.
class MouseMoveFilter : public QObject {
  public:
    MouseMoveFilter(ImagePreview& preview, QObject* parent) : QObject(parent), preview_(preview) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) preview_.Image1MouseMove();
        return QObject::eventFilter(watched, event);
    }

  private:
    ImagePreview& preview_;
};

}  // namespace

ImagePreview::ImagePreview(TOstraSearcher& form) : form_(form) {}

void ImagePreview::Build(QWidget* parent) {
    form_.Panel6 = new QFrame(parent);
    form_.Panel6->setObjectName("Panel6");
    form_.Panel6->setGeometry(kPanelGeometry);
    form_.Panel6->setAutoFillBackground(true);
    QPalette grey = form_.Panel6->palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    form_.Panel6->setPalette(grey);
    form_.Panel6->setFrameShape(QFrame::Panel);
    form_.Panel6->setVisible(false);
    form_.Image1 = new QLabel(form_.Panel6);
    form_.Image1->setObjectName("Image1");
    form_.Image1->setGeometry(kImageGeometry);
    // Without tracking, move events would arrive only while a mouse button is held.
    form_.Image1->setMouseTracking(true);
    // The filter is a child of Image1, so it is deleted with the label. It keeps a reference to
    // this preview, which must therefore outlive the label's mouse events.
    form_.Image1->installEventFilter(new MouseMoveFilter(*this, form_.Image1));
    form_.SpeedButton6->setCheckable(true);
}

void ImagePreview::UpdateImagePreview() {
    std::string path;
    const QList<int> rows = form_.ListView1->SelectedRows();
    if (!rows.isEmpty() && static_cast<size_t>(rows.first()) < form_.ResultRecords.size())
        path = form_.drives.ToNative(
            form_.ResultRecords[static_cast<size_t>(rows.first())]->FullPath());
    if (!form_.SpeedButton6->isChecked() || path.empty() || DirectoryExistsNative(path)) {
        form_.Panel6->setVisible(false);
        return;
    }
    const int boxWidth = form_.Image1->width(), boxHeight = form_.Image1->height();
    const int w0 = boxWidth - 2, h0 = boxHeight - 2;
    const bool dib = LowerExtension(path) == ".dib";
    // Read at no more than the box's size: a huge or damaged picture costs little and can
    // never take the window down.
    const QImage picture = ExtractThumbnail(path, QSize(w0, h0));
    if (picture.isNull()) {
        form_.Panel6->setVisible(false);
        return;
    }
    const FitRect fit = FitImageRect(boxWidth, boxHeight, picture.width(), picture.height());
    QPixmap frame(boxWidth, boxHeight);
    frame.fill(Qt::white);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A .dib is drawn scaled into its fitted rectangle whatever its size. Other pictures are drawn
    // pixel for pixel once they reach 287 wide or 199 high, as they were already read at the size
    // of the box.
    if (dib) {
        painter.drawImage(QRect(fit.left + 1, fit.top + 1, fit.width - 1, fit.height - 1), picture);
    } else if (picture.width() >= w0 || picture.height() >= h0) {
        painter.drawImage(QPoint(fit.left + 1, fit.top + 1), picture);
    } else {
        // Smaller than the box both ways: stretched to its place.
        painter.drawImage(QRect(QPoint(fit.left + 1, fit.top + 1),
                                QPoint(fit.left + fit.width - 1, fit.top + fit.height - 1)),
                          picture);
    }
    painter.end();
    form_.Image1->setPixmap(frame);
    form_.Panel6->raise();
    form_.Panel6->setVisible(true);
}

// With the panel 305 wide the step is 337, so from x = 32 it jumps to 369, and from there, being
// past 50, back to 32.
void ImagePreview::Image1MouseMove() {
    QFrame& panel = *form_.Panel6;
    const int step = panel.width() + 32;
    const int left = panel.x() > 50 ? panel.x() - step : panel.x() + step;
    // Centred on the list, in the panel's own parent's coordinates.
    const QRect list(form_.ListView1->mapTo(panel.parentWidget(), QPoint(0, 0)),
                     form_.ListView1->size());
    panel.move(left, list.height() / 2 - panel.height() / 2 + list.top());
}

}  // namespace kestrel
