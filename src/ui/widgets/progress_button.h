#pragma once

#include <QPushButton>

// A push button whose face fills from the left with the progress, under the normal painting.
class ProgressButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ProgressButton(const QString &text, QWidget *parent = nullptr);

    void set_progress(int value);
    void reset_progress();
    int progress() const { return _progress; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _progress = 0;
    QString _base_text;
};
