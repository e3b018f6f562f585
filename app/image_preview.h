// The image preview: with SpeedButton6 down, a small floating panel (Panel6 with Image1) above the
// list shows a picture of the first selected file, scaled into its box; it jumps aside when the
// mouse moves over it. Owns the panel. Main thread.
#pragma once

class QLabel;
class QWidget;

namespace kestrel {

class TOstraSearcher;

class ImagePreview {
  public:
    explicit ImagePreview(TOstraSearcher& form);
    ImagePreview(const ImagePreview&) = delete;
    ImagePreview& operator=(const ImagePreview&) = delete;

    // Panel6 floats over `parent` (the window's client area), hidden at first.
    void Build(QWidget* parent);
    void SpeedButton6Click() { UpdateImagePreview(); }
    void UpdateImagePreview();
    void Image1MouseMove();

  private:
    TOstraSearcher& form_;
};

}  // namespace kestrel
