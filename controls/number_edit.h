// TNumberEdit: a one-line edit for numbers with a chosen text alignment and an optional
// digits-only mode that filters what the user types, pastes or drops. Full-width digits typed or
// composed (an input method in Japanese mode) come in as ASCII digits. Main thread.
#pragma once

#include <QLineEdit>

namespace kestrel {

class TNumberEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(Alignment Alignment READ GetAlignment WRITE SetAlignment)
    Q_PROPERTY(bool NumberOnly READ NumberOnly WRITE SetNumberOnly)
  public:
    enum Alignment { etLeftJustify = 0, etCenter = 1, etRightJustify = 2 };
    Q_ENUM(Alignment)

    explicit TNumberEdit(QWidget* parent = nullptr);

    // Both setters keep the text and take effect at once.
    Alignment GetAlignment() const { return alignment_; }
    void SetAlignment(Alignment alignment);
    // Text already in the box stays as it is; only new input is filtered.
    bool NumberOnly() const { return numberOnly_; }
    void SetNumberOnly(bool on);
    // Whether an input method is composing text in the box (the text does not hold it yet).
    bool Composing() const { return composing_; }

    // The text with full-width digits, comma and blank (as an input method in Japanese mode
    // gives them) turned into their ASCII forms.
    static QString HalfWidthNumber(const QString& text);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    Alignment alignment_ = etRightJustify;
    bool numberOnly_ = false;
    bool composing_ = false;
};

}  // namespace kestrel
