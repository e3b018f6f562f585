// Small arrow controls beside an edit: TSpinButton reports clicks on its up and down halves
// (the maximum-hit field's spin button); TUpDown keeps a bounded position and shows it in its
// buddy edit (the size numbers of the criteria panel). Main thread.
#pragma once

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace kestrel {

class TSpinButton : public QWidget {
    Q_OBJECT
  public:
    explicit TSpinButton(QWidget* parent = nullptr);
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

  signals:
    void UpClick();
    void DownClick();
    void MouseDown();
    void MouseUp();

  private:
    QToolButton* up_;
    QToolButton* down_;
};

class TUpDown : public TSpinButton {
    Q_OBJECT
  public:
    explicit TUpDown(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* buddy);
    void SetRange(int minimum, int maximum);
    int Position() const;  // the buddy's number when it holds one in range
    void SetPosition(int position);
    void SetIncrement(int increment) { increment_ = increment; }
    int Increment() const { return increment_; }

  signals:
    void PositionChanged(int position);

  private:
    void Step(int direction);
    QLineEdit* buddy_ = nullptr;
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
    int increment_ = 1;
};

}  // namespace kestrel
