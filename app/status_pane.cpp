/*
 * Draws a label's text cut to the room inside its frame and keeps the tooltip in step. Painting
 * and the tooltip both take the cut text from shownText(), measured against textRect(), so they
 * agree on whether anything is hidden. The tooltip is worked out again when the text, size, font
 * or style changes.
 */
#include "app/status_pane.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace sorvane {

StatusPane::StatusPane(QWidget* parent) : QLabel(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setTextFormat(Qt::PlainText);  // a folder's name is never markup
}

void StatusPane::say(const QString& text, const QString& tip) {
    tip_ = tip;
    setText(text);
    // Reads the new text() and tip_, so it must follow both assignments.
    updateTip();
    update();
}

QRect StatusPane::textRect() const {
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // The indent a framed label leaves before its text, as QLabel draws it.
    int leading = indent();
    // A negative indent is QLabel's default and asks for a computed one: an "x" 8 pixels wide
    // gives 4.
    if (leading < 0 && frameWidth() > 0) {
        leading = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    }
    area.setLeft(area.left() + std::max(leading, 0));
    return area;
}

int StatusPane::textWidth() const {
    return textRect().width();
}

QString StatusPane::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, textWidth());
}

QSize StatusPane::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void StatusPane::updateTip() {
    if (shownText() == text() || text().isEmpty()) {
        setToolTip(tip_);
    } else if (tip_.isEmpty() || tip_.startsWith(text())) {
        // A tip that already opens with the whole text is shown alone, or the text would appear
        // twice.
        setToolTip(tip_.isEmpty() ? text() : tip_);
    } else {
        setToolTip(text() + QLatin1Char('\n') + tip_);
    }
}

void StatusPane::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

void StatusPane::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateTip();  // the last pane is as wide as the window lets it be
}

void StatusPane::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateTip();
    }
}

}  // namespace sorvane
