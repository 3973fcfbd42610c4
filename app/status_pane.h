// One pane of the status bar: a sunken label of a fixed width whose text, when it is longer than
// the pane, is cut with "…" and said whole in the tooltip. text() stays the whole text.
#pragma once

#include <QLabel>
#include <QString>

namespace sorvane {

class StatusPane : public QLabel {
public:
    explicit StatusPane(QWidget* parent);

    // Shows `text`, and `tip` as the tooltip, headed by the whole text when the pane cuts it.
    void say(const QString& text, const QString& tip = QString());
    // The text as drawn: the whole text, or its beginning and "…".
    QString shownText() const;
    // The width the text may take inside the frame and the indent.
    int textWidth() const;

    // A long text must not widen the pane past the bar: it is cut instead.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect textRect() const;
    void updateTip();

    QString tip_;
};

}  // namespace sorvane
