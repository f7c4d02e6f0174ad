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
    // The name assistive tools read when the text leads with a symbol; the percentage is added to
    // it as to the text. Empty (the default): the text itself is the name.
    void set_accessible_base_name(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _progress = 0;
    QString _base_text;
    QString _accessible_base_name;

    void _update_accessible_name();
};
