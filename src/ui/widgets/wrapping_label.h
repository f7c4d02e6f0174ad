#pragma once

#include <QLabel>

// A word-wrapping label exactly as tall as its text needs at the width it has. A plain QLabel
// guesses a width for its height, and a layout that knows no height-for-width (a status bar's)
// then makes it a line too tall for a short text and too short for a long one.
class WrappingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget *parent = nullptr);

    // setText() with the height fitted to the new text; QLabel::setText cannot be overridden.
    void show_text(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _fit_height();
};
